/*
 * Builds the local address the browser returns to and the consent page address that carries it.
 */
#include "spotify_api/authorize_url.hpp"

#include "net/http_client.hpp"

namespace tg {

std::string oauth_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string spotify_authorize_url(std::string_view accounts_base, const AuthorizeRequest& request) {
  std::string url(accounts_base);
  url += "/authorize?client_id=" + percent_encode(request.client_id);
  url += "&response_type=code";
  // The redirect address contains ":" and "/", so it is encoded to travel as one query value.
  url += "&redirect_uri=" + percent_encode(request.redirect_uri);
  url += "&scope=" + percent_encode(spotify_oauth_scope);
  url += "&code_challenge_method=S256";
  url += "&code_challenge=" + request.challenge;
  url += "&state=" + request.state;
  url += request.show_dialog ? "&show_dialog=true" : "&show_dialog=false";
  return url;
}

}  // namespace tg
