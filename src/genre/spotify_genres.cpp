/*
 * Places a catalogue artist's list of genre texts in the genre tree. Each text is turned into an
 * artist key and run through an ordered chain of rules, where the first rule that holds gives the
 * candidate; the candidates are then weighed and the heaviest wins. Only when no text matches the
 * chain does the keyword classifier get the raw texts, one at a time and then joined. The rules
 * are written as plain literals and turned into key form once, on first use, so that rules and
 * incoming texts are compared in the same form.
 */
#include "genre/spotify_genres.hpp"

#include <algorithm>
#include <vector>

#include "genre/artist_key.hpp"
#include "genre/keywords.hpp"

namespace tg {

namespace {

using Texts = std::initializer_list<std::string_view>;
constexpr std::string_view E = "Électronique";
constexpr std::string_view H = "Hip-Hop";

struct Place {
  std::string_view parent, sub;
};

// Rule 1 places French-speaking rap further by what else its key holds.
Place french_scene(std::string_view key) {
  // The order decides when a key names several styles: "french trap drill" contains both texts and
  // ends as Drill, because drill is tested before trap.
  if (key.find("drill") != std::string_view::npos) return {H, "Drill"};
  if (key.find("pop urbaine") != std::string_view::npos) return {"Pop", "Pop urbaine"};
  if (key.find("trap") != std::string_view::npos) return {H, "Trap"};
  return {H, "Rap FR"};
}

Place trance_kind(std::string_view key) {
  if (key.find("psy") != std::string_view::npos) return {E, "Psytrance"};
  return {E, "Trance"};
}

// A rule holds when any of its tests holds (contains / is exactly / has the word), and then
// also every text of `and_contains` is contained and `unless_contains` is not.
struct Rule {
  Texts contains;
  Texts exactly;
  Texts words;
  // Makes a loose text usable: "uk garage" contains "rage" but not "rap", so it passes the Rage
  // rule by and reaches UK Garage further down.
  Texts and_contains;
  // "bass trap" is turned away from the Trap rule by "bass"; as no later rule holds for it, it is
  // left to the keyword fallback.
  std::string_view unless_contains;
  Place place;
  // When set, its answer replaces `place` as a whole, parent included, which is how rule 1 can
  // give Pop as well as Hip-Hop.
  Place (*refine)(std::string_view key) = nullptr;
};

// The order is part of the meaning, because `contains` tests are substring searches and the first
// rule that holds ends the walk. Narrow texts must stand above the broad ones they include: "tech
// house" above "house", "metalcore" above "metal", "eurodance" and "dancehall" above "dance",
// "reggaeton" above "reggae". With "house" at the top, "tech house" would become plain House.
const Rule rule_chain[] = {
    {{"french hip", "rap franc", "cloud rap franc", "rap conscient", "rap marseille", "rap lyon", "rap belge",
      "belgian hip", "swiss hip", "quebec", "drill franc", "french drill", "trap franc", "french trap",
      "pop urbaine"}, {}, {}, {}, {}, {H, "Rap FR"}, french_scene},
    {{"uk drill", "brooklyn drill"}, {"drill"}, {}, {}, {}, {H, "Drill"}},
    {{"grime"}, {}, {}, {}, {}, {H, "Grime"}},
    {{"phonk"}, {}, {}, {}, {}, {H, "Phonk"}},
    {{"cloud rap"}, {}, {}, {}, {}, {H, "Cloud Rap"}},
    {{"boom bap", "boombap"}, {}, {}, {}, {}, {H, "Boom Bap"}},
    {{"rage"}, {}, {}, {"rap"}, {}, {H, "Rage"}},
    {{"trap"}, {}, {}, {}, "bass", {H, "Trap"}},
    {{"hip hop", "hiphop", "gangster rap", "alternative hip", "underground hip", "hardcore hip", "east coast hip",
      "west coast hip", "southern hip"}, {"rap"}, {}, {}, {}, {H, "Rap"}},
    {{"r&b", "rnb", "contemporary r"}, {}, {}, {}, {}, {"R&B", "R&B"}},
    {{"frenchcore"}, {}, {}, {}, {}, {E, "Frenchcore"}},
    {{"hardtek", "hard tek"}, {}, {}, {}, {}, {E, "Hardtek"}},
    {{"tribe"}, {}, {}, {"tek"}, {}, {E, "Hardtek"}},
    {{"hardstyle"}, {}, {}, {}, {}, {E, "Hardstyle"}},
    {{"hardcore techno", "gabber", "uptempo"}, {}, {}, {}, {}, {E, "Hardcore"}},
    {{"hard techno", "hardtechno", "schranz"}, {}, {}, {}, {}, {E, "Hardtechno"}},
    {{"drum and bass", "drum & bass", "liquid funk", "neurofunk", "jump up", "jungle"}, {}, {"dnb", "d&b"}, {}, {},
     {E, "Drum and Bass"}},
    {{"dubstep", "riddim", "brostep", "tearout"}, {}, {}, {}, {}, {E, "Dubstep"}},
    {{"bass house"}, {}, {}, {}, {}, {E, "Bass House"}},
    {{"tech house"}, {}, {}, {}, {}, {E, "Tech House"}},
    {{"deep house"}, {}, {}, {}, {}, {E, "Deep House"}},
    {{"progressive house"}, {}, {}, {}, {}, {E, "Progressive House"}},
    {{"afro house"}, {}, {}, {}, {}, {E, "Afro House"}},
    {{"slap house"}, {}, {}, {}, {}, {E, "Slap House"}},
    {{"electro house"}, {}, {}, {}, {}, {E, "Electro House"}},
    {{"future house"}, {}, {}, {}, {}, {E, "Future House"}},
    {{"uk garage", "speed garage"}, {"ukg"}, {}, {}, {}, {E, "UK Garage"}},
    {{"melodic techno"}, {}, {}, {}, {}, {E, "Melodic Techno"}},
    {{"minimal techno"}, {"minimal"}, {}, {}, {}, {E, "Minimal"}},
    {{"acid techno", "acid house"}, {"acid"}, {}, {}, {}, {E, "Acid"}},
    {{"industrial techno"}, {}, {}, {}, {}, {E, "Industrial"}},
    {{"techno"}, {}, {}, {}, {}, {E, "Techno"}},
    {{"trance", "psytrance"}, {}, {}, {}, {}, {E, "Trance"}, trance_kind},
    {{"hard bass", "hardbass"}, {}, {}, {}, {}, {E, "Hard Bass"}},
    {{"hands up", "handsup", "eurodance"}, {}, {}, {}, {}, {E, "Hands Up"}},
    {{"synthwave", "retrowave", "outrun"}, {}, {}, {}, {}, {E, "Synthwave"}},
    {{"future bass"}, {}, {}, {}, {}, {E, "Future Bass"}},
    {{"breakbeat", "breaks"}, {}, {}, {}, {}, {E, "Breakbeat"}},
    {{"idm", "intelligent dance"}, {}, {}, {}, {}, {E, "IDM"}},
    {{"edm", "big room", "mainstage"}, {}, {}, {}, {}, {E, "EDM"}},
    {{"filter house"}, {}, {}, {}, {}, {E, "Electro"}},
    {{"house"}, {}, {}, {}, {}, {E, "House"}},
    {{"electronic", "electronica"}, {}, {}, {}, {}, {E, E}},
    {{"electro"}, {}, {}, {}, {}, {E, "Electro"}},
    {{"dancehall"}, {}, {}, {}, {}, {"Reggae", "Reggae"}},
    {{"dance"}, {}, {}, {}, {}, {E, E}},
    {{"afrobeats", "afrobeat"}, {}, {}, {}, {}, {"Afro", "Afrobeats"}},
    {{"reggaeton"}, {}, {}, {}, {}, {"Latin", "Reggaeton"}},
    {{"reggae"}, {}, {}, {}, {}, {"Reggae", "Reggae"}},
    {{"metalcore"}, {}, {}, {}, {}, {"Rock", "Metalcore"}},
    {{"nu metal"}, {}, {}, {}, {}, {"Rock", "Nu Metal"}},
    {{"metal"}, {}, {}, {}, {}, {"Rock", "Metal"}},
    {{"punk"}, {}, {}, {}, {}, {"Rock", "Punk"}},
    {{"indie rock", "indie"}, {}, {}, {}, {}, {"Rock", "Indie"}},
    {{"rock", "alternative"}, {}, {}, {}, {}, {"Rock", "Rock"}},
    {{"k-pop", "kpop"}, {}, {}, {}, {}, {"Pop", "K-Pop"}},
    {{"hyperpop"}, {}, {}, {}, {}, {"Pop", "Hyperpop"}},
    {{"pop"}, {}, {}, {}, {}, {"Pop", "Pop"}},
    {{"jazz"}, {}, {}, {}, {}, {"Jazz", "Jazz"}},
    {{"soul"}, {}, {}, {}, {}, {"Soul", "Soul"}},
    {{"funk"}, {}, {}, {}, {}, {"Funk", "Funk"}},
    {{"blues"}, {}, {}, {}, {}, {"Blues", "Blues"}},
    {{"classical", "opera"}, {}, {}, {}, {}, {"Classique", "Classique"}},
    {{"ambient"}, {}, {}, {}, {}, {E, "Ambient"}},
    {{"lo-fi", "lofi", "chillhop"}, {}, {}, {}, {}, {E, "Lofi"}},
};
// Adding or removing a rule means changing this number too, so a row lost or doubled by accident
// stops the build.
static_assert(std::size(rule_chain) == 65);

// Compared with the sub-genre exactly as spelled, so a sub-genre renamed in the chain must be
// renamed here; otherwise "Drill" would fall from 30 to the 15 its length gives.
constexpr std::string_view weight_30[] = {"Drill",     "Phonk",      "Grime",      "Rap FR",     "Hardtek",
                                          "Dubstep",   "Hardstyle",  "Frenchcore", "Hardtechno", "Tech House",
                                          "Bass House", "Drum and Bass"};
// Holds these names at 15 whatever their length; by length "Rap" would weigh 13 and "Electro" 17.
constexpr std::string_view weight_15[] = {"Rap", "Trap", "Rave", "House", "Techno", "Electro"};

// The chain with its test texts in key form ("r&b" is looked for as "r and b"), and the
// word tests padded with spaces.
struct CompiledRule {
  std::vector<std::string> contains, exactly, words, and_contains;
  std::string unless_contains;
  // Points into `rule_chain`, which has static storage, so it stays valid for the whole run.
  const Rule* rule;
};

// Spaces at both ends turn a substring search into a whole-word one: " dnb " is found in " dnb mix
// ", at the start of the key, but not inside a longer word.
std::string padded(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 2);
  out.push_back(' ');
  out.append(key);
  out.push_back(' ');
  return out;
}

std::vector<std::string> keys_of(Texts texts, bool pad = false) {
  std::vector<std::string> out;
  for (std::string_view text : texts) out.push_back(pad ? padded(normalize_artist_key(text)) : normalize_artist_key(text));
  return out;
}

// Built at the first call and constant afterwards; the initialisation of a local static is
// thread-safe. The rules keep the order of `rule_chain`, on which the first-match walk relies.
const std::vector<CompiledRule>& compiled_chain() {
  static const std::vector<CompiledRule> chain = [] {
    std::vector<CompiledRule> out;
    for (const Rule& rule : rule_chain)
      out.push_back({keys_of(rule.contains), keys_of(rule.exactly), keys_of(rule.words, true),
                     keys_of(rule.and_contains), normalize_artist_key(rule.unless_contains), &rule});
    return out;
  }();
  return chain;
}

bool contains(std::string_view key, std::string_view text) { return key.find(text) != std::string_view::npos; }

bool holds(const CompiledRule& rule, std::string_view key, std::string_view padded_key) {
  const bool any = std::ranges::any_of(rule.contains, [&](const std::string& t) { return contains(key, t); }) ||
                   std::ranges::any_of(rule.exactly, [&](const std::string& t) { return key == t; }) ||
                   std::ranges::any_of(rule.words, [&](const std::string& t) { return contains(padded_key, t); });
  if (!any) return false;
  // With no `and_contains` texts, all_of over the empty list is true and the rule passes.
  if (!std::ranges::all_of(rule.and_contains, [&](const std::string& t) { return contains(key, t); })) return false;
  // An empty text is found in every string, so without the empty() test a rule that has no
  // exception would never hold.
  return rule.unless_contains.empty() || !contains(key, rule.unless_contains);
}

std::optional<GenreMatch> place_by_chain(std::string_view key) {
  // Padded once per key rather than once per rule.
  const std::string padded_key = padded(key);
  for (const CompiledRule& compiled : compiled_chain()) {
    if (!holds(compiled, key, padded_key)) continue;
    const Place place = compiled.rule->refine ? compiled.rule->refine(key) : compiled.rule->place;
    return make_genre_match(place.parent, place.sub);
  }
  return std::nullopt;
}

}  // namespace

int spotify_genre_weight(const GenreMatch& candidate) {
  // back() on an empty path is undefined, so the lowest weight is returned first.
  if (candidate.path.empty()) return 10;
  const std::string_view sub = candidate.path.back();
  if (std::ranges::find(weight_30, sub) != std::end(weight_30)) return 30;
  if (std::ranges::find(weight_15, sub) != std::end(weight_15)) return 15;
  // "Melodic Techno" has 14 bytes and weighs 24, so it beats plain "Techno" at 15; the cap keeps a
  // long name from passing 30.
  return static_cast<int>(std::min<std::size_t>(sub.size(), 20)) + 10;
}

std::optional<GenreMatch> classify_spotify_genres(std::span<const std::string> genres) {
  if (genres.empty()) return std::nullopt;
  std::optional<GenreMatch> best;
  int best_weight = 0;
  for (const std::string& genre : genres) {
    const std::string key = normalize_artist_key(genre);
    // Such a text is skipped only here; the fallback below still reads it in its raw form.
    if (key.empty()) continue;
    auto candidate = place_by_chain(key);
    if (!candidate) continue;
    // The weight is taken before the candidate is moved into `best`.
    const int weight = spotify_genre_weight(*candidate);
    // Strictly greater, so the earlier text wins a tie. For "house" and "tech house" the weights
    // are 15 and 30, and Tech House replaces House.
    if (!best || weight > best_weight) {
      best = std::move(candidate);
      best_weight = weight;
    }
  }
  if (best) return best;
  // Reached only when the chain placed none of the texts; here list order alone decides, without
  // weights.
  for (const std::string& genre : genres)
    if (auto match = classify_genre_text(genre)) return match;
  // Last try: the texts are read as one, with a space between them so that the words of neighbours
  // do not run together.
  std::string joined;
  for (std::size_t i = 0; i < genres.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(genres[i]);
  }
  return classify_genre_text(joined);
}

}  // namespace tg
