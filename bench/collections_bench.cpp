// The analysis store at its largest: one analysis of 50,000 tracks saved with db_save_scan and
// read back with db_get_scan, against the bare SQLite C API inserting and selecting the same rows
// in one transaction on a database of the same schema. Prints times and ratios.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "db/connection.hpp"
#include "host/dispatch.hpp"
#include "host/headless_shell.hpp"
#include "local/scan_history.hpp"
#include "startup/setup.hpp"

namespace {

using namespace tg;
namespace fs = std::filesystem;

// Generates identical analyses that differ only in id, then times the same work on two databases:
// the app's own store and a second file driven by plain SQLite calls. The saves come first because
// the reads fetch the analysis "a0" that they stored. The same save and read are then timed
// through handle_call, which adds the JSON work. A failed step ends the process with 1, and a body
// slower than 1.5 times its bare counterpart makes the exit code 2.
constexpr int track_count = 50'000;
// Also the number of payloads and of prepared call arguments, since each save round uses up one of
// them.
constexpr int rounds = 5;

class SilentEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

// Tracks are dealt to the 40 groups in turn, 1,250 each: track 41 lands in group 1, "Genre 1".
// Only the id depends on the argument, so every round saves the same amount of data.
DbSaveScanPayload make_payload(const std::string& id) {
  DbSaveScanPayload payload;
  payload.scan.id = id;
  payload.scan.user_id = "u1";
  payload.scan.root = "/music";
  payload.scan.saved_at = 1;
  payload.scan.mode = "copy";
  payload.scan.file_count = track_count;
  payload.result.root = "/music";
  for (int g = 0; g < 40; ++g) {
    DbGenreGroup group;
    group.genre = "Genre " + std::to_string(g);
    // Five genres share each parent: genre 10 gets "Parent 2\Genre 10".
    group.folder = "Parent " + std::to_string(g % 8) + "\\Genre " + std::to_string(g);
    payload.result.groups.push_back(std::move(group));
  }
  for (int i = 0; i < track_count; ++i) {
    // The reference stays valid because the groups vector no longer grows in this loop.
    DbGenreGroup& group = payload.result.groups[static_cast<std::size_t>(i % 40)];
    DbTrack track;
    track.file_name = "Artist " + std::to_string(i % 997) + " - Title " + std::to_string(i) + ".mp3";
    track.path = "/music/library/" + group.genre + "/" + track.file_name;
    track.title = "Title " + std::to_string(i);
    track.artist = "Artist " + std::to_string(i % 997);
    track.album = "Album " + std::to_string(i % 3001);
    track.year = std::to_string(1960 + i % 60);
    track.genre = group.genre;
    track.folder = group.folder;
    track.duration_secs = 180.5 + i % 120;
    // Two tracks in three keep no bpm, so both inserts also have to write nulls.
    if (i % 3 == 0) track.bpm = 120.0;
    track.musical_key = "8A";
    track.bitrate_kbps = 320;
    group.tracks.push_back(std::move(track));
  }
  return payload;
}

// Keeps the fastest round, the one least disturbed by other load on the machine. It calls run
// exactly `rounds` times, which callers rely on to step through their payloads. Whatever run
// creates is also destroyed inside the timing, so freeing the rows read counts on both sides.
double best_ms(const std::function<void()>& run) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::exit(1);
  }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the string must live unchanged
// until the statement has been stepped. An empty string is stored as empty text, distinct from
// null.
void bind_optional(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
  if (v) sqlite3_bind_text(st, i, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
  else sqlite3_bind_null(st, i);
}

// The same rows through the bare C API: header, then every track with one statement, in one transaction.
void bare_insert(sqlite3* db, const DbSaveScanPayload& payload) {
  // Without an explicit transaction each insert would commit by itself, and the commits would
  // dominate the time.
  exec(db, "BEGIN DEFERRED");
  sqlite3_stmt* header = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO library_scans (id, user_id, root, saved_at, mode) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                     &header, nullptr);
  const auto& scan = payload.scan;
  sqlite3_bind_text(header, 1, scan.id.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(header, 2, scan.user_id.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(header, 3, scan.root.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int64(header, 4, scan.saved_at);
  sqlite3_bind_text(header, 5, scan.mode.c_str(), -1, SQLITE_STATIC);
  check(sqlite3_step(header) == SQLITE_DONE, "bare header");
  sqlite3_finalize(header);
  sqlite3_stmt* st = nullptr;
  // Prepared once and reused for all 50,000 rows, so the SQL is parsed a single time.
  sqlite3_prepare_v2(db,
                     "INSERT INTO tracks (scan_id, path, file_name, title, artist, album, year, genre, folder, "
                     "duration_secs, bpm, musical_key, bitrate_kbps) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                     "?10, ?11, ?12, ?13)",
                     -1, &st, nullptr);
  for (const auto& group : payload.result.groups) {
    for (const auto& t : group.tracks) {
      sqlite3_bind_text(st, 1, scan.id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, t.path.c_str(), static_cast<int>(t.path.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 3, t.file_name.c_str(), static_cast<int>(t.file_name.size()), SQLITE_STATIC);
      bind_optional(st, 4, t.title);
      bind_optional(st, 5, t.artist);
      bind_optional(st, 6, t.album);
      bind_optional(st, 7, t.year);
      sqlite3_bind_text(st, 8, t.genre.c_str(), static_cast<int>(t.genre.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 9, t.folder.c_str(), static_cast<int>(t.folder.size()), SQLITE_STATIC);
      if (t.duration_secs) sqlite3_bind_double(st, 10, *t.duration_secs);
      else sqlite3_bind_null(st, 10);
      // Bindings survive sqlite3_reset, so the null has to be bound explicitly. Otherwise track
      // 40, which follows track 0 in group 0, would be stored with the 120.0 of track 0.
      if (t.bpm) sqlite3_bind_double(st, 11, *t.bpm);
      else sqlite3_bind_null(st, 11);
      bind_optional(st, 12, t.musical_key);
      if (t.bitrate_kbps) sqlite3_bind_int64(st, 13, *t.bitrate_kbps);
      else sqlite3_bind_null(st, 13);
      check(sqlite3_step(st) == SQLITE_DONE, "bare track");
      // A stepped statement must be reset before its parameters can be bound again for the next
      // track.
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
}

// The same rows read back through the bare C API, each value copied out once.
std::size_t bare_select(sqlite3* db, const std::string& id) {
  sqlite3_stmt* st = nullptr;
  // The sort by genre and file name is part of the measured read.
  sqlite3_prepare_v2(db,
                     "SELECT path, file_name, title, artist, album, year, genre, folder, duration_secs, bpm, "
                     "musical_key, bitrate_kbps FROM tracks WHERE scan_id = ?1 ORDER BY genre, file_name",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_STATIC);
  std::vector<DbTrack> rows;
  auto text = [&](int c) {
    // The text is fetched before its size because sqlite3_column_bytes then reports the length of
    // that same UTF-8 form. A null column gives a null pointer and becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : std::string();
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    DbTrack t;
    t.path = text(0);
    t.file_name = text(1);
    t.title = text(2);
    t.artist = text(3);
    t.album = text(4);
    t.year = text(5);
    t.genre = text(6);
    t.folder = text(7);
    t.duration_secs = sqlite3_column_double(st, 8);
    // A null column reads as 0.0 here, so a track without bpm is not told apart; only the row
    // count is used afterwards.
    t.bpm = sqlite3_column_double(st, 9);
    t.musical_key = text(10);
    t.bitrate_kbps = sqlite3_column_int64(st, 11);
    rows.push_back(std::move(t));
  }
  sqlite3_finalize(st);
  return rows.size();
}

// has_goal only chooses the wording; the limit itself is applied in main. With 300 ms against 250
// ms the ratio prints as 1.20.
void report(const char* what, double ours, double bare, bool has_goal) {
  std::printf("%-34s %9.1f ms   bare C API %9.1f ms   ratio %.2f%s\n", what, ours, bare, ours / bare,
              has_goal ? " (goal <= 1.5)" : " (whole call, for information)");
}

}  // namespace

int main() {
  // The process id keeps parallel runs apart. XDG_DATA_HOME is set to this folder before
  // setup_app, so the benchmark's data stays out of the user's own.
  const fs::path home = fs::temp_directory_path() / ("tunegrove-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  SilentEvents events;
  HeadlessShell shell;
  int code = 0;
  {
    // The inner block destroys the app before the folder holding its database is removed.
    App app(events, shell);
    check(static_cast<bool>(setup_app(app)), "setup");
    DbState& db = *app.state<DbState>();

    // A second file of the same schema for the bare API.
    const fs::path bare_file = home / "bare.db";
    check(static_cast<bool>(open_database_file(bare_file)), "bare schema");
    sqlite3* bare = nullptr;
    // The flags leave out SQLITE_OPEN_CREATE, so the file must already exist from the schema step
    // above. NOMUTEX fits a handle used by this one thread.
    check(sqlite3_open_v2(bare_file.c_str(), &bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "bare open");
    // Foreign key enforcement and the busy timeout belong to a connection, not to the file, so
    // they must be set on this handle.
    exec(bare, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;");

    int round = 0;
    std::vector<DbSaveScanPayload> payloads;
    // Built before any timing starts. The ids "a0" to "a4" are distinct, so each round inserts a
    // new analysis.
    for (int r = 0; r < rounds; ++r) payloads.push_back(make_payload("a" + std::to_string(r)));
    const double save_ms = best_ms([&] { check(static_cast<bool>(db_save_scan(app, db, payloads[static_cast<std::size_t>(round++)])), "save"); });
    // The first series left the index at 5, one past the last payload.
    round = 0;
    const double bare_insert_ms = best_ms([&] { bare_insert(bare, payloads[static_cast<std::size_t>(round++)]); });

    std::size_t read = 0;
    const double get_ms = best_ms([&] {
      auto result = get_scan(db, "a0");
      // The outer test is for a failed call, the inner one for an analysis that was not found.
      check(result && *result, "get");
      // Counted afresh in each round; a running sum would reach 250,000 and fail the check below.
      read = 0;
      for (const auto& group : (*result)->groups) read += group.tracks.size();
    });
    check(read == track_count, "all tracks read back");
    const double bare_select_ms = best_ms([&] { check(bare_select(bare, "a0") == track_count, "bare select"); });

    // The page's whole road: argument decoding, the body and the JSON answer.
    Json args = {{"payload", Json::parse(to_json_text(payloads[0]))}};
    // A separate id leaves "a0" as it was for the read below. All five rounds send this same id,
    // so from the second round on it is already stored.
    args["payload"]["scan"]["id"] = "via-dispatch";
    // Each round's arguments are copied beforehand: the page's call hands its parsed arguments over
    // (moved), and a copy of 50,000 tracks inside the timing would be counted as decoding.
    std::vector<Json> call_args(rounds, args);
    round = 0;
    const double call_save_ms = best_ms([&] {
      // Each argument set is moved from and can serve one round only.
      handle_call(app, "db_save_scan", std::move(call_args[static_cast<std::size_t>(round++)]),
                  [](Reply r) { check(r.ok, "dispatch save"); });
    });
    const double call_get_ms = best_ms([&] {
      handle_call(app, "db_get_scan", Json{{"scanId", "a0"}}, [](Reply r) { check(r.ok, "dispatch get"); });
    });

    std::printf("one analysis of %d tracks, best of %d rounds\n", track_count, rounds);
    report("db_save_scan (body)", save_ms, bare_insert_ms, true);
    report("db_get_scan (body)", get_ms, bare_select_ms, true);
    report("db_save_scan (decode + body)", call_save_ms, bare_insert_ms, false);
    report("db_get_scan (body + answer)", call_get_ms, bare_select_ms, false);
    // Only the two body timings decide the exit code, and a ratio of exactly 1.5 still passes.
    if (save_ms / bare_insert_ms > 1.5 || get_ms / bare_select_ms > 1.5) code = 2;
    sqlite3_close(bare);
  }
  fs::remove_all(home);
  return code;
}
