/*
 * Reads an old sign-in file in two ways: into a typed record through the field table below, and as
 * a JSON tree from which the tokens are cut. Both give none for text that is not a JSON object.
 */
#include "startup/legacy_auth_file.hpp"

#include "core/json.hpp"
#include "core/record.hpp"

namespace tg {

template <>
struct RecordFields<SpotifyAuthJson> {
  static constexpr std::string_view name = "SpotifyAuthJson";
  static constexpr std::tuple fields{
      field("clientId", &SpotifyAuthJson::client_id),
      field("accessToken", &SpotifyAuthJson::access_token),
      field("refreshToken", &SpotifyAuthJson::refresh_token),
      field("expiresAt", &SpotifyAuthJson::expires_at),
      field("displayName", &SpotifyAuthJson::display_name),
      field("avatarUrl", &SpotifyAuthJson::avatar_url),
  };
};

std::optional<SpotifyAuthJson> read_legacy_spotify_auth(std::string_view text) {
  // The tree only serves to turn away other JSON forms; the record is read from the text again.
  auto tree = parse_json_text(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  auto auth = read_record_text<SpotifyAuthJson>(text);
  if (!auth) return std::nullopt;
  return std::move(*auth);
}

std::optional<std::string> legacy_auth_without_tokens(std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  // A key written twice is kept twice by the reader: every copy of a token goes.
  for (const char* secret : {"accessToken", "refreshToken"})
    while (tree->contains(secret)) tree->erase(secret);
  // Keys the record does not know stay in the copy, since the tree is edited and not the record.
  return tree->dump(2) + "\n";
}

}  // namespace tg
