#pragma once
// What the Spotify accounts service and the Web API answer, read into plain records. Reading is
// strict: a required member that is absent, a member of the wrong JSON type, an integer out of
// range or with a fraction, or a member given twice refuses the whole answer (one bad item fails
// its page). Members not listed are skipped whatever they hold; an optional member that is
// absent or null is none. The records are only ever read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "core/record.hpp"

namespace tg {

/// The token endpoint's answer, for the code exchange and the refresh alike.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = 0;  // seconds
};

struct SpotifyImage {
  std::optional<std::string> url;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> width;
};

/// GET /v1/me.
struct MeResponse {
  std::optional<std::string> display_name;
  std::optional<std::vector<SpotifyImage>> images;
  std::optional<std::string> product;
};

struct SpotifyArtistRef {
  std::optional<std::string> name;
  std::optional<std::string> id;
};

struct SpotifyTrack {
  std::optional<std::vector<SpotifyArtistRef>> artists;
};

struct SavedItem {
  std::optional<SpotifyTrack> track;
};

/// One page of GET /v1/me/tracks.
struct SavedTracks {
  std::vector<SavedItem> items;
  std::optional<std::uint64_t> total;  // saved tracks of the whole library
};

/// An artist of the lists below, and the whole answer of GET /v1/artists/{id}.
struct SpotifyArtist {
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> genres;
};

/// One page of GET /v1/me/top/artists.
struct TopArtists {
  std::vector<SpotifyArtist> items;
};

struct FollowingCursors {
  std::optional<std::string> after;  // none on the last page
};

struct FollowingPage {
  std::vector<SpotifyArtist> items;
  std::optional<FollowingCursors> cursors;
};

/// GET /v1/me/following.
struct FollowingArtists {
  std::optional<FollowingPage> artists;
};

/// GET /v1/artists?ids=…; a null element is of the wrong type and refuses the answer.
struct ArtistsResponse {
  std::vector<SpotifyArtist> artists;
};

/// GET /v1/artists/{id}/related-artists.
struct RelatedArtistsResponse {
  std::vector<SpotifyArtist> artists;
};

template <>
struct RecordFields<TokenResponse> {
  static constexpr std::string_view name = "TokenResponse";
  static constexpr std::tuple fields{
      field("access_token", &TokenResponse::access_token),
      field("refresh_token", &TokenResponse::refresh_token),
      field("expires_in", &TokenResponse::expires_in),
  };
};

template <>
struct RecordFields<SpotifyImage> {
  static constexpr std::string_view name = "SpotifyImage";
  static constexpr std::tuple fields{
      field("url", &SpotifyImage::url),
      field("height", &SpotifyImage::height),
      field("width", &SpotifyImage::width),
  };
};

template <>
struct RecordFields<MeResponse> {
  static constexpr std::string_view name = "MeResponse";
  static constexpr std::tuple fields{
      field("display_name", &MeResponse::display_name),
      field("images", &MeResponse::images),
      field("product", &MeResponse::product),
  };
};

template <>
struct RecordFields<SpotifyArtistRef> {
  static constexpr std::string_view name = "SpotifyArtistRef";
  static constexpr std::tuple fields{
      field("name", &SpotifyArtistRef::name),
      field("id", &SpotifyArtistRef::id),
  };
};

template <>
struct RecordFields<SpotifyTrack> {
  static constexpr std::string_view name = "SpotifyTrack";
  static constexpr std::tuple fields{field("artists", &SpotifyTrack::artists)};
};

template <>
struct RecordFields<SavedItem> {
  static constexpr std::string_view name = "SavedItem";
  static constexpr std::tuple fields{field("track", &SavedItem::track)};
};

template <>
struct RecordFields<SavedTracks> {
  static constexpr std::string_view name = "SavedTracks";
  static constexpr std::tuple fields{
      field("items", &SavedTracks::items),
      field("total", &SavedTracks::total),
  };
};

template <>
struct RecordFields<SpotifyArtist> {
  static constexpr std::string_view name = "SpotifyArtist";
  static constexpr std::tuple fields{
      field("name", &SpotifyArtist::name),
      field("id", &SpotifyArtist::id),
      field("genres", &SpotifyArtist::genres),
  };
};

template <>
struct RecordFields<TopArtists> {
  static constexpr std::string_view name = "TopArtists";
  static constexpr std::tuple fields{field("items", &TopArtists::items)};
};

template <>
struct RecordFields<FollowingCursors> {
  static constexpr std::string_view name = "FollowingCursors";
  static constexpr std::tuple fields{field("after", &FollowingCursors::after)};
};

template <>
struct RecordFields<FollowingPage> {
  static constexpr std::string_view name = "FollowingPage";
  static constexpr std::tuple fields{
      field("items", &FollowingPage::items),
      field("cursors", &FollowingPage::cursors),
  };
};

template <>
struct RecordFields<FollowingArtists> {
  static constexpr std::string_view name = "FollowingArtists";
  static constexpr std::tuple fields{field("artists", &FollowingArtists::artists)};
};

template <>
struct RecordFields<ArtistsResponse> {
  static constexpr std::string_view name = "ArtistsResponse";
  static constexpr std::tuple fields{field("artists", &ArtistsResponse::artists)};
};

template <>
struct RecordFields<RelatedArtistsResponse> {
  static constexpr std::string_view name = "RelatedArtistsResponse";
  static constexpr std::tuple fields{field("artists", &RelatedArtistsResponse::artists)};
};

/// The records a Web API or token answer may be read into.
template <class T>
concept SpotifyAnswerRecord =
    std::is_same_v<T, TokenResponse> || std::is_same_v<T, MeResponse> || std::is_same_v<T, SavedTracks> ||
    std::is_same_v<T, TopArtists> || std::is_same_v<T, FollowingArtists> || std::is_same_v<T, ArtistsResponse> ||
    std::is_same_v<T, RelatedArtistsResponse> || std::is_same_v<T, SpotifyArtist>;

/// The text every refused answer body gives, whatever was wrong with it.
inline constexpr std::string_view decode_body_error_text = "error decoding response body";

/// Reads an answer body as T: exactly one JSON value (white space around it allowed), read by
/// the rules above. The error is the reader's own detail; callers show decode_body_error_text.
template <SpotifyAnswerRecord T>
Result<T> decode_spotify_answer(std::string_view body) {
  return read_record_text<T>(body);
}

}  // namespace tg
