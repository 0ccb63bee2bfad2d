#pragma once
// Checks shared by the record suites: a table of refused inputs with their texts, and the
// round trip of a record through its written object and through its array form.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/record.hpp"

namespace tg::test {

struct Refusal {
  const char* why;
  const char* json;
  const char* error;
};

/// Every input is refused by T's reader with exactly its text.
template <class T>
void expect_refusals(std::span<const Refusal> cases) {
  for (const auto& c : cases) {
    const auto read = read_json<T>(Json::parse(c.json));
    if (read) ADD_FAILURE() << c.why << ": read although it should be refused";
    else EXPECT_EQ(read.error(), c.error) << c.why;
  }
}

/// Reads `json` as T, failing the test with the reader's text when it is refused.
template <class T>
T read_ok(const std::string& json) {
  auto read = read_json<T>(Json::parse(json));
  EXPECT_TRUE(read) << json << ": " << read.error();
  return read ? std::move(*read) : T{};
}

/// The record's array form: the values of its written object in field order.
template <Record T>
Json array_form(const T& record) {
  const Json object = Json::parse(to_json_text(record));
  Json array = Json::array();
  std::apply([&](const auto&... f) { (array.push_back(object.at(std::string(f.key))), ...); },
             RecordFields<T>::fields);
  return array;
}

/// Written, then read back from the object and from the array form, the record is unchanged.
template <Record T>
void expect_round_trip(const T& record) {
  const std::string text = to_json_text(record);
  const auto from_object = read_json<T>(Json::parse(text));
  ASSERT_TRUE(from_object) << text << ": " << from_object.error();
  EXPECT_TRUE(*from_object == record) << text;
  const auto from_array = read_json<T>(array_form(record));
  ASSERT_TRUE(from_array) << array_form(record).dump() << ": " << from_array.error();
  EXPECT_TRUE(*from_array == record) << text;
}

}  // namespace tg::test
