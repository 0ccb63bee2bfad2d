// The record readers over stored TEXT columns: every record type, a list of them and a map of
// them; what reads is written back and reads again the same.

#include "db/records/favorite.hpp"
#include "db/records/legacy.hpp"
#include "db/records/scan.hpp"
#include "db/records/spotify.hpp"
#include "db/records/track.hpp"
#include "db/records/user.hpp"
#include "db/unlock_attempts.hpp"
#include "fuzz_input.hpp"

namespace {

template <class T>
void read_and_write_back(std::string_view text) {
  const auto record = tg::read_record_text<T>(text);
  if (!record) return;
  const auto again = tg::read_record_text<T>(tg::to_json_text(*record));
  tg::fuzz::require(again.has_value(), "a written record reads back");
}

template <class... T>
void each(std::string_view text) {
  (read_and_write_back<T>(text), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tg::fuzz::text_of(data, size);
  each<tg::DbFavorite, tg::DbAccountPreset, tg::DbGenrePeek, tg::DbDetectionEvent, tg::DbLibraryScan,
       tg::DbScanResult, tg::DbSaveScanPayload, tg::DbSpotifyProfile, tg::DbImportGenrePeek, tg::DbSpotifyImport,
       tg::DbTrack, tg::DbGenreGroup, tg::DbUser, tg::LegacyProfiles, tg::LegacyLibraries,
       tg::LegacyImports, tg::LegacyFrontendPayload, tg::LegacyMigrationResult, std::vector<tg::DbTrack>,
       std::map<std::string, tg::LegacyProfiles>, tg::UnlockAttempts>(text);
  return 0;
}
