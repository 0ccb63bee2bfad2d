/*
 * Holds either a value or an error. A function returns a plain value or an unexpected, and the
 * converting constructors pick the side from that type. Callers test has_value() before reading a
 * side: the general form keeps both in one variant, while the void form keeps just an optional
 * error whose absence means success.
 */
#pragma once
// A stand-in for std::expected where the standard library has it but the compiler cannot use it:
// libstdc++ 12's <expected> needs conditionally trivial destructors (P0848), which clang 14 (the
// fuzzing compiler) lacks. Only what Result and fail() are used for; GCC builds never see it.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tg::compat {

// The wrapper marks a failure, not the type inside it, so a string error stays distinct from a
// string value.
template <class E>
class unexpected {
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class U>
inline constexpr bool is_unexpected = false;
template <class E>
inline constexpr bool is_unexpected<unexpected<E>> = true;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  expected()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  // Leaves out expected itself, which belongs to the copy and move constructors, and unexpected,
  // which a T with a very general constructor could otherwise take as a value.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> && !is_unexpected<std::remove_cvref_t<U>> &&
             std::is_constructible_v<T, U &&>)
  expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  expected(const unexpected<G>& u) : state_(std::in_place_index<1>, u.error()) {}
  template <class G>
  expected(unexpected<G>&& u) : state_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // Throws std::bad_variant_access when an error is held; error() does the same when a value is
  // held.
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }
  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(other));
  }
  // On a temporary the value is moved out, so a move-only T works here.
  template <class U>
  T value_or(U&& other) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
  }

 private:
  // Index 0 is the value and index 1 the error. Access goes by index because T and E may be the
  // same type.
  std::variant<T, E> state_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  expected() = default;
  template <class G>
  expected(const unexpected<G>& u) : error_(u.error()) {}
  template <class G>
  expected(unexpected<G>&& u) : error_(std::move(u).error()) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }
  void operator*() const {}
  void value() const {}
  // Requires has_value() to be false: dereferencing the empty optional is undefined, unlike the
  // throwing access of the general form.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace tg::compat
