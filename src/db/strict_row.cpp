/*
 * Reads the current row of a SQLite statement without SQLite's silent type conversions. Each
 * reader checks the stored type first and answers an error text when it does not fit. The optional
 * readers let NULL through as an empty value and hand the rest to their strict counterparts, while
 * flag and unsigned_integer build on integer. The clock helper at the end is independent of rows.
 */
#include "db/strict_row.hpp"

#include <chrono>

namespace tg::collections {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

bool StrictRow::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// A text stored in column 6, saved_at, gives "Invalid column type Text at index: 6, name:
// saved_at". SQLite can return a null name when memory runs out, hence the fallback.
std::string StrictRow::wrong_type(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name != nullptr ? name : "");
}

Result<std::string> StrictRow::text(int column) const {
  // The type must be checked before the value is fetched, because sqlite3_column_text may convert
  // the value and the type is undefined after that.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(wrong_type(column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from SQLite rather than a terminator, so text with embedded NUL bytes is kept
  // whole. It is asked for after the text call, so it counts the bytes of the UTF-8 form.
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> StrictRow::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>{};
  auto value = text(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> StrictRow::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(wrong_type(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> StrictRow::optional_integer(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>{};
  auto value = integer(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

Result<double> StrictRow::real(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(wrong_type(column));
  return sqlite3_column_double(stmt_, column);
}

Result<std::optional<double>> StrictRow::optional_real(int column) const {
  if (is_null(column)) return std::optional<double>{};
  auto value = real(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<double>(*value);
}

// NULL is an error here, not false, because integer rejects it.
Result<bool> StrictRow::flag(int column) const {
  auto value = integer(column);
  if (!value) return fail(std::move(value.error()));
  return *value != 0;
}

Result<std::uint64_t> StrictRow::unsigned_integer(int column, std::uint64_t max) const {
  auto value = integer(column);
  if (!value) return fail(std::move(value.error()));
  // The sign is tested before the cast: -1 would turn into 18446744073709551615 and pass when max
  // is that large.
  if (*value < 0 || static_cast<std::uint64_t>(*value) > max)
    return fail("Integer " + std::to_string(*value) + " out of range at index " + std::to_string(column));
  return static_cast<std::uint64_t>(*value);
}

std::int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

}  // namespace tg::collections
