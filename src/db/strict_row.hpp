#pragma once
// Columns of the stored collections are read strictly: a stored value of another type than the
// field's is an error of the operation, with the text the page then sees.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/connection.hpp"

namespace tg::collections {

/// The text of a one-row query that found no row.
inline constexpr std::string_view no_rows_text = "Query returned no rows";

/// The current row of a statement, read column by column (0-based) with type checks.
class StrictRow {
 public:
  explicit StrictRow(const Statement& statement) : stmt_(statement.handle()) {}

  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  /// A real column; an integer value is taken as its float.
  Result<double> real(int column) const;
  Result<std::optional<double>> optional_real(int column) const;
  /// An integer read as a flag: any non-zero value is true.
  Result<bool> flag(int column) const;
  /// An integer that must lie in 0 … max.
  Result<std::uint64_t> unsigned_integer(int column, std::uint64_t max) const;

 private:
  bool is_null(int column) const;
  std::string wrong_type(int column) const;
  sqlite3_stmt* stmt_;
};

/// Steps `statement` through its rows, handing each to `visit` (which returns Result<void>);
/// the first failure of a step or of a visit ends it.
template <class Visit>
Result<void> for_each_row(Statement& statement, Visit&& visit) {
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    if (auto visited = visit(StrictRow(statement)); !visited) return visited;
  }
}

/// Runs a listing bound to one text and converts each row with `map_row`; the first row that
/// fails conversion fails the whole list.
template <class T, class Map>
Result<std::vector<T>> list_rows(Connection& conn, std::string_view sql, const std::string& key, Map map_row) {
  auto rows = conn.prepare(sql);
  if (!rows) return fail(std::move(rows.error()));
  if (auto bound = rows->bind(1, key); !bound) return fail(bound.error());
  std::vector<T> out;
  auto read = for_each_row(*rows, [&](const StrictRow& row) -> Result<void> {
    auto item = map_row(row);
    if (!item) return fail(std::move(item.error()));
    out.push_back(std::move(*item));
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

/// Runs a query that should give one row and reads it with `read`; the no-row text when it gives none.
template <class Read, class... A>
auto query_one(Connection& conn, std::string_view sql, Read read, const A&... params)
    -> decltype(read(std::declval<const StrictRow&>())) {
  auto statement = conn.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind_all(params...); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(no_rows_text));
  return read(StrictRow(*statement));
}

/// 1 or 0 for an `is_active` column.
inline std::int64_t flag_value(bool on) { return on ? 1 : 0; }

/// Now in whole milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t now_millis();

}  // namespace tg::collections
