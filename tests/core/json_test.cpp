// The JSON writer and the readers of plain values.

#include <gtest/gtest.h>

#include <cmath>

#include "core/json.hpp"

namespace tg {
namespace {

// Fixes the exact text that JsonWriter produces and the exact messages that read_json gives. The
// writer tests compare whole strings, so key order, number form, escapes and the repair of bad
// bytes all count: keys written one by one keep their order, a free Json value comes out sorted,
// 12.0 keeps its decimal and NaN becomes null. The reader tests parse a small literal, then ask
// for a C++ type that usually does not match it.
TEST(JsonWriter, WritesCompactTextInTheGivenOrder) {
  JsonWriter w;
  w.begin_object().key("b").value(std::int64_t{1}).key("a").begin_array().value(12.0).value(0.1).value(NAN).end_array();
  w.key("s").value("q\"\\\n\x01é").key("n").null().key("free").value(Json::parse(R"({"z":1,"a":[true]})"));
  w.end_object();
  EXPECT_EQ(w.text(), R"({"b":1,"a":[12.0,0.1,null],"s":"q\"\\\n\u0001é","n":null,"free":{"a":[true],"z":1}})");
}

// Ordinary bytes next to an escape or a bad byte must survive. In the last bad-byte case C3 lacks
// its second byte, and the quote after it must still be escaped, not swallowed as part of the
// character. The literal "\x1F" is split from "b" because a hex escape would otherwise take the b
// as a digit.
TEST(JsonWriter, TextRunsAroundEscapesAndBadBytesKeepEveryByte) {
  const struct {
    const char* name;
    std::string text;
    std::string json;
  } cases[] = {
      {"escape_at_start", "\"ab", R"("\"ab")"},
      {"escape_at_end", "ab\\", R"("ab\\")"},
      {"escapes_side_by_side", "a\n\t\x1F" "b", R"("a\n\t\u001fb")"},
      {"accents_in_a_run", "été à Noël", "\"été à Noël\""},
      {"bad_byte_between_accents", "é\xFFè", "\"é\xEF\xBF\xBDè\""},
      {"bad_byte_before_an_escape", "x\xC3\"", "\"x\xEF\xBF\xBD\\\"\""},
      {"empty", "", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.text), c.json) << c.name;
}

// Both routes are covered, a plain string and a Json value holding one; each bad byte here becomes
// U+FFFD, the bytes EF BF BD.
TEST(JsonWriter, InvalidUtf8IsReplacedNeverThrown) {
  EXPECT_EQ(to_json_text(std::string("a\xFF")), "\"a\xEF\xBF\xBD\"");
  Json free = std::string("b\xFE");
  EXPECT_EQ(to_json_text(free), "\"b\xEF\xBF\xBD\"");
}

TEST(JsonRead, RendersEachKindInItsErrors) {
  struct Case { const char* json; const char* error; } cases[] = {
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"-3", "invalid type: integer `-3`, expected a string"},
      {"2.5", "invalid type: floating point `2.5`, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_json<std::string>(Json::parse(c.json)).error(), c.error) << c.json;
  // Floating values are quoted without an exponent: 1.7e12 is spelled out and keeps a final .0,
  // and -2.5e-7 becomes -0.00000025.
  EXPECT_EQ(read_json<bool>(Json::parse("1.7e12")).error(), "invalid type: floating point `1700000000000.0`, expected a boolean");
  EXPECT_EQ(read_json<bool>(Json::parse("-2.5e-7")).error(), "invalid type: floating point `-0.00000025`, expected a boolean");
  EXPECT_EQ(read_json<bool>(Json::parse("1")).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_json<double>(Json::parse("\"x\"")).error(), "invalid type: string \"x\", expected f64");
  // An integer is accepted where a double is wanted, whereas the integer 1 is refused as a
  // boolean.
  EXPECT_EQ(*read_json<double>(Json::parse("3")), 3.0);
  // One bad element fails the whole vector, and its error comes through without the element's
  // position.
  EXPECT_EQ(read_json<std::vector<std::string>>(Json::parse("[\"a\",1]")).error(),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace tg
