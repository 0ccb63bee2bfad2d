// The active Spotify profile id: sanitising, its copy in meta, restoring it.

#include "spotify_profiles/active_profile.hpp"

#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// The active profile id is held by the app and copied to the database's meta table only on
// request, and these tests follow it between the two. Setting sanitises the id and changes the
// held value alone, persisting writes it to meta, and restoring reads meta first and then a text
// file in the data directory. Each test builds its own ActiveApp, so nothing carries over.
struct ActiveApp {
  DbState& db() { return *app.app->state<DbState>(); }
  test::TestApp app;
};

TEST(ActiveProfile, SanitizeProfileId) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string hundred(100, 'a');
  // Characters outside the accepted set are dropped before the limit of 80 applies, so eighty dots
  // followed by "abc" still give "abc". If nothing is left, the id becomes "default".
  const Case cases[] = {
      {"p_lx3k9z_ab12cd-EF", "p_lx3k9z_ab12cd-EF"},
      {"mon profil é", "monprofil"},
      {"", "default"},
      {"éàü", "default"},
      {hundred, std::string(80, 'a')},
      {std::string(80, '.') + "abc", "abc"},
      {"a/../b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_profile_id(c.in), c.out) << c.in;
  // The limit is the caller's here, and a lone "-" is enough to count as a result.
  EXPECT_EQ(profile_file_stem("é-é", 80), "-");
  EXPECT_EQ(profile_file_stem("abcdef", 3), "abc");
}

TEST(ActiveProfile, SetSanitizesAndPersistMirrorsToMeta) {
  ActiveApp g;
  App& app = *g.app.app;
  EXPECT_EQ(get_active_spotify_profile_id(app), std::nullopt);
  EXPECT_EQ(g.app.call("active_spotify_profile").json, "null");
  set_active_spotify_profile_id(app, "p 1é");
  EXPECT_EQ(get_active_spotify_profile_id(app), "p1");
  EXPECT_EQ(g.app.call("active_spotify_profile").json, R"("p1")");
  // Setting alone writes nothing.
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), std::nullopt);
  ASSERT_TRUE(persist_active_spotify_profile_id(app));
  // value_or("?") keeps a failed read apart from a successful one that finds no row, which gives
  // nullopt.
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), "p1");
  set_active_spotify_profile_id(app, std::nullopt);
  ASSERT_TRUE(persist_active_spotify_profile_id(app));
  // Persisting no id stores an empty text; the row is not removed.
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), "");
  EXPECT_TRUE(g.app.events.named("db-changed").empty());
}

struct RestoreCase {
  // Also used as the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* why;
  // nullopt means that no meta row is written, which is a different case from an empty or blank
  // one.
  std::optional<std::string> meta;
  std::optional<std::string> file;
  std::optional<std::string> restored;
  std::optional<std::string> meta_after;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, FromMetaThenFromTheLegacyFile) {
  const auto& c = GetParam();
  ActiveApp g;
  App& app = *g.app.app;
  if (c.meta) {
    ASSERT_TRUE(write_active_profile_meta(g.db(), *c.meta));
  }
  if (c.file) test::write_file(app.data_dir / "active-spotify-profile.txt", *c.file);
  // Clears the held id so that a value found afterwards can only come from the restore.
  set_active_spotify_profile_id(app, std::nullopt);
  restore_active_spotify_profile_id(app);
  EXPECT_EQ(get_active_spotify_profile_id(app), c.restored);
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), c.meta_after);
  // The file is only read: it keeps its exact bytes even when its id was taken over into meta.
  if (c.file) {
    EXPECT_EQ(test::read_file(app.data_dir / "active-spotify-profile.txt"), *c.file);
  }
}

// A usable meta value is trimmed for the held id, no-break space included, but its row stays as it
// was. An id taken from the file is written to meta. The byte 0xff never occurs in UTF-8, so that
// file counts as holding no id.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"meta_trimmed_not_written_back", "\u00a0 p_meta \n", "p_file", "p_meta", "\u00a0 p_meta \n"},
        RestoreCase{"blank_meta_falls_back_to_file", " \t", "  p_file\n", "p_file", "p_file"},
        RestoreCase{"empty_meta_falls_back_to_file", "", "p_file", "p_file", "p_file"},
        RestoreCase{"no_meta_file_sanitized", std::nullopt, "p file!", "pfile", "pfile"},
        RestoreCase{"blank_file_leaves_nothing", std::nullopt, " \n", std::nullopt, std::nullopt},
        RestoreCase{"file_not_utf8", std::nullopt, "p\xff", std::nullopt, std::nullopt},
        RestoreCase{"nothing_anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.why); });

}  // namespace
}  // namespace tg
