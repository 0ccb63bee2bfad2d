/*
 * Finds a command by name and runs it, and words the refusals of a bad call. handle_call() goes
 * through dispatch_command() and find_command() to the row's invoke, which takes over the
 * responder; an unknown name is answered here instead.
 */
#include "lib/dispatch.hpp"

#include <vector>

namespace tg {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(message);
  return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

Json command_list(std::span<const Command> table) {
  Json list = Json::array();
  for (const auto& command : table) {
    Json keys = Json::array();
    for (const auto key : command.keys) keys.push_back(std::string(key));
    list.push_back({{"name", std::string(command.name)}, {"keys", std::move(keys)}});
  }
  return list;
}

namespace detail {

// Turns an exception from the command into a rejected reply, so the caller still gets its answer.
void answer_guarded(std::string_view name, const std::function<Reply()>& run, const Responder& respond) {
  Reply reply;
  try {
    reply = run();
  } catch (const std::exception& e) {
    reply = Reply::reject(std::string("command ") + std::string(name) + " failed: " + e.what());
  } catch (...) {
    reply = Reply::reject(std::string("command ") + std::string(name) + " failed");
  }
  // Outside the try block, so an exception thrown by `respond` is not taken for the command's and
  // answered a second time.
  respond(std::move(reply));
}

}  // namespace detail

namespace {

// Every command name is 11 to 29 bytes long: the program's table is indexed by length once,
// so a call costs a length check and a few comparisons, with no allocation or hashing.
constexpr std::size_t longest_name = 29;

// Slot n holds the rows whose names are n bytes long, slot 0 included. A row with a longer name is
// left out and would not be found, so longest_name must grow with the table.
struct LengthIndex {
  std::array<std::vector<const Command*>, longest_name + 1> by_length;
  explicit LengthIndex(std::span<const Command> table) {
    for (const auto& row : table)
      if (row.name.size() <= longest_name) by_length[row.name.size()].push_back(&row);
  }
};

const Command* find_command(std::span<const Command> table, std::string_view name) {
  const auto program = command_table();
  // Only the program's own table, recognised by address and size, uses the index, which is built
  // on the first such call. Other tables are scanned in order.
  if (table.data() == program.data() && table.size() == program.size()) {
    static const LengthIndex index(program);
    if (name.size() > longest_name) return nullptr;
    for (const Command* row : index.by_length[name.size()])
      if (row->name == name) return row;
    return nullptr;
  }
  for (const auto& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

bool dispatch_command(App& app, std::span<const Command> table, std::string_view name, Json args,
                      Responder respond) {
  const Command* row = find_command(table, name);
  // On false, `respond` has not been called and the caller still owes an answer.
  if (row == nullptr) return false;
  row->invoke(app, std::move(args), std::move(respond));
  return true;
}

void handle_call(App& app, std::string_view name, Json args, Responder respond) {
  // Copied first, because the original is moved away even when no row matches.
  auto copy = respond;
  if (!dispatch_command(app, command_table(), name, std::move(args), std::move(respond)))
    copy(Reply::reject(command_not_found(name)));
}

}  // namespace tg
