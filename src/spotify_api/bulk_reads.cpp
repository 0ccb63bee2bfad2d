/*
 * Keeps many GETs going on one runner and applies the retry rule to each answer. get() records a
 * Call under the caller's tag and sends it; wait() then resends, holds or hands back each finished
 * request. A Call stays in calls_ until its read is handed back, so pending() also counts delayed
 * retries and held reads.
 */
#include "spotify_api/bulk_reads.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "net/http_client.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

Result<SpotifyBulkReads> SpotifyBulkReads::open(App& app, std::string access_token, std::size_t max_in_flight) {
  auto runner = RequestRunner::build(spotify_api_client_settings(), max_in_flight);
  if (!runner) return fail(std::move(runner.error()));
  const SpotifyServices& services = spotify_services(app);
  return SpotifyBulkReads(std::move(*runner), services.api, std::move(access_token), services.retry_second);
}

SpotifyBulkReads::SpotifyBulkReads(RequestRunner runner, std::string api_base, std::string access_token,
                                   std::chrono::milliseconds second)
    : runner_(std::move(runner)), api_base_(std::move(api_base)), access_token_(std::move(access_token)), second_(second) {}

void SpotifyBulkReads::get(std::uint64_t tag, std::string_view path_and_query) {
  // The tag must not belong to a pending read, or that read's Call is overwritten. The URL is kept
  // here for later retries.
  const Call& call = calls_[tag] = Call{api_base_ + std::string(path_and_query), 0};
  send(tag, call, {});
}

void SpotifyBulkReads::send(std::uint64_t tag, const Call& call, std::chrono::milliseconds delay) {
  Request request = Request::get(call.url);
  request.bearer(access_token_);
  runner_.start(tag, std::move(request), delay);
}

void SpotifyBulkReads::release_due(std::vector<BulkRead>& ended) {
  const auto now = Clock::now();
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    calls_.erase(it->read.tag);
    ended.push_back(std::move(it->read));
    it = held_.erase(it);
  }
}

std::vector<BulkRead> SpotifyBulkReads::wait() {
  std::vector<BulkRead> ended;
  while (ended.empty() && !calls_.empty()) {
    release_due(ended);
    if (!ended.empty()) break;
    if (runner_.in_flight() == 0) {
      if (held_.empty()) break;
      // Only held reads are left: sleep until the first is due.
      const auto first = std::min_element(held_.begin(), held_.end(),
                                          [](const Held& a, const Held& b) { return a.due < b.due; });
      std::this_thread::sleep_until(first->due);
      continue;
    }
    for (FinishedRequest& finished : runner_.wait_finished()) {
      auto it = calls_.find(finished.tag);
      if (it == calls_.end()) continue;
      Call& call = it->second;
      // The status counts only when the request itself did not fail.
      const bool expired = !finished.response.error && finished.response.status == 401;
      WebApiStep step = spotify_api_step(finished.response, call.url, call.attempt);
      // The rule counts in seconds and second_ sets how long one lasts: 3 seconds with a second_
      // of 10 ms wait 30 ms, yet the budget is still charged 3.
      const auto wait = second_ * static_cast<std::int64_t>(step.wait_secs);
      // Paid before the retry or the hold. If the budget refuses, the read ends with the budget
      // text even where the rule allowed a retry.
      if (step.wait_secs > 0 && !take_spotify_wait(step.wait_secs)) {
        calls_.erase(it);
        ended.push_back({finished.tag, fail(std::string(spotify_wait_budget_spent_text)), expired});
        continue;
      }
      if (step.retry) {
        ++call.attempt;
        send(finished.tag, call, wait);
        continue;
      }
      BulkRead read{finished.tag, std::move(step.outcome), expired};
      // A final outcome can still carry a wait. Its Call stays registered, so the callers keep
      // waiting until release_due hands it back.
      if (step.wait_secs > 0) {
        held_.push_back({std::move(read), Clock::now() + wait});
      } else {
        calls_.erase(it);
        ended.push_back(std::move(read));
      }
    }
  }
  return ended;
}

}  // namespace tg
