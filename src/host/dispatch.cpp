/*
 * Finds a command by name, runs it and sees that its outcome reaches the responder. handle_call
 * passes the program's table to dispatch_command, which looks up the row and hands the arguments
 * and responder to the row's invoke function. That function, for sync and async rows alike, ends
 * in answer_guarded, which turns exceptions into rejections. An unknown name is answered by
 * handle_call itself.
 */
#include "host/dispatch.hpp"

#include "core/diag.hpp"

#include <algorithm>
#include <vector>

namespace tg {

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
    list.push_back({{"name", std::string(command.name)}, {"keys", std::move(keys)}, {"answer", command.answer()}});
  }
  return list;
}

// Slots run from 0 to the longest name, hence the extra one: a longest name of 29 characters gives
// 30 slots. The index stores pointers to the rows, so the table must outlive it.
CommandIndex::CommandIndex(std::span<const Command> table) {
  std::size_t longest = 0;
  for (const auto& row : table) longest = std::max(longest, row.name.size());
  by_length_.resize(longest + 1);
  for (const auto& row : table) by_length_[row.name.size()].push_back(&row);
}

const Command* CommandIndex::find(std::string_view name) const {
  // A name longer than every row's has no slot, so this check must come before the indexing below.
  if (name.size() >= by_length_.size()) return nullptr;
  for (const Command* row : by_length_[name.size()])
    if (row->name == name) return row;
  return nullptr;
}

namespace detail {

constexpr std::string_view unexpected_failure_text = "Une erreur inattendue a interrompu l’opération ; réessaie, et si elle revient, le journal du programme en dit plus.";

// The responder is called outside the try block, so an exception it throws is not caught here and
// cannot cause a second answer.
void answer_guarded(std::string_view name, const std::function<Reply()>& run, const Responder& respond) {
  Reply reply;
  try {
    reply = run();
  } catch (const std::exception& e) {
    // The person reads one sentence; what went wrong, and where, goes to the log.
    diag("command " + std::string(name) + " failed: " + e.what());
    reply = Reply::reject(std::string(unexpected_failure_text));
  } catch (...) {
    diag("command " + std::string(name) + " failed");
    reply = Reply::reject(std::string(unexpected_failure_text));
  }
  respond(std::move(reply));
}

}  // namespace detail

namespace {

const Command* find_command(std::span<const Command> table, std::string_view name) {
  const auto program = command_table();
  if (table.data() == program.data() && table.size() == program.size()) {
    // Built on the first lookup and shared from then on; the language makes this initialisation
    // happen once even when threads race to it. Other tables are searched row by row, since the
    // index describes this one only.
    static const CommandIndex index(program);
    return index.find(name);
  }
  for (const auto& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

bool dispatch_command(App& app, std::span<const Command> table, std::string_view name, Json args,
                      Responder respond) {
  const Command* row = find_command(table, name);
  if (row == nullptr) return false;
  row->invoke(app, std::move(args), std::move(respond));
  return true;
}

void handle_call(App& app, std::string_view name, Json args, Responder respond) {
  // The original is moved into dispatch_command and is gone even when no row matches, so the
  // rejection needs its own copy.
  auto copy = respond;
  if (!dispatch_command(app, command_table(), name, std::move(args), std::move(respond)))
    copy(Reply::reject(command_not_found(name)));
}

}  // namespace tg
