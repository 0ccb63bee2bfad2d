// A request as every transport parses it (and the id --stdio still reads of a line it refuses),
// then written back (ids, preferences, favourites' meta) and decoded as the commands' arguments are.

#include "core/json.hpp"
#include "db/records/favorite.hpp"
#include "db/records/legacy.hpp"
#include "db/records/scan.hpp"
#include "db/records/spotify.hpp"
#include "db/records/user.hpp"
#include "fuzz_input.hpp"
#include "host/stdio_lines.hpp"

namespace {

template <class... T>
void decode_as_each(const tg::Json& v) {
  (tg::JsonRead<T>::read(v).has_value(), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tg::fuzz::text_of(data, size);
  // A line the reader refuses may still give its id back, which must be a number or a string.
  if (const auto id = tg::unreadable_line_id(text)) {
    const auto read = tg::parse_json(*id);
    tg::fuzz::require(read && (read->is_number() || read->is_string()), "a line's id is a number or a string");
  }
  const auto parsed = tg::parse_json(text);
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
