#pragma once
// The browser's redirect back from the Spotify consent page: which request is the callback,
// what its query carries, what the sign-in makes of it and the French page the browser shows.
//
// Only a GET of "/callback" whose query carries "code" or "error" is the callback; anything
// else reaching the port (a port probe, a favicon request, a silent connection) is answered
// with 404 or closed and the wait goes on.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

inline constexpr std::string_view oauth_callback_path = "/callback";
inline constexpr std::string_view spotify_missing_code_text = "Spotify n’a pas renvoyé de code.";
inline constexpr std::string_view oauth_state_invalid_text = "État OAuth invalide.";

/// The recognised members of the callback's query, each decoded; a later occurrence of a key
/// replaces an earlier one. A value whose decoded bytes are not UTF-8 is empty.
struct OAuthCallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

/// The query of a request target (its bytes read as UTF-8, invalid sequences replaced): the text between its first "?" and the next "?" (or the end)
/// split on "&", each piece split once at "="; values percent-decoded ("+" stays "+", a "%" not
/// followed by two hexadecimal digits stays).
OAuthCallbackQuery parse_callback_query(std::string_view target);

/// Whether a request is the sign-in's callback: GET, path "/callback", a "code" or an "error".
bool is_oauth_callback(std::string_view method, std::string_view target);

/// What a callback gives: the code or the sign-in's error, and which page the browser gets.
struct OAuthCallbackOutcome {
  Result<std::string> code;
  bool success_page = false;
};

/// Checked in this order: an error from Spotify, then the state, then the code (an empty code
/// counts as none). The success page only for a usable code with the expected state.
OAuthCallbackOutcome judge_oauth_callback(const OAuthCallbackQuery& query, std::string_view expected_state);

/// The one-page French HTML document answered to the callback.
std::string oauth_result_page(bool success);

/// "Spotify n’a pas renvoyé de code.".
std::string spotify_missing_code_error();

}  // namespace tg
