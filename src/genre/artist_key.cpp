/*
 * Brings artist text into one comparison form and cuts credits into names, driven by the small
 * tables at the top. Splitting offers every reading of a credit that its separators and markers
 * suggest, while cleaning settles on a single one. Both return names in their original spelling,
 * so a caller must still normalise them before looking them up as keys. The functions share no
 * changing state.
 */
#include "genre/artist_key.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tg {

namespace {

struct Fold {
  char32_t from;
  char to;
};
// Applied after lower-casing, so capitals need no rows. A letter without a row, such as "á", stays
// in the key as it is.
constexpr Fold artist_key_folds[] = {
    {U'é', 'e'}, {U'è', 'e'}, {U'ê', 'e'}, {U'ë', 'e'}, {U'à', 'a'}, {U'â', 'a'},
    {U'ä', 'a'}, {U'ù', 'u'}, {U'û', 'u'}, {U'ü', 'u'}, {U'ô', 'o'}, {U'ö', 'o'},
    {U'ø', 'o'}, {U'î', 'i'}, {U'ï', 'i'}, {U'ç', 'c'}, {U'ñ', 'n'}};

// Other ASCII punctuation stays part of the key: "AC/DC" becomes "ac dc", but "P!nk" becomes
// "p!nk".
constexpr std::string_view key_spaces = ",;/|+-_.'";

constexpr std::string_view channel_suffixes[] = {" - Topic", " - topic", " Official", " Officiel", " VEVO", " Vevo"};
// Both marker tables are matched against ASCII-lower-cased text, so their entries must be lower
// case; the spaces around them keep "ft" inside a word from matching.
constexpr std::string_view featuring_markers[] = {" feat. ", " feat ", " ft. ", " ft ", " featuring ", " with "};
// Table order decides, not the place in the text: "A & B feat. C" is cut at " feat. " and gives "A
// & B". Commas are not markers, so "A, B" stays whole.
constexpr std::string_view cut_markers[] = {" feat. ", " ft. ", " featuring ", " x ", " & "};
constexpr std::string_view credit_separators = ",/;|";

// Performer names that are also ordinary words or common letter groups: searching for them
// inside free text would place every title that merely uses the word.
constexpr std::string_view ambiguous_names[] = {
    "mo",                                                                     // 2
    "iam", "sch", "jul", "pnl", "nas", "sdm", "ntm", "sia",                   // 3
    "muse", "dave", "zola", "naps", "loud", "korn",                           // 4
    "logic", "drake", "joker", "booba", "queen", "oasis",                     // 5
    "future", "burial", "common", "bonobo", "kalash", "stress", "laylow",     // 6
    "medine", "shaggy", "goldie", "fisher",                                   // 6
    "soprano", "justice", "prodigy",                                          // 7
    "dimension",                                                              // 9
};

// Each suffix is tried once, in table order and with exact case, so "X Official - Topic" loses
// both endings and becomes "X".
std::string_view strip_channel_suffixes(std::string_view text) {
  text = trim_white_space(text);
  for (std::string_view suffix : channel_suffixes) {
    if (text.ends_with(suffix)) text = trim_white_space(text.substr(0, text.size() - suffix.size()));
  }
  return text;
}

}  // namespace

// Spaces are remembered and written just before the next piece, which collapses runs and leaves
// none at either end: "  Beyoncé & Jay-Z " becomes "beyonce and jay z".
std::string normalize_artist_key(std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::string out;
  // The spare bytes are for "&", which can grow from one byte to five: "a&b" becomes "a and b".
  out.reserve(lower.size() + 8);
  bool pending_space = false;
  auto put = [&](std::string_view piece) {
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.append(piece);
  };
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(lower, pos);
    if (c < 0x80) {
      const char ascii = static_cast<char>(c);
      if (ascii == '&') {
        // A space is due on both sides even when the text has none, so "R&B" and "R and B" share
        // one key.
        pending_space = true;
        put("and");
        pending_space = true;
      } else if (key_spaces.find(ascii) != std::string_view::npos || is_white_space(c)) {
        pending_space = true;
      } else {
        const char one[1] = {ascii};
        put(std::string_view(one, 1));
      }
      continue;
    }
    if (is_white_space(c)) {
      pending_space = true;
      continue;
    }
    const auto fold = std::ranges::find(artist_key_folds, c, &Fold::from);
    if (fold != std::end(artist_key_folds)) {
      const char one[1] = {fold->to};
      put(std::string_view(one, 1));
    } else {
      // Copies the letter's UTF-8 bytes unchanged, so names in other scripts keep a usable key.
      put(std::string_view(lower).substr(start, pos - start));
    }
  }
  return out;
}

// "A, B feat. C" gives the whole credit, "B feat. C", "A", "B" and "C". A blank credit gives one
// empty name, which callers must skip.
std::vector<std::string> split_artist_credit(std::string_view credit) {
  const std::string_view text = strip_channel_suffixes(credit);
  std::vector<std::string> names{std::string(text)};
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t cut = text.find_first_of(credit_separators, begin);
    const std::size_t end = cut == std::string_view::npos ? text.size() : cut;
    const std::string_view piece = trim_white_space(text.substr(begin, end - begin));
    if (!piece.empty()) {
      names.emplace_back(piece);
      // ASCII lower-casing keeps the byte length, so a position found in `lower` also fits
      // `piece`.
      const std::string lower = ascii_lower(piece);
      for (std::string_view marker : featuring_markers) {
        const std::size_t at = lower.find(marker);
        if (at == std::string::npos) continue;
        const std::string_view before = trim_white_space(piece.substr(0, at));
        const std::string_view after = trim_white_space(piece.substr(at + marker.size()));
        if (!before.empty()) names.emplace_back(before);
        if (!after.empty()) names.emplace_back(after);
      }
    }
    if (cut == std::string_view::npos) break;
    begin = cut + 1;
  }
  // No piece is longer than the credit, and the stable sort keeps the credit ahead of an equal
  // piece. The step below drops neighbouring repeats, such as a single name listed as both credit
  // and piece.
  std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string clean_artist_name(std::string_view credit) {
  const std::string_view text = strip_channel_suffixes(credit);
  const std::string lower = ascii_lower(text);
  for (std::string_view marker : cut_markers) {
    const std::size_t at = lower.find(marker);
    if (at != std::string::npos) return std::string(trim_white_space(text.substr(0, at)));
  }
  return std::string(text);
}

bool is_ambiguous_artist_name(std::string_view key) {
  const std::size_t n = key.size();
  // Quick rejection by the lengths the table holds; a new entry of 8 bytes, or of more than 9,
  // would never be found unless this line changes too.
  if (n < 2 || n > 9 || n == 8) return false;
  return std::ranges::find(ambiguous_names, key) != std::end(ambiguous_names);
}

std::span<const std::string_view> ambiguous_artist_names() { return ambiguous_names; }

}  // namespace tg
