/*
 * Runs many HTTP requests on one libcurl multi handle from the caller's thread. A started request
 * enters a waiting queue, moves to the running map once it is due and there is room, and leaves as
 * a finished answer; one that fails during setup goes to a ready list instead. Starting a request
 * only queues it or adds it to the multi handle: transfers advance inside wait_finished, so the
 * caller has to keep calling that until nothing is in flight.
 */
#include "net/request_runner.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "net/transfer.hpp"

namespace tg {

namespace {

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

using Clock = std::chrono::steady_clock;

struct Waiting {
  std::uint64_t tag = 0;
  Request request;
  Clock::time_point due;
};

Response failed(std::string text) {
  Response response;
  response.error = std::move(text);
  return response;
}

}  // namespace

struct RequestRunner::State {
  ClientSettings settings;
  std::size_t max_in_flight = 1;
  MultiHandle multi;
  std::optional<std::string> http_proxy = upper_case_http_proxy();
  // Keyed by easy handle because that is what a libcurl completion message carries. The unique_ptr
  // keeps each Transfer at a fixed address while libcurl writes into its buffers.
  std::map<CURL*, std::pair<std::uint64_t, std::unique_ptr<net_detail::Transfer>>> running;
  std::deque<Waiting> waiting;           // in the order started; a delayed one waits for its time too
  std::vector<FinishedRequest> ready;    // finished without ever reaching the network
  std::vector<net_detail::EasyHandle> spare;  // handles of finished transfers, for reuse

  void launch(Waiting next) {
    auto transfer = std::make_unique<net_detail::Transfer>();
    if (!spare.empty()) {
      transfer->easy = std::move(spare.back());
      spare.pop_back();
    } else {
      transfer->easy.reset(curl_easy_init());
    }
    if (!transfer->easy) {
      ready.push_back({next.tag, failed("impossible de préparer la requête")});
      return;
    }
    transfer->request = std::move(next.request);
    if (!net_detail::prepare(*transfer, settings, http_proxy)) {
      ready.push_back({next.tag, failed("impossible de préparer la requête")});
      return;
    }
    CURL* easy = transfer->easy.get();
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
      ready.push_back({next.tag, failed("impossible de lancer la requête")});
      return;
    }
    running.emplace(easy, std::make_pair(next.tag, std::move(transfer)));
  }

  // Starts every due request there is room for, in order; answers the time until the first
  // waiting one is due (none when nothing waits or there is no room).
  std::optional<Clock::duration> launch_due() {
    const auto now = Clock::now();
    std::optional<Clock::duration> until_next;
    // A delayed request is passed over, not waited for: with room for two and A due in 500 ms, B
    // and C start now and A stays queued. A launch that fails takes no room, so the loop goes on
    // to the next.
    for (auto it = waiting.begin(); it != waiting.end() && running.size() < max_in_flight;) {
      if (it->due <= now) {
        Waiting next = std::move(*it);
        it = waiting.erase(it);
        launch(std::move(next));
      } else {
        const auto left = it->due - now;
        if (!until_next || left < *until_next) until_next = left;
        ++it;
      }
    }
    return until_next;
  }

  FinishedRequest finish(CURL* easy, CURLcode code) {
    auto it = running.find(easy);
    // The transfer is taken out before the erase, which would otherwise destroy the buffers still
    // needed to build the answer.
    auto [tag, transfer] = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi.get(), easy);
    FinishedRequest done{tag, net_detail::finish(*transfer, code)};
    // The transfer's buffers die on return, so the options that refer to them are cleared before
    // the handle is kept for reuse.
    curl_easy_reset(easy);
    spare.push_back(std::move(transfer->easy));
    return done;
  }
};

RequestRunner::RequestRunner(std::unique_ptr<State> state) : state_(std::move(state)) {}
RequestRunner::RequestRunner(RequestRunner&&) noexcept = default;
RequestRunner& RequestRunner::operator=(RequestRunner&&) noexcept = default;

RequestRunner::~RequestRunner() {
  // A moved-from runner has no state left to release.
  if (!state_) return;
  // Transfers leave the multi handle before either is cleaned up.
  for (auto& [easy, entry] : state_->running) curl_multi_remove_handle(state_->multi.get(), easy);
  state_->running.clear();
  state_->spare.clear();
}

Result<RequestRunner> RequestRunner::build(ClientSettings settings, std::size_t max_in_flight) {
  net_detail::ensure_curl_initialised();
  MultiHandle multi(curl_multi_init());
  if (!multi) return fail("impossible de créer le client HTTP");
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(settings.idle_per_host * settings.hosts));
  auto state = std::make_unique<State>();
  state->settings = std::move(settings);
  // With a limit of 0 nothing would ever launch, and wait_finished would loop forever on a waiting
  // request.
  state->max_in_flight = std::max<std::size_t>(max_in_flight, 1);
  state->multi = std::move(multi);
  return RequestRunner(std::move(state));
}

void RequestRunner::start(std::uint64_t tag, Request request, std::chrono::milliseconds delay) {
  state_->waiting.push_back({tag, std::move(request), Clock::now() + delay});
  state_->launch_due();
}

std::size_t RequestRunner::in_flight() const {
  // Setup failures count too, until wait_finished hands them back.
  return state_->running.size() + state_->waiting.size() + state_->ready.size();
}

std::vector<FinishedRequest> RequestRunner::wait_finished() {
  std::vector<FinishedRequest> finished;
  for (;;) {
    const auto until_next = state_->launch_due();
    finished.insert(finished.end(), std::make_move_iterator(state_->ready.begin()),
                    std::make_move_iterator(state_->ready.end()));
    state_->ready.clear();
    // An empty list is returned only when nothing runs or waits; a request that is merely delayed
    // keeps the loop going.
    if (!finished.empty() || (state_->running.empty() && state_->waiting.empty())) return finished;

    int still_running = 0;
    curl_multi_perform(state_->multi.get(), &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(state_->multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE)
        finished.push_back(state_->finish(message->easy_handle, message->data.result));
    }
    if (!finished.empty()) {
      // A setup failure here lands in the ready list and comes back with the next call.
      state_->launch_due();  // the freed room goes to the next waiting request at once
      return finished;
    }
    auto wait = std::chrono::milliseconds(1000);
    // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the request
    // is due. With 2500 ms left, the 1000 ms cap applies and the loop comes round again.
    if (until_next)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*until_next));
    curl_multi_poll(state_->multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace tg
