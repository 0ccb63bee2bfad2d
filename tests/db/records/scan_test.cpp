// Library scan records: the summary with its two stored lists, the full result and the save payload.

#include <gtest/gtest.h>

#include "db/records/scan.hpp"
#include "host/dispatch.hpp"
#include "support/record_cases.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Checks the records of a library scan: the summary with its genre and detection lists, the full
// result, and the payload that joins the two. One sample summary exists both as a value and as its
// exact text, and most cases change a single key of that text before reading it. The two lists are
// also read from bare text, as stored columns, where failure comes back as an error value. The
// last test passes the payload through a command that answers with the summary alone.
DbLibraryScan sample_scan() {
  return DbLibraryScan{"a-lq2x_abc", "u_1", "/home/ada/Musique", 1700000000000, std::nullopt, "copy", 12, 1, 2, 0,
                       75.0, 4, 2, 3600.25,
                       {{"Rock", "Rock", 6}, {"Jazz", "Jazz\\Bebop", 3}},
                       {{1700000000000, 75.0, 75.0, "Analyse initiale"}, {1700000000900, 80.5, 5.5, "Mise à jour"}},
                       true};
}

// Compared character by character, so field order and number form count: whole values in floating
// point fields keep their .0, as in 75.0, and the unset folder is written as null. In this raw
// string the double backslash is the JSON escape for the single one in the sample's folder.
const char* const sample_scan_text =
    R"({"id":"a-lq2x_abc","userId":"u_1","root":"/home/ada/Musique","savedAt":1700000000000,"selectedFolder":null,)"
    R"("mode":"copy","fileCount":12,"unreadCount":1,"unknownCount":2,"lookedUpCount":0,"sortedPercent":75.0,)"
    R"("groupCount":4,"folderCount":2,"durationSecs":3600.25,)"
    R"("topGenres":[{"genre":"Rock","folder":"Rock","count":6},{"genre":"Jazz","folder":"Jazz\\Bebop","count":3}],)"
    R"("detectionLog":[{"at":1700000000000,"percent":75.0,"delta":75.0,"reason":"Analyse initiale"},)"
    R"({"at":1700000000900,"percent":80.5,"delta":5.5,"reason":"Mise à jour"}],"isActive":true})";

// The sample summary with one key's value replaced (or the key removed when `value` is null).
std::string scan_with(const char* key, const char* value) {
  // Parses a new copy on each call, so a change never reaches the shared text. The keys come out
  // in the order of the Json object, not that of the record, so reading must go by name.
  Json object = Json::parse(sample_scan_text);
  if (value == nullptr) object.erase(key);
  else object[key] = Json::parse(value);
  return object.dump();
}

TEST(DbLibraryScanWrite, EveryFieldInOrder) {
  // Both ways of writing are held to the same text, here and through append_json below.
  EXPECT_EQ(to_json_text(sample_scan()), sample_scan_text);
  std::string out;
  append_json(out, sample_scan());
  EXPECT_EQ(out, sample_scan_text);
}

TEST(DbLibraryScanRead, FieldRules) {
  EXPECT_EQ(test::read_ok<DbLibraryScan>(sample_scan_text), sample_scan());
  // An optional field may be absent and then reads like null. The lists do not have this freedom,
  // as the refusals below show.
  EXPECT_EQ(test::read_ok<DbLibraryScan>(scan_with("selectedFolder", nullptr)).selected_folder, std::nullopt);
  EXPECT_EQ(test::read_ok<DbLibraryScan>(scan_with("selectedFolder", R"("Rock")")).selected_folder, "Rock");
  // A floating point field accepts a whole number: 87 reads as 87.0 and is written back with its
  // .0.
  const DbLibraryScan whole = test::read_ok<DbLibraryScan>(scan_with("sortedPercent", "87"));
  EXPECT_EQ(whole.sorted_percent, 87.0);
  EXPECT_NE(to_json_text(whole).find(R"("sortedPercent":87.0,)"), std::string::npos);
  EXPECT_EQ(test::read_ok<DbLibraryScan>(scan_with("savedAt", "-5")).saved_at, -5);
  EXPECT_TRUE(test::read_ok<DbLibraryScan>(scan_with("topGenres", "[]")).top_genres.empty());
  EXPECT_TRUE(test::read_ok<DbLibraryScan>(scan_with("detectionLog", "[]")).detection_log.empty());

  // Moves the count to FileCount. Key names are matched by exact case, so the reader finds
  // fileCount missing.
  const std::string capital = [] {
    Json object = Json::parse(sample_scan_text);
    object["FileCount"] = object["fileCount"];
    object.erase("fileCount");
    return object.dump();
  }();
  // Integer fields refuse floating point even when the value is whole: 12.0 and 1.2e1 both fail
  // and are shown as 12.0. A missing or null list is an error, not an empty list. In
  // selected_folder_element_needed the four elements end just before the optional folder, which
  // still needs its place in an array.
  const std::string refusals[][3] = {
      {"file_count_whole_float", scan_with("fileCount", "12.0"), "invalid type: floating point `12.0`, expected i64"},
      {"file_count_exponent", scan_with("fileCount", "1.2e1"), "invalid type: floating point `12.0`, expected i64"},
      {"file_count_text", scan_with("fileCount", R"("12")"), "invalid type: string \"12\", expected i64"},
      {"is_active_one", scan_with("isActive", "1"), "invalid type: integer `1`, expected a boolean"},
      {"top_genres_null", scan_with("topGenres", "null"), "invalid type: null, expected a sequence"},
      {"top_genres_missing", scan_with("topGenres", nullptr), "missing field `topGenres`"},
      {"detection_log_null", scan_with("detectionLog", "null"), "invalid type: null, expected a sequence"},
      {"detection_log_missing", scan_with("detectionLog", nullptr), "missing field `detectionLog`"},
      {"key_in_other_case", capital, "missing field `fileCount`"},
      {"peek_count_fraction", scan_with("topGenres", R"([{"genre":"a","folder":"a","count":0.5}])"),
       "invalid type: floating point `0.5`, expected i64"},
      {"event_without_reason", scan_with("detectionLog", R"([{"at":1,"percent":1,"delta":1}])"),
       "missing field `reason`"},
      {"sixteen_elements", R"(["a","u","/r",1,null,"copy",1,0,0,0,1.0,1,1,1.0,[],[]])",
       "invalid length 16, expected struct DbLibraryScan with 17 elements"},
      {"eighteen_elements", R"(["a","u","/r",1,null,"copy",1,0,0,0,1.0,1,1,1.0,[],[],true,0])",
       "invalid length 18, expected fewer elements in array"},
      {"selected_folder_element_needed", R"(["a","u","/r",1])",
       "invalid length 4, expected struct DbLibraryScan with 17 elements"},
      {"boolean", "false", "invalid type: boolean `false`, expected struct DbLibraryScan"},
  };
  for (const auto& [why, json, error] : refusals) {
    const auto read = read_json<DbLibraryScan>(Json::parse(json));
    if (read) ADD_FAILURE() << why << " read";
    else EXPECT_EQ(read.error(), error) << why;
  }
  // Exactly 17 elements are accepted, and the whole numbers given for sortedPercent and
  // durationSecs are read as floating point.
  EXPECT_TRUE(read_json<DbLibraryScan>(Json::parse(R"(["a","u","/r",1,null,"copy",1,0,0,0,1,1,1,1,[],[],true])")));
}

TEST(ScanParts, ArrayLengthsAndKinds) {
  // One element short names the record and the length it needs; one too many only says that fewer
  // were expected. A value of another type is refused by naming the record.
  const test::Refusal peeks[] = {
      {"two", R"(["a","b"])", "invalid length 2, expected struct DbGenrePeek with 3 elements"},
      {"four", R"(["a","b",1,2])", "invalid length 4, expected fewer elements in array"},
      {"text", R"("a")", "invalid type: string \"a\", expected struct DbGenrePeek"},
  };
  test::expect_refusals<DbGenrePeek>(peeks);
  const test::Refusal events[] = {
      {"three", R"([1,2.0,3.0])", "invalid length 3, expected struct DbDetectionEvent with 4 elements"},
      {"five", R"([1,2.0,3.0,"r",5])", "invalid length 5, expected fewer elements in array"},
      {"null", "null", "invalid type: null, expected struct DbDetectionEvent"},
      {"percent_text", R"({"at":1,"percent":"9","delta":1,"reason":"r"})", "invalid type: string \"9\", expected f64"},
  };
  test::expect_refusals<DbDetectionEvent>(events);
  // In the sequence case the outer array is taken as the result and its first element, an empty
  // array, as the root, so the error asks for a string and not for more elements.
  const test::Refusal results[] = {
      {"six", R"(["/r",1,0,0,0,1.0])", "invalid length 6, expected struct DbScanResult with 7 elements"},
      {"eight", R"(["/r",1,0,0,0,1.0,[],1])", "invalid length 8, expected fewer elements in array"},
      {"map_for_groups", R"({"root":"/r","fileCount":1,"unreadCount":0,"unknownCount":0,"lookedUpCount":0,"sortedPercent":1,"groups":{}})",
       "invalid type: map, expected a sequence"},
      {"sequence", "[[]]", "invalid type: sequence, expected a string"},
      {"text", R"("x")", "invalid type: string \"x\", expected struct DbScanResult"},
  };
  test::expect_refusals<DbScanResult>(results);
  // The single element is a valid summary, so reading gets past it and fails only on the result
  // that should follow. The error gives the payload's length, 1 of 2.
  EXPECT_EQ(read_json<DbSaveScanPayload>(Json::parse(std::string("[") + sample_scan_text + "]")).error(),
            "invalid length 1, expected struct DbSaveScanPayload with 2 elements");
  // The summary is read before the result. Its own missing id is reported first, although the
  // result is missing too.
  EXPECT_EQ(read_json<DbSaveScanPayload>(Json::parse(R"({"scan":{"userId":"u"}})")).error(), "missing field `id`");
  EXPECT_EQ(read_json<DbSaveScanPayload>(Json::parse(std::string(R"({"scan":)") + sample_scan_text + "}")).error(),
            "missing field `result`");
  // The payload is one element too long, but its first element already fails as a summary, so the
  // length is never reported.
  EXPECT_EQ(read_json<DbSaveScanPayload>(Json::parse("[1,2,3]")).error(),
            "invalid type: integer `1`, expected struct DbLibraryScan");
  EXPECT_EQ(read_json<DbSaveScanPayload>(Json::parse("1")).error(),
            "invalid type: integer `1`, expected struct DbSaveScanPayload");
}

DbScanResult sample_result() {
  // The file count of 99 does not match the single track, and the second group has no tracks.
  // Neither is checked or corrected on the way through.
  DbTrack track{"/m/a.mp3", "a.mp3", "T", {}, {}, {}, "Rock", "Rock", 200.0, {}, {}, 192};
  return DbScanResult{"/home/ada/Musique", 99, 0, 0, 3, 100.0, {{"Rock", "Rock", {track}}, {"Sans genre", "Sans genre", {}}}};
}

TEST(ScanRecords, RoundTripInBothForms) {
  test::expect_round_trip(sample_scan());
  // Turns round the two fields that the sample leaves at one setting: the folder becomes set and
  // the active flag false.
  DbLibraryScan chosen = sample_scan();
  chosen.selected_folder = "Jazz\\Bebop";
  chosen.is_active = false;
  test::expect_round_trip(chosen);
  test::expect_round_trip(sample_result());
  // Counts of the result need not agree with the summary's.
  test::expect_round_trip(DbSaveScanPayload{sample_scan(), sample_result()});
  test::expect_round_trip(DbGenrePeek{"Rock", "Rock", -1});
  // -0.30000000000000004 is the double next to -0.3, so it comes back equal only if enough digits
  // are written.
  test::expect_round_trip(DbDetectionEvent{-3, 0.1, -0.30000000000000004, ""});
  // 14 is the length of the expected start, which shows that scan is written first and id leads
  // it, even for a default payload.
  EXPECT_EQ(to_json_text(DbSaveScanPayload{}).substr(0, 14), R"({"scan":{"id":)");
}

TEST(ScanListColumns, StoredTextsReadBackOrEmptyTheField) {
  // Built with the record writer, so the column readers are tested on the text the writer
  // produces.
  const std::string peeks = to_json_text(sample_scan().top_genres);
  EXPECT_EQ(peeks, R"([{"genre":"Rock","folder":"Rock","count":6},{"genre":"Jazz","folder":"Jazz\\Bebop","count":3}])");
  EXPECT_EQ(*read_top_genres_text(peeks), sample_scan().top_genres);
  // White space before and after the list is allowed; other trailing text is refused below.
  EXPECT_EQ(*read_top_genres_text(" \n" + peeks + "\r\n\t "), sample_scan().top_genres);
  EXPECT_EQ(*read_detection_log_text(to_json_text(sample_scan().detection_log)), sample_scan().detection_log);
  EXPECT_TRUE(read_top_genres_text("[]")->empty());
  // An entry in the stored list may itself use the array form, here giving a count of 6.
  EXPECT_EQ(read_top_genres_text(R"([["Rock","Rock",6]])")->front().count, 6);

  // One bad entry fails the whole list instead of being skipped. So does a key given twice, even
  // with the same value both times, as with genre in the last text.
  for (const char* bad : {"", "[", "{}", "[1]", "null", "[] []", "[]x",
                          R"([{"genre":"a","folder":"a","count":1,"count":2}])",
                          R"([{"genre":"a","genre":"a","folder":"a","count":1}])"})
    EXPECT_FALSE(read_top_genres_text(bad)) << bad;
  for (const char* bad : {"", "[", "{}", "[1]", R"([{"at":1,"percent":1,"delta":1}])"})
    EXPECT_FALSE(read_detection_log_text(bad)) << bad;
  // The repeated key is noticed although folder stands between the two counts, so the check covers
  // the entry's earlier keys and not just the previous one.
  EXPECT_EQ(read_top_genres_text(R"([{"genre":"a","count":1,"folder":"a","count":2}])").error(), "duplicate field `count`");
  EXPECT_EQ(read_detection_log_text(R"([{"at":1,"percent":1,"delta":1}])").error(), "missing field `reason`");
}

// Answers with the summary alone and never looks at the result, so a refusal caused by the result
// must come from reading the argument.
DbLibraryScan echo_scan(const DbSaveScanPayload& payload) { return payload.scan; }
constexpr Command scan_table[] = {sync_command<"db_save_scan", echo_scan, "payload">()};

TEST(DbSaveScanArgument, ReadWrappedAndAnsweredWithTheScan) {
  test::TestApp app(false);
  // The summary is sent without selectedFolder, yet the answer must equal the sample text, which
  // has it as null: the answer is written from the record, not copied from the input.
  Json args{{"payload", {{"scan", Json::parse(scan_with("selectedFolder", nullptr))},
                         {"result", Json::parse(to_json_text(sample_result()))}}}};
  EXPECT_EQ(app.call_in(scan_table, "db_save_scan", args).json, sample_scan_text);
  // Removes a key deep inside the result, in the first track of the first group. The command is
  // refused although its handler does not use the result, because the whole payload is read before
  // the handler runs.
  args["payload"]["result"]["groups"][0]["tracks"][0].erase("fileName");
  EXPECT_EQ(test::err_text(app.call_in(scan_table, "db_save_scan", args)),
            "invalid args `payload` for command `db_save_scan`: missing field `fileName`");
  EXPECT_EQ(test::err_text(app.call_in(scan_table, "db_save_scan", Json::object())),
            "invalid args `payload` for command `db_save_scan`: command db_save_scan missing required key payload");
}

}  // namespace
}  // namespace tg
