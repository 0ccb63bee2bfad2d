#pragma once
// Command dispatch: one table of named commands, each with its run kind, its argument keys and
// its body. Argument decoders follow from the body's parameter types:
//   App&                        the application handle
//   any other non-const T&      shared state of type T (DbState, ...), from the registry
//   by value / const&           one JSON argument each, in the order of the keys given
// A body returns Result<T>, Result<void>, a plain T (never fails) or void.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "core/command_args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "host/answer_shape.hpp"

namespace tg {

/// The answer of a call: `json` is the value's JSON text when `ok`, else the rejection (a JSON string).
struct Reply {
  bool ok = false;
  std::string json;

  static Reply resolve(std::string json_text) { return {true, std::move(json_text)}; }
  static Reply reject(std::string_view error) { return {false, to_json_text(error)}; }
};

/// Settles the page's promise; called exactly once per matched call, from any thread.
using Responder = std::function<void(Reply)>;

enum class RunKind { sync, async };

struct Command {
  std::string_view name;
  RunKind run;
  /// The JSON argument keys, in decoding order.
  std::span<const std::string_view> keys;
  /// Decodes the arguments, runs the body (or starts its task) and answers through the responder.
  void (*invoke)(App& app, Json args, Responder respond);
  /// The answer's type and the field keys of the records it holds (see answer_shape.hpp).
  Json (*answer)();
};

/// The program's commands.
std::span<const Command> command_table();

/// A table's rows by name length, built once: a lookup costs a length check and a few
/// comparisons, with no allocation or hashing. Sized from the table's longest name.
class CommandIndex {
 public:
  explicit CommandIndex(std::span<const Command> table);
  /// The row named `name` byte for byte, or null.
  const Command* find(std::string_view name) const;

 private:
  std::vector<std::vector<const Command*>> by_length_;
};

/// Matches `name` byte for byte against `table`; false when no command bears it (then the call is
/// neither answered nor kept). Otherwise the call is answered exactly once, now or from its task.
bool dispatch_command(App& app, std::span<const Command> table, std::string_view name, Json args,
                      Responder respond);

/// dispatch_command over the program's table, answering "Command NAME not found" itself when
/// nothing matches: what every transport does.
void handle_call(App& app, std::string_view name, Json args, Responder respond);

/// The table as the page's wrappers see it: [{"name", "keys", "answer"}…] in table order.
Json command_list(std::span<const Command> table);

/// The shell's rejection text of an unknown command.
std::string command_not_found(std::string_view name);

namespace detail {

template <class F>
struct body_traits;
template <class R, class... A>
struct body_traits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};

template <class P>
constexpr bool is_received_v = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class R>
Reply reply_from(R&& value) {
  using V = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<V, Result<void>>) {
    if (!value) return Reply::reject(value.error());
    return Reply::resolve("null");
  } else if constexpr (requires { typename V::error_type; typename V::value_type; }) {
    if (!value) return Reply::reject(value.error());
    return Reply::resolve(to_json_text(*value));
  } else {
    return Reply::resolve(to_json_text(value));
  }
}

/// Holds one decoded parameter: a pointer for received state, a value for JSON arguments.
template <class P>
using slot_t = std::conditional_t<is_received_v<P>, std::remove_reference_t<P>*, std::remove_cvref_t<P>>;

template <class P>
std::string received_state_missing(std::string_view command) {
  return "state not managed for field `" + std::string(typeid(std::remove_reference_t<P>).name()) +
         "` on command `" + std::string(command) + "`. You must call `.manage()` before using this command";
}

template <auto Body, std::size_t KeyCount>
Reply run_body(App& app, std::string_view name, const std::array<std::string_view, KeyCount>& keys,
               const Json& args) {
  using traits = body_traits<decltype(Body)>;
  using params = typename traits::args;
  constexpr std::size_t n = std::tuple_size_v<params>;

  std::string error;
  std::size_t next_key = 0;
  auto decode_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using P = std::tuple_element_t<I, params>;
    slot_t<P> slot{};
    if (!error.empty()) return slot;
    if constexpr (is_received_v<P>) {
      using S = std::remove_reference_t<P>;
      if constexpr (std::is_same_v<S, App>) {
        slot = &app;
      } else {
        slot = app.state<S>();
        if (slot == nullptr) error = received_state_missing<P>(name);
      }
    } else {
      auto decoded = decode_arg<std::remove_cvref_t<P>>(args, keys[next_key++], name);
      if (decoded) slot = std::move(*decoded);
      else error = std::move(decoded.error());
    }
    return slot;
  };

  auto slots = [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Braced initialisation keeps the declared order of decoding.
    return std::tuple<slot_t<std::tuple_element_t<I, params>>...>{decode_one(std::integral_constant<std::size_t, I>{})...};
  }(std::make_index_sequence<n>{});
  if (!error.empty()) return Reply::reject(error);

  auto call = [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    [[maybe_unused]] auto pass = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) -> decltype(auto) {
      using P = std::tuple_element_t<J, params>;
      if constexpr (is_received_v<P>) return *std::get<J>(slots);
      else return std::move(std::get<J>(slots));
    };
    return Body(pass(std::integral_constant<std::size_t, I>{})...);
  };
  if constexpr (std::is_void_v<typename traits::result>) {
    call(std::make_index_sequence<n>{});
    return Reply::resolve("null");
  } else {
    return reply_from(call(std::make_index_sequence<n>{}));
  }
}

/// Runs `run` and answers; an exception escaping the body still answers the call, once.
void answer_guarded(std::string_view name, const std::function<Reply()>& run, const Responder& respond);

}  // namespace detail

/// A text usable as a template argument: command names and argument keys.
template <std::size_t N>
struct FixedText {
  char text[N]{};
  constexpr FixedText(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <FixedText... Keys>
inline constexpr std::array<std::string_view, sizeof...(Keys)> keys_of{Keys.view()...};

template <FixedText Name, auto Body, RunKind Run, FixedText... Keys>
void invoke_command(App& app, Json args, Responder respond) {
  if constexpr (Run == RunKind::sync) {
    answer_guarded(Name.view(), [&] { return run_body<Body>(app, Name.view(), keys_of<Keys...>, args); }, respond);
  } else {
    // The task owns the arguments and decodes them itself.
    app.runtime.spawn([&app, args = std::move(args), respond = std::move(respond)] {
      answer_guarded(Name.view(), [&] { return run_body<Body>(app, Name.view(), keys_of<Keys...>, args); }, respond);
    });
  }
}

template <auto Body>
Json answer_of() {
  return describe_answer<typename body_traits<decltype(Body)>::result>();
}

}  // namespace detail

/// A synchronous row of the command table: name, body, then the body's JSON keys in order.
template <FixedText Name, auto Body, FixedText... Keys>
constexpr Command sync_command() {
  return Command{Name.view(), RunKind::sync, detail::keys_of<Keys...>,
                 &detail::invoke_command<Name, Body, RunKind::sync, Keys...>, &detail::answer_of<Body>};
}

/// A long command: it runs as one task on the runtime and answers when the task ends.
template <FixedText Name, auto Body, FixedText... Keys>
constexpr Command async_command() {
  return Command{Name.view(), RunKind::async, detail::keys_of<Keys...>,
                 &detail::invoke_command<Name, Body, RunKind::async, Keys...>, &detail::answer_of<Body>};
}

}  // namespace tg
