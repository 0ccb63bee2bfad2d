// Nesting depth at the JSON boundary: the parsers refuse more than 256 levels (the request text
// every transport parses, stored texts), and the writer takes a value of any depth.

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace tg {
namespace {

// Checks how deep JSON may nest. Texts of a chosen depth go through both parsers, which must agree
// on what they accept while each keeps its own error message. The depth helpers supply the inputs
// of the parameterized cases, and the array one also gives the text expected from the writer for a
// value far deeper than the parsers take. The remaining checks cover plain syntax errors and
// compare the writer with the JSON library's own dump.
std::string nested_arrays(std::size_t depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

struct DepthCase {
  const char* why;
  std::string text;
  bool accepted;
};

class JsonDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepth, BothParsersStopAtTheSameDepth) {
  const auto& c = GetParam();
  const auto request = parse_json(c.text);
  const auto stored = parse_json_text(c.text);
  EXPECT_EQ(request.has_value(), c.accepted);
  EXPECT_EQ(stored.has_value(), c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(request.error(), too_deep_json_text);
    EXPECT_EQ(stored.error(), "recursion limit exceeded");
  }
}

// The innermost null is a scalar and adds no level: depth 2 gives {"v":{"v":null}}, which counts
// as two.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"v\":";
  return text + "null" + std::string(depth, '}');
}

// The why text becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. The mixed case reaches 302 levels, two objects around 300 arrays. The unclosed
// case must report depth although its text is also incomplete, so the limit has to act while
// brackets are still being read. The wide case has 201 levels and 20,000 spaces, so length alone
// must not refuse it.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonDepth,
    ::testing::Values(DepthCase{"arrays_at_the_limit", nested_arrays(256), true},
                      DepthCase{"arrays_one_past", nested_arrays(257), false},
                      DepthCase{"objects_at_the_limit", nested_objects(256), true},
                      DepthCase{"objects_one_past", nested_objects(257), false},
                      DepthCase{"mixed_past_inside_a_request",
                                "{\"id\":1,\"cmd\":\"x\",\"args\":{\"v\":" + nested_arrays(300) + "}}", false},
                      DepthCase{"hundred_thousand_unclosed", std::string(100'000, '['), false},
                      DepthCase{"hundred_thousand", nested_arrays(100'000), false},
                      DepthCase{"wide_not_deep", "[" + nested_arrays(200) + std::string(20'000, ' ') + "]", true}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(JsonDepth, OtherFaultsKeepTheirOwnErrors) {
  EXPECT_EQ(parse_json("[1,").error(), "invalid JSON");
  EXPECT_EQ(parse_json(nested_arrays(10) + "]").error(), "invalid JSON");
  EXPECT_EQ(*parse_json(R"({"b":[1,2.5,"é"],"a":null})"), Json::parse(R"({"a":null,"b":[1,2.5,"é"]})"));
}

TEST(JsonWriter, WritesAValueOfAnyDepthWithoutRecursing) {
  Json deep = 0;
  // Each pass moves the previous value into a new one-element array, ending with 100,000 levels
  // around 0. Without the move every pass would copy the whole tree built so far.
  for (int i = 0; i < 100'000; ++i) deep = Json::array({std::move(deep)});
  JsonWriter w;
  w.begin_object().key("v").value(deep).end_object();
  EXPECT_EQ(w.text(), "{\"v\":" + nested_arrays(100'000) + "}");
}

TEST(JsonWriter, FreeJsonReadsAsNlohmannWritesIt) {
  // The value of u is 2^64 - 1, which would change if the writer passed it through a signed
  // integer or a double.
  Json value = Json::parse(R"({"z":[{},[],{"b":1,"a":-2}],"a":"é\n\u0001","f":1.5,"n":null,"t":true,"u":18446744073709551615})");
  // The byte C3 announces a two-byte character but "(" cannot continue it. The library's dump
  // throws on such text by default, hence the replace handler in the expected value.
  value["bad"] = std::string("\xC3(");
  JsonWriter w;
  w.begin_array().value(value).value(Json::object()).value(Json::array()).value(Json(7)).end_array();
  EXPECT_EQ(w.text(), "[" + value.dump(-1, ' ', false, Json::error_handler_t::replace) + ",{},[],7]");
}

}  // namespace
}  // namespace tg
