/*
 * Classifies free text by looking for fixed genre words in it. On first use the keyword rows are
 * turned into an index from normalised keyword to row number, next to one ready match per row. A
 * text passes through the same normalisation, is cut into runs of words, and the lowest row number
 * among the runs found decides. classify_genre_text puts the bracket segments in front of that
 * search and falls back to the whole text. Row sequence is therefore the priority, and specific
 * phrases have to stand above the general words they contain.
 */
#include "genre/keywords.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "genre/word_runs.hpp"

namespace tg {

namespace {

// The keywords of each row, in row sequence.
constexpr std::string_view k1[] = {"frenchcore"};
constexpr std::string_view k2[] = {"hardstyle"};
constexpr std::string_view k3[] = {"hardcore", "gabber", "uptempo"};
// Must stay above "techno": the text "hard techno" holds both keywords, and the earlier row wins.
constexpr std::string_view k4[] = {"hardtechno", "hard techno"};
constexpr std::string_view k5[] = {"schranz"};
constexpr std::string_view k6[] = {"acid techno"};
constexpr std::string_view k7[] = {"acid"};
constexpr std::string_view k8[] = {"melodic techno"};
constexpr std::string_view k9[] = {"industrial techno"};
constexpr std::string_view k10[] = {"minimal techno"};
constexpr std::string_view k11[] = {"techno"};
// Both spellings normalise to "tech house", so the index keeps a single entry for them.
constexpr std::string_view k12[] = {"tech house", "tech-house"};
constexpr std::string_view k13[] = {"deep house"};
constexpr std::string_view k14[] = {"progressive house"};
constexpr std::string_view k15[] = {"afro house"};
constexpr std::string_view k16[] = {"bass house"};
constexpr std::string_view k17[] = {"future house"};
constexpr std::string_view k18[] = {"electro house"};
constexpr std::string_view k19[] = {"slap house", "slaphouse"};
constexpr std::string_view k20[] = {"organic house"};
constexpr std::string_view k21[] = {"funky house"};
// Stands above both "house" and "disco", so the phrase is settled here, as Disco.
constexpr std::string_view k22[] = {"disco house"};
constexpr std::string_view k23[] = {"house"};
constexpr std::string_view k24[] = {"uk garage", "ukg"};
constexpr std::string_view k25[] = {"garage"};
constexpr std::string_view k26[] = {"disco"};
constexpr std::string_view k27[] = {"dance"};
// Normalisation leaves "&" alone, so the spellings with "&" need their own entries beside "drum
// and bass" and "dnb".
constexpr std::string_view k28[] = {"drum and bass", "drum & bass", "dnb", "d&b", "jungle"};
constexpr std::string_view k29[] = {"dubstep"};
constexpr std::string_view k30[] = {"riddim"};
constexpr std::string_view k31[] = {"drumstep"};
constexpr std::string_view k32[] = {"breakbeat", "breaks"};
constexpr std::string_view k33[] = {"bassline"};
constexpr std::string_view k34[] = {"psytrance", "psy trance", "psychedelic trance"};
constexpr std::string_view k35[] = {"trance"};
constexpr std::string_view k36[] = {"ambient"};
constexpr std::string_view k37[] = {"downtempo"};
constexpr std::string_view k38[] = {"idm"};
constexpr std::string_view k39[] = {"synthwave", "retrowave"};
constexpr std::string_view k40[] = {"electro"};
constexpr std::string_view k41[] = {"edm"};
constexpr std::string_view k42[] = {"rave"};
constexpr std::string_view k43[] = {"hardtek", "hard tek"};
constexpr std::string_view k44[] = {"tekno"};
constexpr std::string_view k45[] = {"tribe"};
constexpr std::string_view k46[] = {"mental"};
constexpr std::string_view k47[] = {"speedcore", "terrorcore", "terror"};
constexpr std::string_view k48[] = {"makina"};
constexpr std::string_view k49[] = {"jumpstyle", "jump style"};
constexpr std::string_view k50[] = {"hands up", "handsup"};
constexpr std::string_view k51[] = {"eurodance"};
constexpr std::string_view k52[] = {"nightcore"};
constexpr std::string_view k53[] = {"melbourne bounce"};
constexpr std::string_view k54[] = {"bounce"};
constexpr std::string_view k55[] = {"big room", "bigroom"};
constexpr std::string_view k56[] = {"nudisco"};
constexpr std::string_view k57[] = {"jersey club"};
constexpr std::string_view k58[] = {"amapiano"};
constexpr std::string_view k59[] = {"gqom"};
constexpr std::string_view k60[] = {"baile funk", "funk carioca", "brazilian funk"};
constexpr std::string_view k61[] = {"moombahton"};
constexpr std::string_view k62[] = {"future bass"};
constexpr std::string_view k63[] = {"colour bass", "color bass"};
constexpr std::string_view k64[] = {"midtempo"};
// From here to "darkstep" the keywords are narrower styles without a sub-genre of their own; their
// rows answer Dubstep or Drum and Bass.
constexpr std::string_view k65[] = {"tearout"};
constexpr std::string_view k66[] = {"brostep"};
constexpr std::string_view k67[] = {"neurofunk"};
constexpr std::string_view k68[] = {"liquid funk"};
constexpr std::string_view k69[] = {"jump up", "jumpup"};
constexpr std::string_view k70[] = {"darkstep"};
constexpr std::string_view k71[] = {"hard bass", "hardbass", "pumping"};
constexpr std::string_view k72[] = {"lofi", "lo-fi", "lo fi", "chillhop"};
constexpr std::string_view k73[] = {"vaporwave"};
constexpr std::string_view k74[] = {"darksynth"};
constexpr std::string_view k75[] = {"chillwave"};
// Matching is by whole words, so "synthwave" or "chillwave" does not reach this row.
constexpr std::string_view k76[] = {"wave"};
constexpr std::string_view k77[] = {"afro trap", "afrotrap"};
constexpr std::string_view k78[] = {"rap drill", "drill fr"};
// Placed under Électronique although its neighbours are Hip-Hop; it must stay above "trap", which
// would otherwise claim the phrase.
constexpr std::string_view k79[] = {"trap bass", "bass trap"};
constexpr std::string_view k80[] = {"phonk"};
constexpr std::string_view k81[] = {"drill"};
constexpr std::string_view k82[] = {"trap"};
constexpr std::string_view k83[] = {"boom bap", "boombap"};
constexpr std::string_view k84[] = {"cloud rap", "cloudrap"};
constexpr std::string_view k85[] = {"rage"};
constexpr std::string_view k86[] = {"pluggnb", "plugg"};
constexpr std::string_view k87[] = {"grime"};
// The last two become the same key, since "ç" is folded to "c".
constexpr std::string_view k88[] = {"rap fr", "rap francais", "rap français"};
constexpr std::string_view k89[] = {"rap"};
constexpr std::string_view k90[] = {"hip hop", "hip-hop", "hiphop"};
constexpr std::string_view k91[] = {"r&b", "rnb", "r and b"};
constexpr std::string_view k92[] = {"reggae", "dancehall"};
constexpr std::string_view k93[] = {"afrobeats", "afrobeat"};
constexpr std::string_view k94[] = {"reggaeton"};
constexpr std::string_view k95[] = {"latin", "latino"};
constexpr std::string_view k96[] = {"metalcore"};
constexpr std::string_view k97[] = {"nu metal", "numetal"};
constexpr std::string_view k98[] = {"post punk", "post-punk"};
constexpr std::string_view k99[] = {"shoegaze"};
constexpr std::string_view k100[] = {"emo"};
constexpr std::string_view k101[] = {"metal"};
constexpr std::string_view k102[] = {"punk"};
constexpr std::string_view k103[] = {"indie"};
// Tried after the narrower rock styles: "punk rock" answers Punk and "indie rock" answers Indie.
constexpr std::string_view k104[] = {"rock"};
constexpr std::string_view k105[] = {"hyperpop"};
constexpr std::string_view k106[] = {"kpop", "k-pop"};
constexpr std::string_view k107[] = {"jpop", "j-pop"};
constexpr std::string_view k108[] = {"pop urbaine", "pop-urbaine"};
// Below every other pop row, and below "indie" too, so "indie pop" lands under Rock as Indie.
constexpr std::string_view k109[] = {"pop"};
constexpr std::string_view k110[] = {"bebop", "be-bop"};
constexpr std::string_view k111[] = {"nu jazz", "nujazz"};
constexpr std::string_view k112[] = {"bossa nova", "bossanova"};
constexpr std::string_view k113[] = {"jazz"};
constexpr std::string_view k114[] = {"classical", "classique", "opera", "opéra"};
constexpr std::string_view k115[] = {"gospel"};
constexpr std::string_view k116[] = {"soul"};
constexpr std::string_view k117[] = {"funk"};
constexpr std::string_view k118[] = {"blues"};
constexpr std::string_view k119[] = {"country"};
constexpr std::string_view k120[] = {"folk"};
// Both forms are needed: "ï" is not among the folds, so "raï" and "rai" stay different keys.
constexpr std::string_view k121[] = {"rai", "raï"};
constexpr std::string_view k122[] = {"chaabi"};
constexpr std::string_view k123[] = {"zouk"};
constexpr std::string_view k124[] = {"kizomba"};
constexpr std::string_view k125[] = {"compas"};
constexpr std::string_view k126[] = {"salsa"};
constexpr std::string_view k127[] = {"bachata"};
constexpr std::string_view k128[] = {"cumbia"};

// Parent names must equal those in the genre tree byte for byte, accent included, or
// is_parent_genre will not recognise the resulting matches.
constexpr std::string_view E = "Électronique";
constexpr std::string_view H = "Hip-Hop";

// A row's position is its priority, and the index stores it counted from 0. In "deep house" the
// keywords of k13 and k23 are both found, at positions 12 and 22, so Deep House wins. Moving a row
// can change the answer for any text that holds keywords of several rows.
const GenreKeywordRow rows[] = {
    {k1, E, "Frenchcore"},        {k2, E, "Hardstyle"},        {k3, E, "Hardcore"},
    {k4, E, "Hardtechno"},        {k5, E, "Schranz"},          {k6, E, "Acid"},
    {k7, E, "Acid"},              {k8, E, "Melodic Techno"},   {k9, E, "Industrial"},
    {k10, E, "Minimal"},          {k11, E, "Techno"},          {k12, E, "Tech House"},
    {k13, E, "Deep House"},       {k14, E, "Progressive House"}, {k15, E, "Afro House"},
    {k16, E, "Bass House"},       {k17, E, "Future House"},    {k18, E, "Electro House"},
    {k19, E, "Slap House"},       {k20, E, "Organic House"},   {k21, E, "Funky House"},
    {k22, E, "Disco"},            {k23, E, "House"},           {k24, E, "UK Garage"},
    {k25, E, "Garage"},           {k26, E, "Disco"},           {k27, E, "Dance"},
    {k28, E, "Drum and Bass"},    {k29, E, "Dubstep"},         {k30, E, "Riddim"},
    {k31, E, "Drumstep"},         {k32, E, "Breakbeat"},       {k33, E, "Bassline"},
    {k34, E, "Psytrance"},        {k35, E, "Trance"},          {k36, E, "Ambient"},
    {k37, E, "Downtempo"},        {k38, E, "IDM"},             {k39, E, "Synthwave"},
    {k40, E, "Electro"},          {k41, E, "EDM"},             {k42, E, "Rave"},
    {k43, E, "Hardtek"},          {k44, E, "Tekno"},           {k45, E, "Tribe"},
    {k46, E, "Mental"},           {k47, E, "Speedcore"},       {k48, E, "Makina"},
    {k49, E, "Jumpstyle"},        {k50, E, "Hands Up"},        {k51, E, "Eurodance"},
    {k52, E, "Nightcore"},        {k53, E, "Bounce"},          {k54, E, "Bounce"},
    {k55, E, "Big Room"},         {k56, E, "Nu-Disco"},        {k57, E, "Jersey Club"},
    {k58, E, "Amapiano"},         {k59, E, "Gqom"},            {k60, E, "Baile Funk"},
    {k61, E, "Moombahton"},       {k62, E, "Future Bass"},     {k63, E, "Colour Bass"},
    {k64, E, "Midtempo"},         {k65, E, "Dubstep"},         {k66, E, "Dubstep"},
    {k67, E, "Drum and Bass"},    {k68, E, "Drum and Bass"},   {k69, E, "Drum and Bass"},
    {k70, E, "Drum and Bass"},    {k71, E, "Hard Bass"},       {k72, E, "Lofi"},
    {k73, E, "Vaporwave"},        {k74, E, "Synthwave"},       {k75, E, "Synthwave"},
    {k76, E, "Wave"},             {k77, H, "Afro Trap"},       {k78, H, "Drill"},
    {k79, E, "Trap Bass"},        {k80, H, "Phonk"},           {k81, H, "Drill"},
    {k82, H, "Trap"},             {k83, H, "Boom Bap"},        {k84, H, "Cloud Rap"},
    {k85, H, "Rage"},             {k86, H, "Plugg"},           {k87, H, "Grime"},
    {k88, H, "Rap FR"},           {k89, H, "Rap"},             {k90, H, "Hip-Hop"},
    {k91, "R&B", "R&B"},          {k92, "Reggae", "Reggae"},   {k93, "Afro", "Afrobeats"},
    {k94, "Latin", "Reggaeton"},  {k95, "Latin", "Latin"},     {k96, "Rock", "Metalcore"},
    {k97, "Rock", "Nu Metal"},    {k98, "Rock", "Post-Punk"},  {k99, "Rock", "Shoegaze"},
    {k100, "Rock", "Emo"},        {k101, "Rock", "Metal"},     {k102, "Rock", "Punk"},
    {k103, "Rock", "Indie"},      {k104, "Rock", "Rock"},      {k105, "Pop", "Hyperpop"},
    {k106, "Pop", "K-Pop"},       {k107, "Pop", "J-Pop"},      {k108, "Pop", "Pop urbaine"},
    {k109, "Pop", "Pop"},         {k110, "Jazz", "Jazz"},      {k111, "Jazz", "Jazz"},
    {k112, "Jazz", "Bossa Nova"}, {k113, "Jazz", "Jazz"},      {k114, "Classique", "Classique"},
    {k115, "Soul", "Gospel"},     {k116, "Soul", "Soul"},      {k117, "Funk", "Funk"},
    {k118, "Blues", "Blues"},     {k119, "Country", "Country"}, {k120, "Folk", "Folk"},
    {k121, "Maghreb", "Raï"},     {k122, "Maghreb", "Chaabi"}, {k123, "Afro", "Zouk"},
    {k124, "Afro", "Kizomba"},    {k125, "Afro", "Compas"},    {k126, "Latin", "Salsa"},
    {k127, "Latin", "Bachata"},   {k128, "Latin", "Cumbia"},
};
// Catches a keyword array added without its row, or a row dropped, as long as the count here is
// kept in step; it cannot notice rows in the wrong sequence.
static_assert(std::size(rows) == 128);

// The normalised keywords, each with the first row that holds it, and the ready matches.
struct KeywordIndex {
  // Maps a normalised keyword to its position in rows; a smaller value means a higher priority.
  genre_detail::TextMap<std::size_t> row_of;
  std::size_t max_words = 1;
  // Together with max_words this limits the runs tried per text. The longest keyword is
  // "psychedelic trance", 18 bytes, so longer runs cannot match.
  std::size_t max_bytes = 0;
  // Parallel to rows: matches[i] belongs to rows[i].
  std::vector<GenreMatch> matches;

  KeywordIndex() {
    for (std::size_t row = 0; row < std::size(rows); ++row) {
      // Added once per row, before its keywords are looked at, so the positions stay aligned even
      // when a keyword is skipped. The two-level form is used on purpose of equal names too: the
      // "pop" row gives "Pop · Pop".
      matches.push_back(two_level_genre_match(rows[row].parent, rows[row].sub));
      for (std::string_view keyword : rows[row].keywords) {
        // Keywords go through the same function as the texts; without this "lo-fi" could never be
        // found, because a text's hyphen has become a space.
        std::string normalised = normalize_genre_text(keyword);
        if (normalised.empty()) continue;
        max_words = std::max(max_words, genre_detail::word_count(normalised));
        max_bytes = std::max(max_bytes, normalised.size());
        // try_emplace keeps the entry already there, so a keyword repeated in a later row stays
        // with the earlier one. The string is moved away here, so its word count and size have to
        // be taken before.
        row_of.try_emplace(std::move(normalised), row);
      }
    }
  }
};

const KeywordIndex& keyword_index() {
  // Built on the first call and only read afterwards; the language makes this initialisation
  // happen once even when several threads arrive together.
  static const KeywordIndex index;
  return index;
}

// The folds of the keyword text, as (UTF-8 of the accented letter, replacement).
struct Fold {
  std::string_view from;
  char to;
};
// Only lower-case letters are listed, because folding runs after lower-casing. Accented letters
// not listed here pass through unchanged.
constexpr Fold genre_text_folds[] = {{"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"à", 'a'}, {"ù", 'u'},
                                     {"ç", 'c'}, {"ä", 'a'}, {"ö", 'o'}, {"ü", 'u'}};

}  // namespace

std::span<const GenreKeywordRow> genre_keyword_table() { return rows; }

std::string normalize_genre_text(std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::string out;
  // Each step writes one byte and consumes at least one, so the result never outgrows the lowered
  // text.
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    const char c = lower[pos];
    if (c == '-' || c == '_') {
      out.push_back(' ');
      ++pos;
      continue;
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative and the test
    // would never hold.
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::string_view rest = std::string_view(lower).substr(pos);
      const auto fold = std::ranges::find_if(genre_text_folds, [&](const Fold& f) { return rest.starts_with(f.from); });
      if (fold != std::end(genre_text_folds)) {
        out.push_back(fold->to);
        // Skips the whole accented letter, not just its first byte: "opéra" shrinks from 6 bytes
        // to "opera" with 5.
        pos += fold->from.size();
        continue;
      }
    }
    // Other multi-byte characters are copied a byte at a time. Their later bytes cannot start a
    // fold, since each fold begins with a UTF-8 lead byte.
    out.push_back(c);
    ++pos;
  }
  return out;
}

std::optional<GenreMatch> match_genre_keywords(std::string_view text) {
  const KeywordIndex& index = keyword_index();
  const std::string normalised = normalize_genre_text(text);
  // One past the last row stands for "nothing found" and loses to every real row in the minimum
  // below.
  std::size_t best = std::size(rows);
  genre_detail::for_each_word_run(normalised, index.max_words, index.max_bytes, [&](std::string_view run) {
    const auto it = index.row_of.find(run);
    // Runs come from the text, not in priority sequence, so all are tried: in "hard techno",
    // "techno" gives 10 and "hard techno" gives 3, and 3 remains.
    if (it != index.row_of.end()) best = std::min(best, it->second);
  });
  if (best == std::size(rows)) return std::nullopt;
  return index.matches[best];
}

// Only the bracket kind that opened a group is counted inside it; the other kind is plain content.
// "a (b [c] d) [e]" gives "b [c] d" and "e". A group that is never closed gives no segment.
std::vector<std::string> bracket_segments(std::string_view text) {
  std::vector<std::string> segments;
  int depth = 0;
  char opener = 0;
  std::string buffer;
  // Brackets are ASCII, so walking bytes never splits a multi-byte character wrongly.
  for (char c : text) {
    // Outside a group only an opener matters; other characters, stray closers included, are
    // dropped.
    if (depth == 0) {
      if (c == '(' || c == '[') {
        opener = c;
        buffer.clear();
        depth = 1;
      }
      continue;
    }
    const char closer = opener == '(' ? ')' : ']';
    if (c == opener) {
      ++depth;
      buffer.push_back(c);
    } else if (c == closer) {
      // The depth must drop on every closer, so it is decremented first; the blank check runs only
      // for the closer that ends the group. The segment is stored untrimmed.
      if (--depth == 0 && !trim_white_space(buffer).empty()) segments.push_back(buffer);
    } else {
      buffer.push_back(c);
    }
  }
  return segments;
}

// A bracket match beats a higher row outside: "Acid Dreams (Deep House)" answers Deep House
// although "acid" ranks above it. "Techno Night (Remix)" finds nothing in the brackets and falls
// back to the whole text, giving Techno.
std::optional<GenreMatch> classify_genre_text(std::string_view text) {
  for (const std::string& segment : bracket_segments(text))
    if (auto match = match_genre_keywords(segment)) return match;
  return match_genre_keywords(text);
}

}  // namespace tg
