/*
 * Waits on a loopback port for the browser to return from sign-in and turns its request into a
 * code or an error text. A listener bound by bind_callback_listener is handed to
 * wait_for_oauth_callback, which answers requests on it until one is the callback or time runs
 * out.
 */
#include "spotify/browser_sign_in.hpp"

#include <utility>

#include "app/app.hpp"
#include "net/loopback_listener.hpp"
#include "spotify/oauth_callback.hpp"

namespace tg {

BrowserSignInSettings& browser_sign_in_settings(App& app) { return app.states.get_or_create<BrowserSignInSettings>(); }

std::string browser_open_error(std::string_view error, std::string_view url) {
  return "Impossible d’ouvrir le navigateur : " + std::string(error) + ". URL : " + std::string(url);
}

Result<std::string> wait_for_oauth_callback(LoopbackListener& listener, std::string_view expected_state,
                                            std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole wait, so stray requests cannot restart the limit: with 60 s and
  // a probe at 20 s, the next accept gets 40 s.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return fail(std::string(oauth_timeout_text));
    auto accepted = listener.accept(left);
    if (!accepted) return fail(std::move(accepted.error()));
    if (!*accepted) return fail(std::string(oauth_timeout_text));
    LoopbackRequest& request = **accepted;
    if (!is_oauth_callback(request.method(), request.target())) {
      // A probe, a favicon or a stray page: not the browser coming back.
      (void)request.answer(404, "text/plain; charset=utf-8", "Not Found");
      continue;
    }
    // The page is answered before returning, so the browser is also told when the outcome is a
    // failure.
    OAuthCallbackOutcome outcome = judge_oauth_callback(parse_callback_query(request.target()), expected_state);
    (void)request.answer(200, "text/html; charset=utf-8", oauth_result_page(outcome.success_page));
    return std::move(outcome.code);
  }
}

Result<LoopbackListener> bind_callback_listener(const std::vector<std::uint16_t>& ports) {
  // The first port that opens wins; an empty list fails like a list of taken ports.
  for (const std::uint16_t port : ports)
    if (auto listener = LoopbackListener::open(port)) return listener;
  return fail(std::string(oauth_port_taken_text));
}

}  // namespace tg
