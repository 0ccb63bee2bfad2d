// A large answer cut into pieces for the window's page: joined as the page joins them, the
// pieces give the value of the whole text, keys and elements in their order, each piece within
// its size unless one scalar alone is larger.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "host/answer_pieces.hpp"

namespace tg {
namespace {

using Ordered = nlohmann::ordered_json;

/// What the page's transport does with the pieces (src/shell/window_transport.js).
Ordered join(const std::vector<std::string>& pieces) {
  Ordered root;
  for (const auto& text : pieces) {
    const Ordered piece = Ordered::parse(text);
    const bool adds = piece.contains("add");
    // The default value is null, so the first piece settles the root's kind: `add` makes it an
    // array, `set` an object.
    if (root.is_null()) root = adds ? Ordered::array() : Ordered::object();
    Ordered* target = &root;
    // Text steps name a member and numbers index an array, so `["ok","groups",0,"tracks"]` walks
    // from the root to the first group's tracks. A member not there yet is created as null, and
    // `push_back` or `[key]` below then turns that null into an array or an object.
    for (const auto& step : piece.at("at"))
      target = step.is_string() ? &(*target)[step.get<std::string>()] : &(*target)[step.get<std::size_t>()];
    if (adds) {
      for (const auto& item : piece.at("add")) target->push_back(item);
    } else {
      for (const auto& [key, value] : piece.at("set").items()) (*target)[key] = value;
    }
  }
  return root;
}

// Each title holds escaped quotes and brackets out of order, as in `Titre \"0\" ]}[{`, so a cutter
// may count brackets only outside strings and must not let an escaped quote end one. A count of 0
// gives `[]`.
std::string tracks(int count, const std::string& genre) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    out += R"({"path":"/m/)" + genre + "/" + std::to_string(i) + R"(.mp3","title":"Titre \")" + std::to_string(i) +
           R"(\" ]}[{","artist":"Été à Noël","durationSecs":)" + std::to_string(120 + i) + R"(,"bpm":null,"lossless":false})";
  }
  return out + "]";
}

// At 2000 bytes the Rock and Pop lists have to be cut while Jazz's three tracks fit in one piece.
// `sortedPercent` follows the groups, so it has to come out after them again.
std::string scan_answer() {
  return R"({"ok":{"root":"/m","fileCount":260,"groups":[{"genre":"Rock","folder":"Rock","tracks":)" + tracks(200, "Rock") +
         R"(},{"genre":"Jazz","folder":"Jazz","tracks":)" + tracks(3, "Jazz") + R"(},{"genre":"Pop","folder":"Pop","tracks":)" +
         tracks(57, "Pop") + R"(}],"sortedPercent":97.5}})";
}

// Depth 2 gives `[7…7,[7…7,0]]`. Each level adds 43 bytes, so 60 levels come to 2581.
std::string nested_arrays(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "[" + std::string(40, '7') + ",";
  out += "0";
  for (int i = 0; i < depth; ++i) out += "]";
  return out;
}

TEST(AnswerPieces, JoinedTheyGiveTheWholeValueInOrder) {
  const struct {
    const char* name;
    std::string text;
    std::size_t piece_bytes;
  } cases[] = {
      {"a scan: its groups and their tracks are opened", scan_answer(), 2000},
      {"pieces larger than a group: groups travel whole", scan_answer(), 20000},
      {"an array at the root", tracks(300, "Root"), 1500},
      {"white space between the tokens", " { \"ok\" : [ 1 , \"a, b\" , { \"k\" : [ true , null ] } ,\n" + tracks(40, "S") + " ] } ", 300},
      {"an object of many members", [] {
         std::string out = "{";
         for (int i = 0; i < 500; ++i) out += (i ? "," : "") + std::string("\"key ") + std::to_string(i) + "\":" + std::to_string(i * 3);
         return out + "}";
       }(),
       200},
      {"a string larger than a piece among small members", R"({"a":1,"huge":")" + std::string(5000, 'x') + R"(","b":[1,2,3]})", 1000},
      {"containers nested past the deepest one opened", nested_arrays(60), 100},
  };
  for (const auto& c : cases) {
    const auto pieces = answer_pieces(c.text, c.piece_bytes);
    // Stops at a case that was not cut, since `front()` below needs at least one piece.
    ASSERT_GE(pieces.size(), 2u) << c.name;
    // Ordered objects compare their members in sequence, so a key that arrives out of place fails
    // just as a wrong value does.
    EXPECT_EQ(join(pieces), Ordered::parse(c.text)) << c.name;
    EXPECT_EQ(Ordered::parse(pieces.front()).at("at"), Ordered::array()) << c.name;
  }
}

TEST(AnswerPieces, EachPieceStaysWithinItsSizeButForOneLargeScalar) {
  const std::size_t limit = 2000;
  for (const auto& piece : answer_pieces(scan_answer(), limit)) {
    // A piece's own frame ({"at":[…],"add":[…]}) comes on top of the members it carries.
    EXPECT_LE(piece.size(), limit + 100) << piece.substr(0, 80);
  }
  // The long string cannot be divided, so its piece passes the 1000 bytes, and `a` and `b` travel
  // in pieces of their own before and after it.
  const auto pieces = answer_pieces(R"({"a":1,"huge":")" + std::string(5000, 'x') + R"(","b":2})", 1000);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_GT(pieces[1].size(), 5000u);
}

// An empty list tells the caller to send the text as it is. All but the first text are longer than
// the 1000 bytes asked for, so size is not what keeps them whole: either there is nothing to
// divide, or the text is not valid JSON and must give no pieces even when its beginning reads
// well.
TEST(AnswerPieces, TextsThatGoWhole) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"within one piece", R"({"ok":[1,2,3]})"},
      {"a scalar, however long", "\"" + std::string(3000, 'y') + "\""},
      {"a container holding one long scalar", R"({"ok":")" + std::string(3000, 'y') + R"("})"},
      {"cut short", scan_answer().substr(0, 2500)},
      {"a bracket that does not close its container", "[" + tracks(20, "B") + "}"},
      {"a member without its value", R"({"ok":)" + tracks(20, "C") + R"(,"next":})"},
      {"no text at all but spaces", std::string(3000, ' ')},
  };
  for (const auto& c : cases) EXPECT_TRUE(answer_pieces(c.text, 1000).empty()) << c.name;
}

}  // namespace
}  // namespace tg
