#pragma once
// Folding stray Spotify profiles together at every start: several profiles of one local user made
// for the same client id, and the profile "legacy" of the single-profile era.

#include <string_view>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

/// Written at the end of every complete healing run; the run does not depend on it.
inline constexpr std::string_view profiles_healed_marker = "spotify_profiles_healed_v1";

/// Folds each set of one user's profiles sharing a client key (client id trimmed of spaces, ASCII
/// lower case) into its best member, then "legacy" into the best real profile. Each fold is
/// all or nothing; the `meta` key of the active profile follows a profile folded away. The
/// caller holds the database lock.
Result<void> heal_spotify_profiles(Connection& conn);

}  // namespace tg
