// The names an organised file lands at: each folder name made safe, the genre folder of a
// label, the new file name by rename mode, and the numbering of taken names.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "local/target_names.hpp"
#include "rename_cases_json.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// `why` becomes the last part of the gtest name through the generator lambda, so it may hold only
// letters, digits and underscores and must be unique within the suite.
struct NameCase {
  const char* why;
  std::string input;
  std::string expected;
};

class SanitizeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeName, GivesANameSafeEverywhere) {
  EXPECT_EQ(sanitize_folder_name(GetParam().input), GetParam().expected);
}

// Replacement runs before collapsing and trimming: "Rap: FR" turns into two spaces, then one. The
// literal is split after \x01 because a hex escape would otherwise swallow the following "c". In
// the cut cases, 78 x's plus " .yyy" make 83 characters; the cut at 80 leaves " ." at the end, and
// both go, leaving 78. Trimming therefore has to follow the cut as well, and has to go on while
// either a space or a dot is last.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeName,
    ::testing::Values(
        NameCase{"plain", "Rock", "Rock"},
        NameCase{"colon_becomes_space", "Rap: FR", "Rap FR"},
        NameCase{"every_forbidden_char", "a\"b*c/d:e<f>g?h\\i|j", "a b c d e f g h i j"},
        NameCase{"controls_and_c1", "a\tb\x01" "c\u0085d\u009Fe\x7F", "a b c d e"},
        NameCase{"only_forbidden", "<>", ""},
        NameCase{"white_space_runs", "  Hard \u00A0\u3000 rock  ", "Hard rock"},
        NameCase{"dots_then_spaces_trimmed", ". Jazz .", "Jazz"},
        NameCase{"inner_dots_kept", "A.B.C", "A.B.C"},
        NameCase{"dots_only", "...", ""},
        NameCase{"reserved_name_prefixed", "aux", "_aux"},
        NameCase{"reserved_any_case", "Com7", "_Com7"},
        NameCase{"reserved_only_whole", "console", "console"},
        NameCase{"lpt_beyond_nine", "LPT10", "LPT10"},
        NameCase{"cut_at_80_chars", std::string(100, 'x'), std::string(80, 'x')},
        NameCase{"cut_then_trailing_space_and_dot_removed", std::string(78, 'x') + " .yyy", std::string(78, 'x')},
        NameCase{"cut_then_dot_and_space_removed_in_turn", std::string(78, 'x') + ". .yyyy", std::string(78, 'x')},
        NameCase{"dot_space_dot_at_the_end", "Blues . .", "Blues"}),
    [](const auto& info) { return std::string(info.param.why); });

// Two limits apply, one in characters and one in bytes. Eighty 4-byte characters pass the first,
// so only the byte limit shortens them: 63 take 252 bytes, and a 64th would make 256.
TEST(SanitizeName, LongCharactersAreCutToTheByteLimitAtACharacterBoundary) {
  std::string eighty_wide;  // 80 characters of 4 bytes: 320 bytes
  for (int i = 0; i < 80; ++i) eighty_wide += "\U0001F3B5";
  const std::string name = sanitize_folder_name(eighty_wide);
  EXPECT_EQ(name.size(), 252u);  // 63 whole characters
  EXPECT_EQ(name, eighty_wide.substr(0, 252));

  // At 160 bytes this name stays under both limits, which shows that the character count is not
  // taken from the bytes.
  std::string accents;  // 80 characters of 2 bytes fit as they are
  for (int i = 0; i < 80; ++i) accents += "é";
  EXPECT_EQ(sanitize_folder_name(accents), accents);
  // The second argument is the byte limit: four 2-byte characters fill 8 of the 9 bytes, and the
  // last byte stays unused.
  EXPECT_EQ(sanitize_folder_name(accents, 9), "éééé");  // never half a character
}

// `expected` is a path rather than text, so the cases are built with the platform's own separator.
struct FolderCase {
  const char* why;
  const char* label;
  fs::path expected;
};

class GenreFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GenreFolder, NestsTheLabelLevels) { EXPECT_EQ(relative_genre_folder(GetParam().label), GetParam().expected); }

// Both slashes split a label, and each level is then cleaned like a single folder name. A level of
// dots cleans to nothing and is dropped, so "..\.." has no level left and falls back to "Sans
// genre". The leading slash of "/etc/passwd" only yields an empty level, which keeps the result
// relative.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenreFolder,
    ::testing::Values(FolderCase{"backslash", "Rock\\Hard rock", fs::path("Rock") / "Hard rock"},
                      FolderCase{"slash", "Rock/Hard rock", fs::path("Rock") / "Hard rock"},
                      FolderCase{"empty", "", "Sans genre"},
                      FolderCase{"climbing_out", "..\\..", "Sans genre"},
                      FolderCase{"absolute_is_relative", "/etc/passwd", fs::path("etc") / "passwd"},
                      FolderCase{"forbidden_only", "<>", "Sans genre"},
                      FolderCase{"empty_levels_dropped", "Jazz\\\\ \\Bebop", fs::path("Jazz") / "Bebop"},
                      FolderCase{"reserved_level", "aux", "_aux"},
                      FolderCase{"colon", "Rap: FR", "Rap FR"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(GenreFolder, IsShownWithBackslashes) {
  EXPECT_EQ(genre_folder_text(fs::path("Rock") / "Hard rock"), "Rock\\Hard rock");
}

// Only the last dot starts the extension, and a leading dot starts none, so ".mp3" is numbered at
// its end.
TEST(NumberedName, NumbersBeforeTheExtensionAndStaysWithin255Bytes) {
  EXPECT_EQ(numbered_name("Song.mp3", 2), "Song (2).mp3");
  EXPECT_EQ(numbered_name("Song.live.MP3", 12), "Song.live (12).MP3");
  EXPECT_EQ(numbered_name("track", 3), "track (3)");
  EXPECT_EQ(numbered_name(".mp3", 2), ".mp3 (2)");

  // 248 bytes plus ".mp3" make 252, but " (9999)" adds 7 and would reach 259, so the stem has to
  // give up at least one 4-byte character.
  std::string stem;
  for (int i = 0; i < 62; ++i) stem += "\U0001F3B5";  // 248 bytes
  const std::string numbered = numbered_name(stem + ".mp3", 9999);
  EXPECT_LE(numbered.size(), max_name_bytes);
  EXPECT_TRUE(numbered.ends_with(" (9999).mp3")) << numbered;
  // 11 is the length of " (9999).mp3"; what remains is stem, which must be a whole number of
  // 4-byte characters.
  EXPECT_EQ((numbered.size() - 11) % 4, 0u) << "cut inside a character";
}

// The rename cases live in one data file that the page's preview runs as well
// (ui/src/lib/organize.test.ts): the name it shows is the name written.
struct RenameCase {
  std::string why;
  std::string file;
  RenameMode mode;
  // Empty optionals stand for a JSON null, kept apart from an empty string.
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::string expected;
};

// Called while gtest sets up the parameterised suite, outside the body of a NewFileName test.
std::vector<RenameCase> shared_rename_cases() {
  std::vector<RenameCase> cases;
  for (const Json& row : Json::parse(test_data::rename_cases_json)) {
    // An unknown mode is recorded as a failure showing its row; the row then goes on with `keep`,
    // so the rest of the list is still built.
    auto mode = JsonRead<RenameMode>::read(row.at("mode"));
    EXPECT_TRUE(mode) << row.dump();
    // The explicit optional in the second branch is needed because nullopt and a plain string have
    // no common type for the conditional.
    auto text = [&](const char* key) {
      return row.at(key).is_null() ? std::nullopt : std::optional<std::string>(row.at(key).get<std::string>());
    };
    cases.push_back({row.at("why"), row.at("file"), mode.value_or(RenameMode::keep), text("title"), text("artist"),
                     row.at("expected")});
  }
  return cases;
}

class NewFileName : public ::testing::TestWithParam<RenameCase> {};

TEST_P(NewFileName, FollowsTheRenameMode) {
  const auto& c = GetParam();
  EXPECT_EQ(new_file_name(fs::path("/m") / c.file, OrganizeTrack{"", "", c.title, c.artist}, c.mode), c.expected);
}

// `why` comes straight from the data file, so its values must be valid, unique gtest names too.
INSTANTIATE_TEST_SUITE_P(SharedCases, NewFileName, ::testing::ValuesIn(shared_rename_cases()),
                         [](const auto& info) { return info.param.why; });

}  // namespace
}  // namespace tg
