/*
 * Stores library analyses and reads them back. A save writes the summary to library_scans and
 * flattens the result's groups into tracks rows; a full read goes the other way and rebuilds the
 * groups from the folder of each track. Listing uses the summary rows alone. The row readers
 * address columns by position, so each SELECT list and its reader must change together. The
 * functions take an open Connection and do no locking of their own.
 */
#include "db/scans.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/json.hpp"
#include "core/text.hpp"
#include "db/strict_row.hpp"

namespace tg {

using collections::StrictRow;

namespace {

// On a known id the row is updated in place. user_id is absent from the SET list, so saving again
// under the same id keeps the owner of the first save.
constexpr std::string_view upsert_scan_sql =
    "INSERT INTO library_scans (id, user_id, root, saved_at, selected_folder, mode, file_count, unread_count, "
    "unknown_count, looked_up_count, sorted_percent, group_count, folder_count, duration_secs, top_genres, "
    "detection_log, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
    "ON CONFLICT(id) DO UPDATE SET root = excluded.root, saved_at = excluded.saved_at, "
    "selected_folder = excluded.selected_folder, mode = excluded.mode, file_count = excluded.file_count, "
    "unread_count = excluded.unread_count, unknown_count = excluded.unknown_count, "
    "looked_up_count = excluded.looked_up_count, sorted_percent = excluded.sorted_percent, "
    "group_count = excluded.group_count, folder_count = excluded.folder_count, "
    "duration_secs = excluded.duration_secs, top_genres = excluded.top_genres, "
    "detection_log = excluded.detection_log, is_active = excluded.is_active";

// The placeholders follow the argument order of bind_all_borrowed in save_scan_tx: the scan id
// first, then the twelve track fields.
constexpr std::string_view insert_track_sql =
    "INSERT INTO tracks (scan_id, path, file_name, title, artist, album, year, genre, folder, duration_secs, bpm, "
    "musical_key, bitrate_kbps) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

constexpr std::string_view list_scans_sql =
    "SELECT id, user_id, root, saved_at, selected_folder, mode, file_count, unread_count, unknown_count, "
    "looked_up_count, sorted_percent, group_count, folder_count, duration_secs, top_genres, detection_log, "
    "is_active FROM library_scans WHERE user_id = ?1 ORDER BY saved_at DESC";

// Column order is fixed by read_scan_header: root at 0, the four counts at 1 to 4, the percentage
// at 5.
constexpr std::string_view scan_header_sql =
    "SELECT root, file_count, unread_count, unknown_count, looked_up_count, sorted_percent "
    "FROM library_scans WHERE id = ?1";

// The order matters beyond display: read_scan labels a group by the first track it meets, so a
// folder holding several genres takes the one that sorts first.
constexpr std::string_view scan_tracks_sql =
    "SELECT path, file_name, title, artist, album, year, genre, folder, duration_secs, bpm, musical_key, "
    "bitrate_kbps FROM tracks WHERE scan_id = ?1 ORDER BY genre, file_name";

// Reads a track row of the 12 columns `path` … `bitrate_kbps`.
Result<DbTrack> read_track_row(const StrictRow& row) {
  DbTrack track;
  // Columns are all read and checked before the track is filled, and the first one that fails ends
  // the read with its error.
  auto path = row.text(0);
  if (!path) return fail(path.error());
  auto file_name = row.text(1);
  if (!file_name) return fail(file_name.error());
  auto title = row.optional_text(2);
  if (!title) return fail(title.error());
  auto artist = row.optional_text(3);
  if (!artist) return fail(artist.error());
  auto album = row.optional_text(4);
  if (!album) return fail(album.error());
  auto year = row.optional_text(5);
  if (!year) return fail(year.error());
  auto genre = row.text(6);
  if (!genre) return fail(genre.error());
  auto folder = row.text(7);
  if (!folder) return fail(folder.error());
  auto duration = row.optional_real(8);
  if (!duration) return fail(duration.error());
  auto bpm = row.optional_real(9);
  if (!bpm) return fail(bpm.error());
  auto key = row.optional_text(10);
  if (!key) return fail(key.error());
  auto bitrate = row.optional_integer(11);
  if (!bitrate) return fail(bitrate.error());
  track.path = std::move(*path);
  track.file_name = std::move(*file_name);
  track.title = std::move(*title);
  track.artist = std::move(*artist);
  track.album = std::move(*album);
  track.year = std::move(*year);
  track.genre = std::move(*genre);
  track.folder = std::move(*folder);
  track.duration_secs = *duration;
  track.bpm = *bpm;
  track.musical_key = std::move(*key);
  track.bitrate_kbps = *bitrate;
  return track;
}

// Turns one list_scans_sql row into a summary. A column that cannot be read fails the row, whereas
// the text of the two list columns may fail to parse without doing so.
Result<DbLibraryScan> map_scan_row(const StrictRow& row) {
  DbLibraryScan scan;
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto user_id = row.text(1);
  if (!user_id) return fail(user_id.error());
  auto root = row.text(2);
  if (!root) return fail(root.error());
  auto saved_at = row.integer(3);
  if (!saved_at) return fail(saved_at.error());
  auto selected = row.optional_text(4);
  if (!selected) return fail(selected.error());
  auto mode = row.text(5);
  if (!mode) return fail(mode.error());
  // Columns 6 to 9 hold the file, unread, unknown and looked-up counts in that order, so counts[2]
  // comes from column 8 and is the unknown count.
  std::int64_t counts[4];
  for (int i = 0; i < 4; ++i) {
    auto count = row.integer(6 + i);
    if (!count) return fail(count.error());
    counts[i] = *count;
  }
  auto sorted = row.real(10);
  if (!sorted) return fail(sorted.error());
  auto group_count = row.integer(11);
  if (!group_count) return fail(group_count.error());
  auto folder_count = row.integer(12);
  if (!folder_count) return fail(folder_count.error());
  auto duration = row.real(13);
  if (!duration) return fail(duration.error());
  auto top_genres = row.text(14);
  if (!top_genres) return fail(top_genres.error());
  auto detection_log = row.text(15);
  if (!detection_log) return fail(detection_log.error());
  auto active = row.flag(16);
  if (!active) return fail(active.error());

  scan.id = std::move(*id);
  scan.user_id = std::move(*user_id);
  scan.root = std::move(*root);
  scan.saved_at = *saved_at;
  scan.selected_folder = std::move(*selected);
  scan.mode = std::move(*mode);
  scan.file_count = counts[0];
  scan.unread_count = counts[1];
  scan.unknown_count = counts[2];
  scan.looked_up_count = counts[3];
  scan.sorted_percent = *sorted;
  scan.group_count = *group_count;
  scan.folder_count = *folder_count;
  scan.duration_secs = *duration;
  // A list column that no longer reads as its list is an empty list, never an error.
  if (auto peeks = read_top_genres_text(*top_genres)) scan.top_genres = std::move(*peeks);
  if (auto events = read_detection_log_text(*detection_log)) scan.detection_log = std::move(*events);
  scan.is_active = *active;
  return scan;
}

}  // namespace

// Writes the summary from payload.scan and the tracks from payload.result. The result's own root,
// counts and group labels are not stored, so a later read_scan returns the summary's figures. Both
// list columns are turned into JSON text before the transaction starts.
Result<void> save_scan_tx(Connection& conn, const DbSaveScanPayload& payload) {
  const DbLibraryScan& scan = payload.scan;
  const std::string top_genres = to_json_text(scan.top_genres);
  const std::string detection_log = to_json_text(scan.detection_log);
  return in_transaction(conn, [&]() -> Result<void> {
    // Clearing the user's flags must come before the upsert, which then sets this scan's flag; the
    // other way round would wipe it again. Saving an inactive scan leaves the flags of the others
    // alone.
    if (scan.is_active) {
      if (auto cleared = conn.execute("UPDATE library_scans SET is_active = 0 WHERE user_id = ?1", scan.user_id);
          !cleared)
        return cleared;
    }
    auto header = conn.execute(upsert_scan_sql, scan.id, scan.user_id, scan.root, scan.saved_at,
                               scan.selected_folder, scan.mode, scan.file_count, scan.unread_count,
                               scan.unknown_count, scan.looked_up_count, scan.sorted_percent, scan.group_count,
                               scan.folder_count, scan.duration_secs, top_genres, detection_log,
                               collections::flag_value(scan.is_active));
    if (!header) return header;
    // Tracks are replaced as a whole, never merged: saving 2 tracks over an earlier 5 leaves 2. A
    // first save simply finds nothing to delete.
    if (auto removed = conn.execute("DELETE FROM tracks WHERE scan_id = ?1", scan.id); !removed) return removed;
    // Prepared once, then bound and run again for each track, which spares parsing the SQL per
    // row.
    auto insert = conn.prepare(insert_track_sql);
    if (!insert) return fail(std::move(insert.error()));
    for (const DbGenreGroup& group : payload.result.groups) {
      for (const DbTrack& track : group.tracks) {
        // The payload outlives each row's run and reset.
        auto bound = insert->bind_all_borrowed(scan.id, track.path, track.file_name, track.title, track.artist, track.album,
                                      track.year, track.genre, track.folder, track.duration_secs, track.bpm,
                                      track.musical_key, track.bitrate_kbps);
        if (!bound) return bound;
        if (auto ran = insert->run(); !ran) return ran;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next track depends on this call.
        insert->reset();
      }
    }
    return {};
  });
}

namespace {

Result<DbScanResult> read_scan_header(const StrictRow& row) {
  DbScanResult result;
  auto root = row.text(0);
  if (!root) return fail(root.error());
  // The pointers follow the column order, so each count lands straight in its field: i = 2 reads
  // column 3 into unknown_count. The groups stay empty here and are filled by read_scan.
  std::int64_t* counts[] = {&result.file_count, &result.unread_count, &result.unknown_count,
                            &result.looked_up_count};
  for (int i = 0; i < 4; ++i) {
    auto count = row.integer(1 + i);
    if (!count) return fail(count.error());
    *counts[i] = *count;
  }
  auto sorted = row.real(5);
  if (!sorted) return fail(sorted.error());
  result.root = std::move(*root);
  result.sorted_percent = *sorted;
  return result;
}

}  // namespace

// Loads the header first, then builds the groups from the tracks. An unknown id gives an empty
// optional, not an error; a scan without tracks gives a result with no groups. The counts come
// from the stored header and are not recomputed from the tracks.
Result<std::optional<DbScanResult>> read_scan(Connection& conn, const std::string& scan_id) {
  auto header = collections::query_one(conn, scan_header_sql, read_scan_header, scan_id);
  if (!header) {
    // A missing row is recognised by its error text alone, so this comparison has to stay in step
    // with what query_one reports.
    if (header.error() == collections::no_rows_text) return std::optional<DbScanResult>{};
    return fail(std::move(header.error()));
  }
  DbScanResult& result = *header;

  auto tracks = conn.prepare(scan_tracks_sql);
  if (!tracks) return fail(std::move(tracks.error()));
  if (auto bound = tracks->bind(1, scan_id); !bound) return fail(bound.error());
  // Folders equal once ASCII letters are folded form one group, labelled by its first track.
  std::unordered_map<std::string, std::size_t> group_of_folder;
  auto read = collections::for_each_row(*tracks, [&](const StrictRow& row) -> Result<void> {
    auto track = read_track_row(row);
    if (!track) return fail(std::move(track.error()));
    // The map holds positions rather than pointers, because push_back may move the groups in
    // memory. The current size is stored only when the folder is new: for House, house, Techno,
    // the first gets 0, the second finds 0 again, and Techno gets 1.
    auto [slot, created] = group_of_folder.try_emplace(ascii_lower(track->folder), result.groups.size());
    if (created) {
      DbGenreGroup group;
      group.genre = track->genre;
      group.folder = track->folder;
      result.groups.push_back(std::move(group));
    }
    // The track is moved away last, after its folder and genre have been used for the lookup and
    // the label.
    result.groups[slot->second].tracks.push_back(std::move(*track));
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  // Biggest groups come first, equal sizes go by genre, and full ties keep the order in which they
  // were met. House with 3 tracks, Techno with 5 and Ambient with 3 become Techno, Ambient, House.
  // Sorting has to wait until all rows are read, since it makes the positions in group_of_folder
  // stale.
  std::stable_sort(result.groups.begin(), result.groups.end(), [](const DbGenreGroup& a, const DbGenreGroup& b) {
    if (a.tracks.size() != b.tracks.size()) return a.tracks.size() > b.tracks.size();
    return a.genre < b.genre;
  });
  return std::optional<DbScanResult>(std::move(result));
}

// Returns the user's summaries, newest save first, without touching the tracks table.
Result<std::vector<DbLibraryScan>> list_scans(Connection& conn, const std::string& user_id) {
  return collections::list_rows<DbLibraryScan>(conn, list_scans_sql, user_id, map_scan_row);
}

// Removes the tracks and then the summary inside one transaction, so the two deletes belong
// together. An id that matches nothing deletes nothing.
Result<void> delete_scan_tx(Connection& conn, const std::string& scan_id) {
  return in_transaction(conn, [&]() -> Result<void> {
    if (auto ran = conn.execute("DELETE FROM tracks WHERE scan_id = ?1", scan_id); !ran) return ran;
    return conn.execute("DELETE FROM library_scans WHERE id = ?1", scan_id);
  });
}

// One UPDATE sets the chosen scan and clears the user's others, so no separate clearing step is
// needed. The WHERE clause limits it to this user's rows: an id that is not among them leaves the
// user with no active scan and changes nobody else's.
Result<void> set_active_scan(Connection& conn, const std::string& user_id, const std::string& scan_id) {
  return conn.execute("UPDATE library_scans SET is_active = CASE WHEN id = ?1 THEN 1 ELSE 0 END WHERE user_id = ?2",
                      scan_id, user_id);
}

}  // namespace tg
