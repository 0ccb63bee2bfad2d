/*
 * Holds the fixed tree of parent genres and their sub-genres, and builds and reads the GenreMatch
 * records that place something in it. The parents table only points at the sub-genre arrays, so
 * all of them live as long as the program. make_genre_match chooses between the one-level and the
 * two-level builder; the folder, parent and sub functions then work from the path alone, never by
 * splitting the label. The builders do not check names against the tree, so a misspelt parent
 * yields a match that is_parent_genre rejects.
 */
#include "genre/genre_tree.hpp"

#include <array>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tg {

namespace {

constexpr std::string_view electronique_subs[] = {
    "Frenchcore", "Hardstyle", "Hardcore", "Hardtechno", "Schranz", "Acid", "Melodic Techno", "Industrial",
    "Minimal", "Techno", "Tech House", "Deep House", "Progressive House", "Afro House", "Bass House",
    "Future House", "Electro House", "Slap House", "Organic House", "Funky House", "Disco", "House",
    "UK Garage", "Garage", "Dance", "Drum and Bass", "Dubstep", "Riddim", "Drumstep", "Breakbeat",
    "Bassline", "Psytrance", "Trance", "Ambient", "Downtempo", "IDM", "Synthwave", "Electro", "EDM", "Rave",
    "Hardtek", "Tekno", "Tribe", "Mental", "Speedcore", "Makina", "Jumpstyle", "Hands Up", "Eurodance",
    "Nightcore", "Bounce", "Big Room", "Nu-Disco", "Jersey Club", "Amapiano", "Gqom", "Baile Funk",
    "Moombahton", "Future Bass", "Colour Bass", "Midtempo", "Hard Bass", "Lofi", "Vaporwave", "Wave",
    "Trap Bass"};
constexpr std::string_view hip_hop_subs[] = {"Afro Trap", "Drill", "Rap",   "Phonk",  "Trap",   "Boom Bap",
                                             "Cloud Rap", "Rage",  "Plugg", "Grime", "Rap FR", "Hip-Hop"};
constexpr std::string_view pop_subs[] = {"Hyperpop", "K-Pop", "J-Pop", "Pop urbaine", "Variété FR", "Pop"};
constexpr std::string_view rock_subs[] = {"Metalcore", "Nu Metal", "Post-Punk", "Shoegaze", "Emo",
                                          "Metal",     "Punk",     "Indie",     "Rock"};
constexpr std::string_view afro_subs[] = {"Afrobeats", "Zouk", "Kizomba", "Compas"};
constexpr std::string_view latin_subs[] = {"Reggaeton", "Salsa", "Bachata", "Cumbia", "Latin"};
constexpr std::string_view jazz_subs[] = {"Bossa Nova", "Jazz"};
constexpr std::string_view soul_subs[] = {"Gospel", "Soul"};
constexpr std::string_view maghreb_subs[] = {"Raï", "Chaabi"};
constexpr std::string_view rnb_subs[] = {"R&B"};
constexpr std::string_view reggae_subs[] = {"Reggae"};
constexpr std::string_view classique_subs[] = {"Classique"};
constexpr std::string_view funk_subs[] = {"Funk"};
constexpr std::string_view blues_subs[] = {"Blues"};
constexpr std::string_view country_subs[] = {"Country"};
constexpr std::string_view folk_subs[] = {"Folk"};

// The size is written out: a twentieth row fails to compile, but a removed row would leave an
// entry with an empty name, which is_parent_genre("") would then accept.
const std::array<GenreParent, 19> parents = {{
    {"Électronique", electronique_subs},
    {"Hip-Hop", hip_hop_subs},
    {"Pop", pop_subs},
    {"Rock", rock_subs},
    {"R&B", rnb_subs},
    {"Soul", soul_subs},
    {"Funk", funk_subs},
    {"Jazz", jazz_subs},
    {"Blues", blues_subs},
    {"Country", country_subs},
    {"Folk", folk_subs},
    {"Reggae", reggae_subs},
    {"Latin", latin_subs},
    {"Afro", afro_subs},
    {"Maghreb", maghreb_subs},
    {"Classique", classique_subs},
    {"World", {}},
    {"Autres", {}},
    {"Bandes originales", {}},
}};

}  // namespace

std::span<const GenreParent> genre_parents() { return parents; }

bool is_parent_genre(std::string_view name) {
  // The comparison is byte for byte, so "rock" is not found although "Rock" is, and a name that is
  // only a sub-genre, such as "Techno", gives false.
  for (const auto& parent : parents)
    if (parent.name == name) return true;
  return false;
}

GenreMatch single_genre_match(std::string_view name) {
  return GenreMatch{std::string(name), {std::string(name)}};
}

GenreMatch two_level_genre_match(std::string_view parent, std::string_view sub) {
  std::string label;
  // Sizes are in bytes: "Rock" and "Metal" need 4 + 4 + 5 = 13, as the middle dot takes two bytes
  // in UTF-8.
  label.reserve(parent.size() + genre_label_separator.size() + sub.size());
  label.append(parent).append(genre_label_separator).append(sub);
  return GenreMatch{std::move(label), {std::string(parent), std::string(sub)}};
}

GenreMatch make_genre_match(std::string_view parent, std::string_view sub) {
  // "Jazz" with "jazz" becomes the single level "Jazz", in the parent's spelling. Accented letters
  // must match exactly to count as equal.
  if (ascii_iequals(parent, sub)) return single_genre_match(parent);
  return two_level_genre_match(parent, sub);
}

std::string genre_folder(const GenreMatch& match) {
  std::string folder;
  for (std::size_t i = 0; i < match.path.size(); ++i) {
    // Skipping the first element keeps a single-level folder free of separators; an empty path
    // gives an empty folder.
    if (i > 0) folder.append(genre_folder_separator);
    folder.append(match.path[i]);
  }
  return folder;
}

std::string_view genre_parent_of(const GenreMatch& match) {
  // The view points into the match's own path, so the match must outlive it and keep its path
  // unchanged.
  return match.path.empty() ? std::string_view{} : std::string_view(match.path.front());
}

std::string_view genre_sub_of(const GenreMatch& match) {
  // With one element, back and front are the same string, so a single-level match answers its
  // parent here.
  return match.path.empty() ? std::string_view{} : std::string_view(match.path.back());
}

void write_json(JsonWriter& w, const GenreMatch& match) {
  w.begin_object();
  w.key("label");
  write_json(w, match.label);
  w.key("path");
  write_json(w, match.path);
  w.end_object();
}

}  // namespace tg
