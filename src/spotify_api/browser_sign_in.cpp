/*
 * Runs a sign-in from the local listener to the tokens. The port is bound first, because the
 * redirect address inside the consent URL depends on it; then the browser opens, the callback is
 * awaited and judged, and its code is exchanged. The same redirect address and the PKCE pair made
 * at the start serve both the consent URL and the exchange. Each step that fails ends the sign-in
 * with its error text.
 */
#include "spotify_api/browser_sign_in.hpp"

#include <exception>
#include <utility>

#include "app/app.hpp"
#include "core/text.hpp"
#include "net/loopback_listener.hpp"
#include "spotify_api/authorize_url.hpp"
#include "spotify_api/oauth_callback.hpp"
#include "spotify_api/pkce.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

// The settings are created with their defaults on first use; the reference lets a caller change
// them before a sign-in starts.
BrowserSignInSettings& browser_sign_in_settings(App& app) { return app.states.get_or_create<BrowserSignInSettings>(); }

namespace {

/// "Impossible d’ouvrir le navigateur : {error}. URL : {url}".
std::string browser_open_error(std::string_view error, std::string_view url) {
  return "Impossible d’ouvrir le navigateur : " + std::string(error) + ". URL : " + std::string(url);
}

}  // namespace

Result<std::string> wait_for_oauth_callback(LoopbackListener& listener, std::string_view expected_state,
                                            std::chrono::milliseconds limit, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole loop, so stray requests cannot prolong the wait. With a limit of
  // 180 s and a favicon request after 10 s, the next accept gets about 170 s.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return fail(std::string(oauth_timeout_text));
    auto accepted = listener.accept(left, stop, [](const RequestLine& line) {
      return is_oauth_callback(line.method, line.target);
    });
    if (!accepted) return fail(std::move(accepted.error()));
    // No request and no error means that the wait ended; the stop token tells a closing program
    // from a timeout.
    if (!*accepted) return fail(std::string(stop.stop_requested() ? oauth_closing_text : oauth_timeout_text));
    LoopbackRequest& request = **accepted;
    // The filter given to accept does not replace this check: a request that is not the callback
    // can still be handed over and needs its 404.
    if (!is_oauth_callback(request.method(), request.target())) {
      // A probe, a favicon or a stray page: not the browser coming back.
      (void)request.answer(404, "text/plain; charset=utf-8", "Not Found");
      continue;
    }
    // Judged before answering, since the verdict picks the page. A failed answer is ignored
    // because the code or the error is already known.
    OAuthCallbackOutcome outcome = judge_oauth_callback(parse_callback_query(request.target()), expected_state);
    (void)request.answer(200, "text/html; charset=utf-8", oauth_result_page(outcome.success_page));
    return std::move(outcome.code);
  }
}

// The reason a single port failed is dropped; when none opens, or the list is empty, the shared
// port text is returned.
Result<LoopbackListener> bind_callback_listener(const std::vector<std::uint16_t>& ports) {
  for (const std::uint16_t port : ports)
    if (auto listener = LoopbackListener::open(port)) return listener;
  return fail(std::string(oauth_port_taken_text));
}

namespace {

Result<TokenResponse> exchange_code(App& app, const std::string& client_id, const std::string& code,
                                    const std::string& redirect_uri, const std::string& verifier) {
  // OAuth requires the redirect address to equal the one sent to the consent page, and the
  // verifier to match the challenge sent there.
  const Response answer = send_token_request(app, {{"client_id", client_id},
                                                            {"grant_type", "authorization_code"},
                                                            {"code", code},
                                                            {"redirect_uri", redirect_uri},
                                                            {"code_verifier", verifier}});
  if (answer.error) return fail(request_not_sent_text(spotify_token_url(app)));
  if (answer.status < 200 || answer.status > 299)
    return fail("Échange du token Spotify impossible. " + quoted_outside_text(answer.body));
  auto token = decode_spotify_answer<TokenResponse>(answer.body);
  if (!token) return fail(std::string(decode_body_error_text));
  return std::move(*token);
}

}  // namespace

Result<TokenResponse> authorize_with_browser(App& app, std::string_view client_id, bool has_refresh_token) {
  // A copy, so later changes to the settings do not affect a sign-in already running.
  const BrowserSignInSettings settings = browser_sign_in_settings(app);
  // Listening starts before the browser opens, so even an immediate redirect finds the port bound.
  auto listener = bind_callback_listener(settings.ports);
  if (!listener) return fail(std::move(listener.error()));
  const std::string redirect_uri = oauth_redirect_uri(listener->port());

  auto pkce = make_pkce_pair();
  if (!pkce) return fail(std::move(pkce.error()));
  auto state = random_base64url(16);
  if (!state) return fail(std::move(state.error()));

  const std::string url =
      spotify_authorize_url(spotify_services(app).accounts,
                            {std::string(client_id), redirect_uri, pkce->challenge, *state, !has_refresh_token});
  if (auto opened = app.shell().open_url_checked(url); !opened) return fail(browser_open_error(opened.error(), url));

  Result<std::string> code = fail(std::string(oauth_timeout_text));
  try {
    // The job takes over the listener and the state. It is mutable because the wait needs a
    // listener it can modify; the port was read before this move.
    code = app.runtime.block_on(
        [listener = std::move(*listener), state = std::move(*state), limit = settings.callback_limit,
         stop = app.runtime.stop_token()]() mutable { return wait_for_oauth_callback(listener, state, limit, stop); });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!code) return fail(std::move(code.error()));
  return exchange_code(app, std::string(client_id), *code, redirect_uri, pkce->verifier);
}

}  // namespace tg
