#pragma once
// The browser sign-in of a Spotify account: a one-shot listener on 127.0.0.1 (port 41821, else
// 41822) for the consent page's redirect, the consent page opened in the system browser, the
// redirect checked, and the code exchanged for tokens at the accounts service (the token
// requests' own client: bounded in time, no redirect followed). Nothing is stored here.
//
// The wait for the redirect blocks (on the runtime's pool for blocking jobs) until the callback
// comes, the time runs out or the program closes (the runtime's stop); other requests reaching
// the port are answered 404 and ignored, and a silent connection never holds the callback back.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/loopback_listener.hpp"
#include "spotify_api/web_api_records.hpp"

namespace tg {

class App;

inline constexpr std::string_view oauth_port_taken_text =
    "Impossible d’ouvrir le port local 41821. Ferme une ancienne tentative puis réessaie.";
inline constexpr std::string_view oauth_timeout_text = "Connexion Spotify annulée (délai dépassé).";
inline constexpr std::string_view oauth_closing_text = "Connexion Spotify annulée : Tunegrove se ferme.";

/// What a sign-in may use: the loopback ports in the order tried, and how long it waits for
/// the browser. One per application; tests shorten the wait or move the ports.
struct BrowserSignInSettings {
  std::vector<std::uint16_t> ports{41821, 41822};
  std::chrono::milliseconds callback_limit{std::chrono::seconds(180)};
};

BrowserSignInSettings& browser_sign_in_settings(App& app);

/// Waits for the callback on `listener` for at most `limit`, or until `stop` is requested,
/// answering it with the result page; the authorisation code, or the sign-in's error text.
Result<std::string> wait_for_oauth_callback(LoopbackListener& listener, std::string_view expected_state,
                                            std::chrono::milliseconds limit, std::stop_token stop = {});

/// A listener on the first of `ports` that can be bound; else the port text.
Result<LoopbackListener> bind_callback_listener(const std::vector<std::uint16_t>& ports);

/// Signs in through the system browser for `client_id` (trimmed and checked by the caller);
/// `has_refresh_token` skips Spotify's consent dialog for an account linked before. The code is
/// exchanged on the token requests' own client (bounded, no redirect followed).
Result<TokenResponse> authorize_with_browser(App& app, std::string_view client_id, bool has_refresh_token);

}  // namespace tg
