#pragma once
// What the program reads out of the public catalogues' answers (iTunes search, Deezer album
// search, MusicBrainz artist search) and out of the legacy "genre-cache.json". Each record lists
// only the keys it uses; the rest of an answer is skipped.
//
// The readers are strict because a half-read answer would be worse than none: a listed key given
// twice, a value of the wrong type, an integer written with a fraction or exponent or out of its
// range, or anything after the one JSON value rejects the whole body. A rejected answer counts as
// "nothing found" for its caller; no reader error ever reaches the user.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"

namespace tg {

struct ITunesResult {
  std::optional<std::string> artistName;
  std::optional<std::string> trackName;
  std::optional<std::string> primaryGenreName;

  bool operator==(const ITunesResult&) const = default;
};

/// The body of "/search" on the iTunes search service.
struct ITunesResponse {
  std::vector<ITunesResult> results;

  bool operator==(const ITunesResponse&) const = default;
};

struct DeezerArtistRef {
  std::optional<std::string> name;

  bool operator==(const DeezerArtistRef&) const = default;
};

struct DeezerAlbum {
  std::optional<DeezerArtistRef> artist;
  std::optional<std::int64_t> genre_id;

  bool operator==(const DeezerAlbum&) const = default;
};

/// The body of "/search/album" on the Deezer API.
struct DeezerAlbumSearch {
  std::optional<std::vector<DeezerAlbum>> data;

  bool operator==(const DeezerAlbumSearch&) const = default;
};

struct MbTag {
  std::optional<std::int32_t> count;
  std::optional<std::string> name;

  bool operator==(const MbTag&) const = default;
};

struct MbArtist {
  std::optional<std::int32_t> score;
  std::optional<std::string> name;
  std::optional<std::vector<MbTag>> tags;

  bool operator==(const MbArtist&) const = default;
};

/// The body of "/ws/2/artist/" on MusicBrainz.
struct MbSearch {
  std::optional<std::vector<MbArtist>> artists;

  bool operator==(const MbSearch&) const = default;
};

/// The legacy file "genre-cache.json": artist → genre; a key given twice keeps its later value.
struct DiskGenreCache {
  std::map<std::string, std::string> artists;

  bool operator==(const DiskGenreCache&) const = default;
};

// The field lists. A field whose member is not optional is required: absent or null rejects.

template <>
struct RecordFields<ITunesResult> {
  static constexpr std::string_view name = "ITunesResult";
  static constexpr std::tuple fields{
      field("artistName", &ITunesResult::artistName),
      field("trackName", &ITunesResult::trackName),
      field("primaryGenreName", &ITunesResult::primaryGenreName),
  };
};
template <>
struct RecordFields<ITunesResponse> {
  static constexpr std::string_view name = "ITunesResponse";
  static constexpr std::tuple fields{field("results", &ITunesResponse::results)};
};
template <>
struct RecordFields<DeezerArtistRef> {
  static constexpr std::string_view name = "DeezerArtistRef";
  static constexpr std::tuple fields{field("name", &DeezerArtistRef::name)};
};
template <>
struct RecordFields<DeezerAlbum> {
  static constexpr std::string_view name = "DeezerAlbum";
  static constexpr std::tuple fields{
      field("artist", &DeezerAlbum::artist),
      field("genre_id", &DeezerAlbum::genre_id),
  };
};
template <>
struct RecordFields<DeezerAlbumSearch> {
  static constexpr std::string_view name = "DeezerAlbumSearch";
  static constexpr std::tuple fields{field("data", &DeezerAlbumSearch::data)};
};
template <>
struct RecordFields<MbTag> {
  static constexpr std::string_view name = "MbTag";
  static constexpr std::tuple fields{
      field("count", &MbTag::count),
      field("name", &MbTag::name),
  };
};
template <>
struct RecordFields<MbArtist> {
  static constexpr std::string_view name = "MbArtist";
  static constexpr std::tuple fields{
      field("score", &MbArtist::score),
      field("name", &MbArtist::name),
      field("tags", &MbArtist::tags),
  };
};
template <>
struct RecordFields<MbSearch> {
  static constexpr std::string_view name = "MbSearch";
  static constexpr std::tuple fields{field("artists", &MbSearch::artists)};
};
template <>
struct RecordFields<DiskGenreCache> {
  static constexpr std::string_view name = "DiskGenreCache";
  static constexpr std::tuple fields{field("artists", &DiskGenreCache::artists)};
};

/// The complete body of an iTunes search answer.
Result<ITunesResponse> parse_itunes_response(std::string_view body);
/// The complete body of a Deezer album-search answer.
Result<DeezerAlbumSearch> parse_deezer_album_search(std::string_view body);
/// The complete body of a MusicBrainz artist-search answer.
Result<MbSearch> parse_mb_search(std::string_view body);
/// The complete content of the legacy "genre-cache.json".
Result<DiskGenreCache> parse_disk_genre_cache(std::string_view content);

}  // namespace tg
