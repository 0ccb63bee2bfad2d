/*
 * Decides the genre of one track from three sources: its tag, the words of its title and file
 * name, and its artist. The tag goes through two lookup tables, first to a genre name and then to
 * a place in the tree, with the keyword scan behind them. The other two sources are gathered as
 * evidence that does not depend on the tag, so it can be reused with another tag text. The final
 * step lets that evidence refine or replace the tag's match. The tables are built once and only
 * read afterwards; the optional artist cache belongs to the caller.
 */
#include "genre/track_classifier.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "genre/artist_key.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/keywords.hpp"
#include "genre/word_runs.hpp"

namespace tg {

namespace {

using Texts = std::initializer_list<std::string_view>;

// First hop for a tag: "salsa" gives the name "Latin", which is then looked up in
// `genre_name_paths`. A `genre_name` without a row there would go to the keyword scan instead of a
// fixed place.
struct TagAlias {
  std::string_view genre_name;
  Texts tags;
};

// Tag texts (compared as artist keys) to genre names.
const TagAlias tag_genre_aliases[] = {
    {"Dance", {"edm", "club", "dance"}},
    {"Garage", {"ukg", "garage", "uk garage"}},
    {"Drum and Bass", {"dnb", "d&b", "jungle", "drum & bass", "drum and bass"}},
    {"Hip-Hop", {"rap", "hiphop", "hip hop", "hip hop/rap", "hip-hop/rap"}},
    {"R&B", {"r&b", "rnb", "r&b/soul"}},
    {"Pop", {"pop", "synthpop", "synth-pop"}},
    {"Reggae", {"ska", "reggae", "dancehall"}},
    {"Soul", {"soul", "soul & funk", "soul and funk"}},
    {"Punk", {"punk"}},
    {"K-Pop", {"kpop", "k-pop"}},
    {"J-Pop", {"jpop", "j-pop"}},
    {"Afro", {"afro", "african"}},
    {"Jazz", {"jazz", "vocal jazz", "smooth jazz"}},
    {"Folk", {"folk", "singer/songwriter", "singer songwriter"}},
    {"Funk", {"funk"}},
    {"Autres", {"kids", "comedy", "children", "spoken word", "children's music"}},
    {"House", {"house"}},
    {"Disco", {"disco"}},
    {"Indie", {"indie", "indie rock", "alternative", "alternative rock"}},
    {"Metal", {"metal", "heavy metal"}},
    {"Bandes originales", {"score", "soundtrack", "films/games", "musique de film", "bandes originales"}},
    {"Latin", {"latin", "salsa", "latino", "tropical"}},
    {"Classique", {"opera", "opéra", "classical", "classique"}},
    {"Blues", {"blues"}},
    {"World", {"world", "world music", "international"}},
    {"Techno", {"techno"}},
    {"Trance", {"trance"}},
    {"Ambient", {"newage", "ambient", "new age"}},
    {"Gospel", {"gospel", "worship", "christian"}},
    {"Dubstep", {"dubstep"}},
    {"Variété FR", {"variete", "variété", "french pop"}},
    {"Country", {"country", "americana"}},
    {"Afrobeats", {"afrobeat", "afrobeats"}},
    {"Rock", {"hard rock"}},
    {"Reggaeton", {"reggaeton"}},
    {"Électronique", {"electronic", "electronica", "electronique"}},
    {"Rap FR", {"rap francais", "rap français", "french hip hop", "french hip-hop"}},
};

// Second hop, also reached directly by tags that are no alias: "rock" has no entry among the
// aliases and finds its place here.
struct GenreNamePath {
  Texts names;
  std::string_view parent;
  std::string_view sub;
};

// Genre names (compared as artist keys) to their place in the tree.
const GenreNamePath genre_name_paths[] = {
    {{"edm", "club", "dance"}, "Électronique", "Dance"},
    {{"ukg", "garage", "uk garage"}, "Électronique", "Garage"},
    {{"dnb", "d&b", "jungle", "drum & bass", "drum and bass"}, "Électronique", "Drum and Bass"},
    {{"rap", "hip-hop", "hip hop", "hip-hop/rap", "hip hop/rap"}, "Hip-Hop", "Rap"},
    {{"r&b", "rnb"}, "R&B", "R&B"},
    {{"pop"}, "Pop", "Pop"},
    {{"soul", "soul & funk", "soul and funk"}, "Soul", "Soul"},
    {{"funk"}, "Funk", "Funk"},
    {{"kpop", "k-pop"}, "Pop", "K-Pop"},
    {{"jpop", "j-pop"}, "Pop", "J-Pop"},
    {{"afro"}, "Afro", "Afro"},
    {{"punk"}, "Rock", "Punk"},
    {{"jazz"}, "Jazz", "Jazz"},
    {{"folk"}, "Folk", "Folk"},
    {{"rock"}, "Rock", "Rock"},
    {{"house"}, "Électronique", "House"},
    {{"disco"}, "Électronique", "Disco"},
    {{"latin", "latino"}, "Latin", "Latin"},
    {{"metal", "heavy metal"}, "Rock", "Metal"},
    {{"indie", "indie rock", "alternative", "alternative rock"}, "Rock", "Indie"},
    {{"blues"}, "Blues", "Blues"},
    {{"world"}, "World", "World"},
    {{"techno"}, "Électronique", "Techno"},
    {{"trance"}, "Électronique", "Trance"},
    {{"rap fr", "rap francais", "rap français", "french hip hop", "french hip-hop"}, "Hip-Hop", "Rap FR"},
    {{"gospel"}, "Soul", "Gospel"},
    {{"reggae"}, "Reggae", "Reggae"},
    {{"autres"}, "Autres", "Autres"},
    {{"dubstep"}, "Électronique", "Dubstep"},
    {{"ambient"}, "Électronique", "Ambient"},
    {{"electro"}, "Électronique", "Electro"},
    {{"variete", "variety", "variété", "french pop", "Variété FR"}, "Pop", "Variété FR"},
    {{"country"}, "Country", "Country"},
    {{"afrobeat", "afrobeats"}, "Afro", "Afrobeats"},
    {{"reggaeton"}, "Latin", "Reggaeton"},
    {{"classical", "classique"}, "Classique", "Classique"},
    {{"electronic", "electronica", "electronique"}, "Électronique", "Électronique"},
    {{"soundtrack", "films/games", "bandes originales"}, "Bandes originales", "Bandes originales"},
};

// Sub-genres distinctive enough that a title naming them counts even when the artist is known.
constexpr std::string_view strong_sub_genres[] = {
    "Acid",       "Tekno",      "Tribe",       "Phonk",       "Riddim",      "Schranz",       "Dubstep",
    "Hardtek",    "Hardcore",   "Drumstep",    "Amapiano",    "Hardstyle",   "Psytrance",     "Speedcore",
    "Jumpstyle",  "UK Garage",  "Hard Bass",   "Trap Bass",   "Frenchcore",  "Hardtechno",    "Industrial",
    "Tech House", "Bass House", "Slap House",  "Future Bass", "Colour Bass", "Jersey Club",   "Drum and Bass",
    "Melodic Techno"};

// Compared byte for byte, so only these lower-case spellings are cut off.
constexpr std::string_view name_suffixes[] = {".mp3", ".flac", ".wav", ".m4a", ".ogg", ".opus"};

// A family test on one side: the parent's key contains one text, or is exactly one text.
struct FamilySide {
  // These texts are not normalised before the comparison, unlike those of the tag tables, so they
  // must be written in key form: "r and b", not "r&b".
  Texts contains;
  // For texts too loose for a substring search: "rap" must be the whole key here.
  Texts is;
};
// The two sides differ because the test has a direction: the tag's parent is checked against
// `tag_side` and the other match's parent against `other_side`. The text "lectronique" leaves out
// the first letter, so it is found whatever the key form makes of "É".
struct Family {
  FamilySide tag_side;
  FamilySide other_side;
};

// Families of parents: a tag match and another match of one family refine each other.
const Family families[] = {
    {{{"techno", "house", "trance", "disco", "garage", "dance", "club", "edm", "dubstep", "drum and bass", "ambient",
       "electro", "electronique", "electronic", "electronica"}, {}},
     {{"lectronique"}, {}}},
    {{{"hip"}, {"rap fr", "rap"}}, {{"hip"}, {}}},
    {{{"r and b", "soul"}, {"gospel", "funk", "rnb"}}, {{"r and b", "soul", "funk"}, {"rnb"}}},
    {{{"pop"}, {}}, {{"pop"}, {}}},
    {{{"rock"}, {"punk", "alternative", "metal", "indie"}}, {{"rock"}, {}}},
    {{{"latin"}, {"reggaeton"}}, {{"latin"}, {}}},
    {{{"afro"}, {"afrobeat", "afrobeats"}}, {{"afro"}, {}}},
    {{{"bande", "soundtrack"}, {}}, {{"bande", "soundtrack"}, {}}},
};

bool side_holds(const FamilySide& side, std::string_view key) {
  return std::ranges::any_of(side.contains, [&](std::string_view t) { return key.find(t) != std::string_view::npos; }) ||
         std::ranges::any_of(side.is, [&](std::string_view t) { return key == t; });
}

// Both tag tables keyed by artist key, built once; the first entry of a key wins.
struct TagTables {
  // The values are views of the string literals in `tag_genre_aliases`, so they need no owner.
  genre_detail::TextMap<std::string_view> genre_name_of;  // tag key -> genre name
  genre_detail::TextMap<GenreMatch> path_of;              // genre name key -> match

  // Different spellings may share one key, as "r&b" becomes "r and b"; try_emplace keeps the entry
  // met first, so the row order of the tables settles any clash.
  TagTables() {
    for (const TagAlias& alias : tag_genre_aliases)
      for (std::string_view tag : alias.tags) genre_name_of.try_emplace(normalize_artist_key(tag), alias.genre_name);
    for (const GenreNamePath& row : genre_name_paths)
      for (std::string_view name : row.names)
        path_of.try_emplace(normalize_artist_key(name), make_genre_match(row.parent, row.sub));
  }
};

const TagTables& tag_tables() {
  static const TagTables tables;
  return tables;
}

// The first character upper-cased when it is a lower-case letter; the rest unchanged.
std::string capitalise_first(std::string_view text) {
  // next_scalar moves `end` past the first character, which may take several UTF-8 bytes: for
  // "électro" it is 2. The only caller passes a tag with a non-empty key, so there is a first
  // character.
  std::size_t end = 0;
  const char32_t first = next_scalar(text, end);
  if (!is_lowercase(first)) return std::string(text);
  return unicode_upper(text.substr(0, end)) + std::string(text.substr(end));
}

// The space keeps the last word of the title apart from the first word of the file name. Without a
// title the text simply starts with that space.
std::string name_text(std::optional<std::string_view> title, std::string_view file_name) {
  std::string_view stem = file_name;
  // The inner loop removes a repeated ending, so "song.mp3.mp3" becomes "song".
  for (std::string_view suffix : name_suffixes)
    while (stem.ends_with(suffix)) stem.remove_suffix(suffix.size());
  std::string text(title.value_or(std::string_view{}));
  text.push_back(' ');
  text.append(stem);
  return text;
}

// The segment must give the very same match as the whole text. A bracket that names some other
// genre does not confirm this one.
bool from_bracketed_remark(std::string_view text, const GenreMatch& match) {
  for (const std::string& segment : bracket_segments(text)) {
    const auto found = match_genre_keywords(segment);
    if (found && *found == match) return true;
  }
  return false;
}

/// The dictionary, then the built-in credits, asked for the artist credit.
std::optional<GenreMatch> credit_match(const KnowledgeSlot& knowledge, std::string_view artist) {
  const std::string_view trimmed = trim_white_space(artist);
  if (trimmed.empty()) return std::nullopt;
  if (auto found = classify_artist_from_knowledge(knowledge, trimmed)) return found;
  return lookup_credit_genre(trimmed);
}

// Asks in falling order of reliability: the credit as a whole, then artists found in the title and
// file name, then artists found inside the credit text. Both branches keep this order; with a
// cache, only the two lookups that depend on the artist text alone are stored, since `name`
// changes with each track.
std::optional<GenreMatch> artist_match(const KnowledgeSlot& knowledge, std::string_view name,
                                       std::optional<std::string_view> artist, ArtistEvidence* artists) {
  if (artist && artists != nullptr) {
    // Both lookups of the artist text at once: the second is needed whenever the first finds nothing
    // and the name gives nothing either, and it is made once per artist.
    const ArtistEvidence::Found found = artists->find(*artist, [&] {
      // `by_text` is looked up only when the credit gave nothing, so beside a filled `by_credit`
      // its emptiness tells nothing. The cache calls this without holding its lock: two threads
      // may both do the work, and both get the result stored first.
      ArtistEvidence::Found lookups{credit_match(knowledge, *artist), std::nullopt};
      if (!lookups.by_credit) lookups.by_text = lookup_artist_genre(knowledge, *artist);
      return lookups;
    });
    if (found.by_credit) return found.by_credit;
    if (auto by_name = lookup_artist_genre(knowledge, name)) return by_name;
    return found.by_text;
  }
  if (artist)
    if (auto found = credit_match(knowledge, *artist)) return found;
  if (auto found = lookup_artist_genre(knowledge, name)) return found;
  if (artist) return lookup_artist_genre(knowledge, *artist);
  return std::nullopt;
}

}  // namespace

// Both tables are needed: "salsa" is only an alias and "rock" only a genre name.
bool is_known_tag_genre(std::string_view tag_genre) {
  const std::string key = normalize_artist_key(trim_white_space(tag_genre));
  if (key.empty()) return false;
  const TagTables& tables = tag_tables();
  return tables.genre_name_of.contains(key) || tables.path_of.contains(key);
}

std::optional<GenreMatch> classify_tag_genre(std::string_view tag_genre) {
  const std::string_view tag = trim_white_space(tag_genre);
  if (tag.empty()) return std::nullopt;
  const TagTables& tables = tag_tables();
  const std::string key = normalize_artist_key(tag);
  std::string genre_name;
  if (key.empty()) {
    // No key is left to look up an alias with, so the tag goes on as written.
    genre_name = tag;
  } else if (const auto alias = tables.genre_name_of.find(key); alias != tables.genre_name_of.end()) {
    genre_name = alias->second;
  } else {
    genre_name = capitalise_first(tag);
  }
  // The key is computed again because an alias may have changed the name: the tag "jungle" arrives
  // here as "Drum and Bass".
  if (const auto path = tables.path_of.find(normalize_artist_key(genre_name)); path != tables.path_of.end())
    return path->second;
  return classify_genre_text(genre_name);
}

// The arguments are not interchangeable, as the parent comes from the tag whenever the two are
// related. A Soul tag with a Funk match gives the parent Soul with the sub-genre Funk.
GenreMatch refine_genre_match(const GenreMatch& tag_match, const GenreMatch& other) {
  const std::string_view parent = genre_parent_of(tag_match);
  const std::string a = normalize_artist_key(parent);
  const std::string b = normalize_artist_key(genre_parent_of(other));
  // Equal parents need no family entry, which covers parents such as Jazz or Country that no
  // family lists.
  const bool one_family = a == b || std::ranges::any_of(families, [&](const Family& family) {
                            return side_holds(family.tag_side, a) && side_holds(family.other_side, b);
                          });
  // Unrelated evidence outranks the tag entirely: a Pop tag with a Rock / Metal match becomes Rock
  // / Metal.
  if (!one_family) return other;
  return make_genre_match(parent, genre_sub_of(other));
}

TrackEvidence track_evidence(const KnowledgeSlot& knowledge, std::optional<std::string_view> title,
                             std::string_view file_name, std::optional<std::string_view> artist,
                             ArtistEvidence* artists) {
  // The same text serves both searches, so an artist named only in the title or file name is found
  // even without an artist credit.
  const std::string name = name_text(title, file_name);
  TrackEvidence evidence{classify_genre_text(name), artist_match(knowledge, name, artist, artists)};
  // With the artist known, a genre word in the title counts only when bracketed or distinctive.
  if (evidence.by_name && evidence.by_artist) {
    // The sub-genre must be spelled exactly as in the list. "Dubstep" passes here, while "House"
    // needs the bracket test below.
    const bool strong =
        std::ranges::find(strong_sub_genres, genre_sub_of(*evidence.by_name)) != std::end(strong_sub_genres);
    // Dropping the name match lets the artist decide in classify_track_genre, which would
    // otherwise prefer the name.
    if (!strong && !from_bracketed_remark(name, *evidence.by_name)) evidence.by_name.reset();
  }
  return evidence;
}

// Name evidence goes before artist evidence, and only one of them is used. With a tag of Hip-Hop /
// Rap, no name match and an artist match of Hip-Hop / Rap FR, the result is Hip-Hop / Rap FR.
GenreMatch classify_track_genre(const TrackEvidence& evidence, std::optional<std::string_view> tag_genre) {
  // A missing tag and a tag that nothing recognises both end as an empty match and are treated
  // alike.
  const std::optional<GenreMatch> by_tag = tag_genre ? classify_tag_genre(*tag_genre) : std::nullopt;
  if (by_tag && evidence.by_name) return refine_genre_match(*by_tag, *evidence.by_name);
  if (by_tag && evidence.by_artist) return refine_genre_match(*by_tag, *evidence.by_artist);
  if (by_tag) return *by_tag;
  if (evidence.by_name) return *evidence.by_name;
  if (evidence.by_artist) return *evidence.by_artist;
  return single_genre_match(sans_genre_label);
}

// For a single track: no cache is passed, so the artist is looked up anew at each call.
GenreMatch classify_track_genre(const KnowledgeSlot& knowledge, std::optional<std::string_view> tag_genre,
                                std::optional<std::string_view> title, std::string_view file_name,
                                std::optional<std::string_view> artist) {
  return classify_track_genre(track_evidence(knowledge, title, file_name, artist), tag_genre);
}

}  // namespace tg
