// A request as every transport parses it, then written back (ids, preferences, favourites'
// meta) and decoded as the commands' arguments are.

#include "core/json.hpp"
#include "db/records/favorite.hpp"
#include "db/records/legacy.hpp"
#include "db/records/scan.hpp"
#include "db/records/spotify.hpp"
#include "db/records/user.hpp"
#include "fuzz_input.hpp"

namespace {

template <class... T>
void decode_as_each(const tg::Json& v) {
  (tg::JsonRead<T>::read(v).has_value(), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = tg::parse_json(tg::fuzz::text_of(data, size));
  if (!parsed) return 0;
  // What was accepted is written back whole, and that text reads back to itself (numbers out of
  // range read as infinities, which are written as null, so the value itself may not).
  const std::string written = tg::to_json_text(*parsed);
  const auto again = tg::parse_json(written);
  tg::fuzz::require(again.has_value(), "the writer's text parses");
  tg::fuzz::require(tg::to_json_text(*again) == written, "the writer's text reads back to itself");

  const tg::Json& args = parsed->is_object() && parsed->contains("args") ? (*parsed)["args"] : *parsed;
  decode_as_each<std::string, bool, std::int64_t, std::uint32_t, double, std::optional<std::string>,
                 std::vector<std::string>, std::map<std::string, tg::Json>, tg::DbFavorite, tg::DbAccountPreset,
                 tg::DbSaveScanPayload, tg::DbSpotifyProfile, tg::DbSpotifyImport, tg::DbUser,
                 tg::LegacyFrontendPayload>(args);
  if (args.is_object())
    for (const auto& [key, value] : args.items()) decode_as_each<tg::DbFavorite, tg::DbSaveScanPayload>(value);
  return 0;
}
