#pragma once
// The request rule of every Web API read: five attempts, a retry only after 429 with a capped
// wait (the wait also follows the fifth 429), fixed texts for an expired session, exhausted
// retries and a refusal. Kept apart from the transport so that the single reads and the bulk
// reads (many requests in flight) apply the one rule.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tg {

inline constexpr int spotify_api_attempts = 5;
inline constexpr std::uint64_t spotify_longest_wait_secs = 12;

inline constexpr std::string_view spotify_too_many_requests_text =
    "Spotify API : trop de requêtes (429), réessaie dans une minute.";
inline constexpr std::string_view spotify_refused_text =
    "Spotify refuse l’accès à tes likes (403). Dans le dashboard de l’app : User Management → ajoute ton compte. "
    "Le propriétaire de l’app doit être Premium (règle 2026). Puis Déconnecter et reconnecter dans Tunegrove.";

/// The answer of a long command whose waits after 429 went past its budget.
inline constexpr std::string_view spotify_wait_budget_spent_text =
    "Spotify refuse trop longtemps nos requêtes (429) : l’opération s’arrête et tes données restent telles "
    "quelles, réessaie dans quelques minutes.";

/// The waiting one long command may spend after 429, across all its requests and steps, in
/// seconds of the rule. Each request alone waits at most 60 s; without a common budget a command
/// of thousands of requests could wait for hours.
class SpotifyWaitBudget {
 public:
  explicit SpotifyWaitBudget(std::uint64_t seconds) : left_(seconds) {}
  /// Takes `seconds` from what is left; false, taking nothing and spending the budget for good,
  /// when that is more than is left.
  bool take(std::uint64_t seconds);
  bool spent() const { return spent_; }

 private:
  std::uint64_t left_;
  bool spent_ = false;
};

/// Opens `budget` for the requests of the calling thread until the scope ends (a command's task
/// owns its thread; scopes do not nest).
class ScopedSpotifyWaitBudget {
 public:
  explicit ScopedSpotifyWaitBudget(std::uint64_t seconds);
  ~ScopedSpotifyWaitBudget();
  ScopedSpotifyWaitBudget(const ScopedSpotifyWaitBudget&) = delete;
  ScopedSpotifyWaitBudget& operator=(const ScopedSpotifyWaitBudget&) = delete;

 private:
  SpotifyWaitBudget budget_;
  SpotifyWaitBudget* outer_;
};

/// Takes a wait after 429 from the calling thread's budget; true when there is none open.
bool take_spotify_wait(std::uint64_t seconds);

/// The calling thread's budget is spent: its command must stop sending and store nothing more.
bool spotify_wait_budget_spent();

/// The seconds a "retry-after" value gives: only a non-empty value of visible ASCII (or tab)
/// that is, whole, an unsigned decimal fitting 64 bits with at most one leading "+".
std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value);

/// The wait after a 429 on attempt `attempt` (0 to 4): the header's seconds, else attempt + 1,
/// never more than 12.
std::uint64_t retry_wait_secs(std::optional<std::string_view> retry_after, int attempt);

/// The error of a failed status other than 429 and 401: the fixed refusal for 403, else
/// "Spotify API : " and the body as an error may quote it (core/text.hpp: cut, credentials
/// masked), or "Spotify API : HTTP N" when the body is blank.
std::string spotify_api_error_text(std::uint16_t status, std::string_view body);

/// "error sending request for url (URL)": no answer came (connection, TLS, proxy, time limit).
std::string request_not_sent_text(std::string_view url);

}  // namespace tg
