/*
 * Works out how long to wait after a 429, whether the running command can still afford it, and how
 * failures are worded. A scope object publishes its budget through a thread-local pointer, and the
 * free functions charge or query whatever budget the calling thread has open, so requests need not
 * be handed one.
 */
#include "spotify_api/retry_rule.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"

namespace tg {

namespace {

thread_local SpotifyWaitBudget* open_budget = nullptr;

}  // namespace

bool SpotifyWaitBudget::take(std::uint64_t seconds) {
  // Comparing before subtracting keeps the unsigned remainder from wrapping. With 5 left, take(12)
  // fails, and a later take(1) fails too because the budget is marked spent.
  if (spent_ || seconds > left_) {
    spent_ = true;
    return false;
  }
  left_ -= seconds;
  return true;
}

ScopedSpotifyWaitBudget::ScopedSpotifyWaitBudget(std::uint64_t seconds) : budget_(seconds), outer_(open_budget) {
  // Publishes the address of a member, so the object must stay where it was built and end on the
  // same thread.
  open_budget = &budget_;
}

ScopedSpotifyWaitBudget::~ScopedSpotifyWaitBudget() { open_budget = outer_; }

bool take_spotify_wait(std::uint64_t seconds) { return open_budget == nullptr || open_budget->take(seconds); }

bool spotify_wait_budget_spent() { return open_budget != nullptr && open_budget->spent(); }

std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  for (const char ch : *value) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  std::string_view digits = *value;
  // from_chars accepts no plus sign, so one is removed first: "+7" gives 7, while "++7" and "7 "
  // give nothing.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;  // above 64 bits
  return seconds;
}

std::uint64_t retry_wait_secs(std::optional<std::string_view> retry_after, int attempt) {
  // Without a usable header, attempt 0 waits 1 s and attempt 4 waits 5 s; a header of "40" is cut
  // to 12, and "0" means no wait.
  const std::uint64_t wait = retry_after_seconds(retry_after).value_or(static_cast<std::uint64_t>(attempt) + 1);
  return std::min(wait, spotify_longest_wait_secs);
}

std::string spotify_api_error_text(std::uint16_t status, std::string_view body) {
  if (status == 403) return std::string(spotify_refused_text);
  if (trim_white_space(body).empty()) return "Spotify API : HTTP " + std::to_string(status);
  return "Spotify API : " + quoted_outside_text(body);
}

std::string request_not_sent_text(std::string_view url) {
  return "error sending request for url (" + std::string(url) + ")";
}

}  // namespace tg
