#pragma once
// The address of the Spotify consent page for the browser sign-in (authorisation code with
// PKCE, method S256, for a public client: no secret).

#include <cstdint>
#include <string>
#include <string_view>

namespace tg {

inline constexpr std::string_view spotify_oauth_scope = "user-library-read user-top-read user-follow-read user-read-private";

/// "http://127.0.0.1:{port}/callback".
std::string oauth_redirect_uri(std::uint16_t port);

struct AuthorizeRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string challenge;
  std::string state;
  bool show_dialog = true;
};

/// `accounts_base` + "/authorize" with the query keys client_id, response_type, redirect_uri,
/// scope, code_challenge_method, code_challenge, state, show_dialog in that order; the client id,
/// the redirect address and the scope percent-encoded (the others are URL-safe already).
std::string spotify_authorize_url(std::string_view accounts_base, const AuthorizeRequest& request);

}  // namespace tg
