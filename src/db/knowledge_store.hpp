#pragma once
// The stored artist dictionary of one Spotify profile: a header row in `knowledge_meta` and one
// row per artist in `knowledge_artists`. Nothing here emits an event: the callers announce.

#include "db/connection.hpp"

#include <string>

#include "core/result.hpp"
#include "genre/knowledge.hpp"

namespace tg {


/// Replaces the profile's stored dictionary in one transaction; the caller holds the database lock.
Result<void> save_knowledge(Connection& conn, const std::string& profile_id, const Knowledge& knowledge);

/// The profile's stored dictionary; a missing or unreadable header reads as version 1 with no
/// likes, sync time or display name. Fails only when the artist rows cannot be read. The caller
/// holds the database lock.
Result<Knowledge> load_knowledge(Connection& conn, const std::string& profile_id);

/// save_knowledge under the database lock.
Result<void> write_profile_knowledge(DbState& db, const std::string& profile_id, const Knowledge& knowledge);

/// load_knowledge under the database lock.
Result<Knowledge> read_profile_knowledge(DbState& db, const std::string& profile_id);

}  // namespace tg
