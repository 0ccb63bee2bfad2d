// Writes the starting corpus of every fuzz target into the folder given as argument:
//   tag_reader/  real files of every format made by the test fixture generator, in several tag
//                styles, with junk before the stream, and their damaged copies (the inputs that
//                once ended the process are among them: a FLAC cut at 300 bytes, an M4A ending
//                in an atom shorter than its header), and the files TagLib alone reads short
//                (empty ID3v2 frames, empty Vorbis fields, MPEG streams without a Xing header,
//                streams behind a leading ID3v2 tag);
//   request/     requests as the transports receive them, nested deep ones included;
//   record/      every record type as written, and the record texts of the record tests;
//   answers/     the catalogue, Spotify, cloud and dictionary answers of the answer tests, the
//                legacy files of their import tests and "retry-after" values;
//   sign_in/     the browser's redirects to the sign-in listener;
//   bridge/      the --serve bridge's calls, cookies and lengths;
//   path/        paths of the usual shapes.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/records/favorite.hpp"
#include "db/records/legacy.hpp"
#include "db/records/scan.hpp"
#include "db/records/spotify.hpp"
#include "db/records/track.hpp"
#include "db/records/cloud_link.hpp"
#include "db/records/user.hpp"
#include "support/audio_fixtures.hpp"
#include "support/damaged_audio.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tg;
using namespace tg::test;

namespace {

void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

/// The raw string literals R"(…)" of a test source: its JSON texts.
std::vector<std::string> raw_literals(const fs::path& source) {
  // A moved test would silently leave its target without seeds.
  if (!fs::is_regular_file(source)) throw std::runtime_error("no test source " + source.string());
  const std::string text = read_file(source);
  std::vector<std::string> out;
  for (std::size_t at = text.find("R\"("); at != std::string::npos; at = text.find("R\"(", at)) {
    const std::size_t end = text.find(")\"", at + 3);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 3, end - at - 3));
    at = end + 2;
  }
  return out;
}

void put_literals(const fs::path& folder, const std::string& prefix, const std::vector<std::string>& sources) {
  std::size_t n = 0;
  for (const auto& source : sources)
    for (const auto& literal : raw_literals(fs::path(TUNEGROVE_SOURCE_DIR) / "tests" / source))
      put(folder, prefix + std::to_string(n++), literal);
}

void audio_seeds(const fs::path& folder) {
  TempDir work;
  AudioFixtures fixtures(work.path() / "fixtures");
  for (const FixtureFormat format : all_fixture_formats) {
    const std::string ext = extension_of(format);
    put(folder, "untagged." + ext, read_file(fixtures.base(format)));
    const fs::path tagged = fixtures.make(work.path() / ("tagged." + ext), fully_tagged(format, fixtures));
    put(folder, "tagged." + ext, read_file(tagged));
    write_with_junk(tagged, work.path() / ("junk." + ext), 300);
    put(folder, "junk_before." + ext, read_file(work.path() / ("junk." + ext)));
    for (const auto& damaged : damaged_copies(format, read_file(tagged)))
      put(folder, "damaged_" + damaged.name + "." + ext, damaged.bytes);
  }
  for (const TagStyle style : {TagStyle::id3v23, TagStyle::id3v1, TagStyle::id3v1_and_id3v24}) {
    FixtureRecipe recipe = fully_tagged(FixtureFormat::mp3, fixtures);
    recipe.style = style;
    const auto file = fixtures.make(work.path() / "style.mp3", recipe);
    put(folder, "style_" + std::to_string(static_cast<int>(style)) + ".mp3", read_file(file));
  }
  FixtureRecipe wav_id3 = fully_tagged(FixtureFormat::wav, fixtures);
  wav_id3.style = TagStyle::id3v24;
  wav_id3.pictures = {fixtures.png_picture()};
  put(folder, "id3_chunk.wav", read_file(fixtures.make(work.path() / "id3.wav", wav_id3)));
  // The readings past TagLib's own: empty ID3v2 frames, stored Vorbis comments, the MPEG frame
  // walk (also over a stream cut short), the leading ID3v2 tag before other streams.
  for (const auto& [name, bytes] : short_read_files(fixtures, work.path())) {
    put(folder, "short_read_" + name, bytes);
    if (name.starts_with("variable")) put(folder, "short_read_cut_" + name, bytes.substr(0, bytes.size() / 3));
  }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void request_seeds(const fs::path& folder) {
  const std::vector<std::string> requests = {
      R"({"id":1,"cmd":"scan_local_library","args":{"root":"/home/user/Music"}})",
      R"({"id":"a","cmd":"db_set_prefs","args":{"userId":"u1","prefs":{"theme":"dark","n":[1,2.5,-3e2,true,null]}}})",
      R"({"id":3,"cmd":"db_upsert_favorite","args":{"favorite":{"id":"f","userId":"u","kind":"artist","refKey":"k","title":"T","meta":{"a":{"b":["c"]}},"createdAt":1,"updatedAt":2}}})",
      R"({"cmd":"load_track_cover","args":{"path":"/home/user/Music/a.mp3"}})",
      R"({"id":[1,{"x":"\u00e9\ud83c\udfb5"}],"cmd":"nope"})",
      "{\"id\":" + nested(255) + ",\"cmd\":\"nope\"}",
      "{\"id\":1,\"cmd\":\"db_set_prefs\",\"args\":{\"prefs\":{\"v\":" + nested(1000) + "}}}",
      std::string(1000, '{'),
  };
  for (std::size_t i = 0; i < requests.size(); ++i) put(folder, "request_" + std::to_string(i), requests[i]);
}

template <class... T>
void written_records(const fs::path& folder) {
  std::size_t n = 0;
  ((put(folder, "written_" + std::to_string(n++), to_json_text(T{}))), ...);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds OUTPUT_FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  try {
    audio_seeds(out / "tag_reader");
    request_seeds(out / "request");
    written_records<DbFavorite, DbAccountPreset, DbGenrePeek, DbDetectionEvent, DbLibraryScan, DbScanResult,
                    DbSaveScanPayload, DbSpotifyProfile, DbImportGenrePeek, DbSpotifyImport, DbTrack, DbGenreGroup,
                    DbUser, DbCloudLink, LegacyProfiles, LegacyLibraries, LegacyImports, LegacyFrontendPayload,
                    LegacyMigrationResult>(out / "record");
    put_literals(out / "record", "test_", {"db/records/favorite_test.cpp", "db/records/legacy_test.cpp",
                                           "db/records/scan_test.cpp", "db/records/spotify_test.cpp",
                                           "db/records/track_test.cpp", "db/records/user_test.cpp",
                                           "startup/frontend_import_test.cpp"});
    put_literals(out / "answers", "test_",
                 {"genre_lookup/catalogue_answers_test.cpp", "startup/legacy_files_import_test.cpp",
                  "spotify_api/web_api_records_test.cpp", "spotify_api/artist_fetch_test.cpp",
                  "spotify_api/tokens_test.cpp", "spotify_api/web_api_test.cpp", "cloud/knowledge_sync_test.cpp"});
    put(out / "answers", "spotify_auth",
        R"({"clientId":"0123456789abcdef0123456789abcdef","accessToken":"a","refreshToken":"r",)"
        R"("expiresAt":1700000000,"displayName":"Ana","avatarUrl":null})");
    put(out / "answers", "pool", R"({"entries":[{"artistKey":"air","parent":"Électronique","sub":""}]})");
    const std::vector<std::string> waits = {"120", "+3", "0", "18446744073709551616", " 5", "1.5",
                                            "Wed, 21 Oct 2015 07:28:00 GMT"};
    for (std::size_t i = 0; i < waits.size(); ++i) put(out / "answers", "retry_after_" + std::to_string(i), waits[i]);
    const std::vector<std::string> redirects = {
        "GET /callback?code=abc&state=S HTTP/1.1\r\nHost: 127.0.0.1:41821\r\n\r\n",
        "GET /callback?error=access_denied&state=S HTTP/1.1\r\n\r\n",
        "GET /callback?code=a%2Fb&state=S&state=T HTTP/1.1\r\n\r\n",
        "GET /callback?code=%FF&state=%zz%?x HTTP/1.1\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\nAccept: */*\r\n\r\n",
        "POST /callback?code HTTP/1.0\r\n\r\n",
        "junk\r\n\r\n",
    };
    for (std::size_t i = 0; i < redirects.size(); ++i) put(out / "sign_in", "redirect_" + std::to_string(i), redirects[i]);
    put_literals(out / "bridge", "test_", {"host/serve_transport_test.cpp"});
    const std::vector<std::string> bridge = {
        R"({"cmd":"organize_local_library","args":{"root":"/m","destination":"/d","mode":"copy","tracks":[]}})",
        R"({"cmd":"x","args":null})", "other=1; tunegrove_token=00ff", "314572800", "99999999999999999999999",
        "12ab", std::string("\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x0a", 24),
    };
    for (std::size_t i = 0; i < bridge.size(); ++i) put(out / "bridge", "bridge_" + std::to_string(i), bridge[i]);
    put(out / "answers", "dictionary",
        R"({"version":3,"likedCount":2,"syncedAt":"2024-05-01T10:00:00Z","displayName":null,"artists":{)"
        R"("daft punk":{"name":"Daft Punk","spotifyId":"4tZwfgrHOc3mvqYlEYSvVi","likes":2,)"
        R"("rawGenres":["french house","electro"],"parent":"Électronique","sub":"House"}}})");
    put(out / "answers", "genre_cache", R"({"artists":{"daft punk":"Électronique\House","air":"Pop"}})");
    const std::vector<std::string> paths = {"/home/user/Music/Artist/01 - Song.mp3",
                                            std::string("/home/user/Music\0/home/user/Music/a.flac", 39),
                                            "/etc/shadow", "../../.ssh/id_rsa", "C:\\Users\\x\\Music\\a.m4a",
                                            "%2Fhome%2Fuser%2F.ssh%2Fid%00", "._junk.mp3", "/home/user/Music/.git/x"};
    for (std::size_t i = 0; i < paths.size(); ++i) put(out / "path", "path_" + std::to_string(i), paths[i]);
  } catch (const std::exception& e) {
    std::cerr << "make_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
