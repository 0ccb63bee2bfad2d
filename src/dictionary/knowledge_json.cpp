/*
 * Decodes a dictionary from JSON text strictly, stopping at the first error. The text becomes a
 * tree, one pass over the members of an object hands each value to a typed reader, and flags set
 * on the way tell afterwards which required members were absent. Artists go through the same
 * member walk as the dictionary itself. The result is returned only when the whole tree was
 * accepted, so a caller does not receive a half-filled dictionary.
 */
#include "dictionary/knowledge_json.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tg {

namespace {

// The members of one JSON object, each met at most once; `visit` is given each member
// and answers false (with `error` set) to refuse it.
template <class Visit>
Result<void> for_each_member(const TextJson& object, Visit&& visit) {
  // These views point at the keys inside `object`, so they stay valid for the whole walk. The
  // check runs before `visit`, which means that a repeated member is refused even if its name is
  // unknown to the visitor.
  std::vector<std::string_view> seen;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    for (std::string_view earlier : seen)
      if (earlier == key) return fail("duplicate field `" + key + "`");
    seen.push_back(key);
    if (auto read = visit(key, it.value()); !read) return read;
  }
  return {};
}

// Separates a number of the wrong sign from a wrong type: -1 is an integer but not unsigned and
// gives "invalid value", while 1.5 or "3" gives "invalid type".
Result<std::uint64_t> read_u64(const TextJson& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return fail("invalid value: " + render_unexpected(Json(v)) + ", expected u64");
  return fail(invalid_type(Json(v), "u64"));
}

Result<std::string> read_text(const TextJson& v) {
  if (!v.is_string()) return fail(invalid_type(Json(v), "a string"));
  return v.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const TextJson& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto text = read_text(v);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// One item that is not a string refuses the whole list.
Result<std::vector<std::string>> read_text_list(const TextJson& v) {
  if (!v.is_array()) return fail(invalid_type(Json(v), "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto text = read_text(item);
    if (!text) return fail(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

/// Stores a read value in `out`, or passes the reader's error on.
template <class T, class U>
Result<void> assign(Result<U> read, T& out) {
  if (!read) return fail(std::move(read.error()));
  out = static_cast<T>(std::move(*read));
  return {};
}


Result<KnowledgeArtist> read_artist(const TextJson& v) {
  if (!v.is_object()) return fail(invalid_type(Json(v), "struct KnowledgeArtist"));
  KnowledgeArtist artist;
  // One flag per required member. They are needed because a default value in `artist` looks the
  // same as a member read as empty or zero.
  bool name = false, spotify_id = false, likes = false, raw_genres = false, parent = false, sub = false;
  auto read = for_each_member(v, [&](const std::string& key, const TextJson& value) -> Result<void> {
    // The comma raises the flag first and returns the result of the read. A failed read ends the
    // walk with its own error, so the flag cannot hide it.
    if (key == "name") return name = true, assign(read_text(value), artist.name);
    if (key == "spotifyId") return spotify_id = true, assign(read_text(value), artist.spotifyId);
    if (key == "likes") return likes = true, assign(JsonRead<std::uint32_t>::read(Json(value)), artist.likes);
    if (key == "rawGenres") return raw_genres = true, assign(read_text_list(value), artist.rawGenres);
    if (key == "parent") return parent = true, assign(read_text(value), artist.parent);
    if (key == "sub") return sub = true, assign(read_text(value), artist.sub);
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  // Names the first absent member in this order: an object holding just `name` is refused for
  // `spotifyId`.
  for (auto [present, key] : {std::pair{name, "name"}, {spotify_id, "spotifyId"}, {likes, "likes"},
                              {raw_genres, "rawGenres"}, {parent, "parent"}, {sub, "sub"}})
    if (!present) return fail("missing field `" + std::string(key) + "`");
  return artist;
}

Result<void> read_artists(const TextJson& v, Knowledge& knowledge) {
  if (!v.is_object()) return fail(invalid_type(Json(v), "a map"));
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto artist = read_artist(it.value());
    if (!artist) return fail(std::move(artist.error()));
    // Artist keys do not pass through for_each_member; an entry met later under the same key
    // replaces the earlier one.
    knowledge.artists.insert_or_assign(it.key(), std::move(*artist));
  }
  return {};
}

}  // namespace

Result<Knowledge> decode_knowledge(std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree) return fail(std::move(tree.error()));
  if (!tree->is_object()) return fail(invalid_type(Json(*tree), "struct Knowledge"));
  Knowledge knowledge;
  bool version = false, liked_count = false, artists = false;
  auto read = for_each_member(*tree, [&](const std::string& key, const TextJson& value) -> Result<void> {
    if (key == "version") return version = true, assign(JsonRead<std::uint32_t>::read(Json(value)), knowledge.version);
    if (key == "likedCount")
      return liked_count = true, assign(read_u64(value), knowledge.likedCount);
    if (key == "artists") return artists = true, read_artists(value, knowledge);
    // The two optional members raise no flag, so their absence passes the check below and leaves
    // them unset, as null does.
    if (key == "syncedAt") return assign(read_optional_text(value), knowledge.syncedAt);
    if (key == "displayName") return assign(read_optional_text(value), knowledge.displayName);
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  for (auto [present, key] : {std::pair{version, "version"}, {liked_count, "likedCount"}, {artists, "artists"}})
    if (!present) return fail("missing field `" + std::string(key) + "`");
  return knowledge;
}

}  // namespace tg
