#include "startup/heal_profiles.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/session_gate.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

namespace {

/// The single number of a one-row query (0 when it yields no row).
template <class... A>
Result<std::int64_t> query_number(Connection& conn, std::string_view sql, const A&... params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(params...); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  return *row ? stmt->int64(0) : 0;
}

Result<bool> holds_refresh_token(Connection& conn, std::string_view profile_id) {
  auto found = query_number(conn,
                            "SELECT COUNT(*) FROM spotify_profiles WHERE id = ?1 AND refresh_token IS NOT NULL "
                            "AND refresh_token <> ''",
                            profile_id);
  if (!found) return fail(std::move(found.error()));
  return *found > 0;
}

Result<std::int64_t> artist_row_count(Connection& conn, std::string_view profile_id) {
  return query_number(conn, "SELECT COUNT(*) FROM knowledge_artists WHERE profile_id = ?1", profile_id);
}

/// The source's dictionary header folded into the destination's: a missing destination header
/// takes the source's whole; an existing one keeps its version, takes the source's sync time and
/// display name where the source has them, and the larger like count.
Result<void> merge_knowledge_header(Connection& conn, std::string_view from, std::string_view into) {
  return conn.execute(
      "INSERT INTO knowledge_meta (profile_id, version, synced_at, display_name, liked_count) "
      "SELECT ?2, version, synced_at, display_name, liked_count FROM knowledge_meta WHERE profile_id = ?1 "
      "ON CONFLICT(profile_id) DO UPDATE SET "
      "synced_at = COALESCE(excluded.synced_at, knowledge_meta.synced_at), "
      "display_name = COALESCE(excluded.display_name, knowledge_meta.display_name), "
      "liked_count = MAX(knowledge_meta.liked_count, excluded.liked_count)",
      from, into);
}

/// Moves the artist rows (the destination has none) and merges the header.
Result<void> move_dictionary(Connection& conn, std::string_view from, std::string_view into) {
  if (auto moved = conn.execute("UPDATE knowledge_artists SET profile_id = ?2 WHERE profile_id = ?1", from, into);
      !moved)
    return moved;
  return merge_knowledge_header(conn, from, into);
}

Result<void> delete_profile_with_dictionary(Connection& conn, std::string_view profile_id) {
  for (std::string_view sql : {"DELETE FROM knowledge_artists WHERE profile_id = ?1",
                               "DELETE FROM knowledge_meta WHERE profile_id = ?1",
                               "DELETE FROM spotify_profiles WHERE id = ?1"}) {
    if (auto deleted = conn.execute(sql, profile_id); !deleted) return deleted;
  }
  return {};
}

/// The stored active profile follows a profile folded away, so that the next restore finds a
/// profile that exists instead of falling back to the best-ranked one.
Result<void> follow_active_profile(Connection& conn, std::string_view from, std::string_view into) {
  auto stored = meta_get(conn, active_profile_meta_key);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored || trim_white_space(**stored) != from) return {};
  return meta_set(conn, active_profile_meta_key, into);
}

/// Runs `work` inside its own savepoint: everything it did stays, or nothing of it does.
template <class F>
Result<void> all_or_nothing(Connection& conn, F&& work) {
  if (auto begun = conn.exec_batch("SAVEPOINT heal_fold"); !begun) return begun;
  Result<void> done = work();
  if (!done) (void)conn.exec_batch("ROLLBACK TO heal_fold");
  if (auto released = conn.exec_batch("RELEASE heal_fold"); !released) {
    // The outermost release is a commit; when it cannot happen, nothing of the fold may stay.
    (void)conn.exec_batch("ROLLBACK");
    return done ? released : done;
  }
  return done;
}

// ---------------------------------------------------------------- phase A: one user's duplicates

struct DuplicateGroup {
  std::string user_id;
  std::string client_key;
};

struct Member {
  std::string id;
  bool holds_refresh_token = false;
  std::int64_t liked_count = 0;
};

// Grouped by owner as well: folding one user's profile into another user's would hand the
// profile, its tokens and its dictionary to the wrong person.
Result<std::vector<DuplicateGroup>> read_duplicate_groups(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT user_id, lower(trim(client_id)) AS client_key FROM spotify_profiles "
      "WHERE id <> 'legacy' AND client_id IS NOT NULL AND trim(client_id) <> '' "
      "GROUP BY user_id, client_key HAVING COUNT(*) > 1");
  if (!stmt) return fail(std::move(stmt.error()));
  std::vector<DuplicateGroup> groups;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return groups;
    groups.push_back({stmt->text(0), stmt->text(1)});
  }
}

/// The group's profiles, best first: holding a refresh token, then most likes, then oldest.
Result<std::vector<Member>> read_members(Connection& conn, const DuplicateGroup& group) {
  auto stmt = conn.prepare(
      "SELECT id, (refresh_token IS NOT NULL AND refresh_token <> '') AS has_refresh, "
      "COALESCE(liked_count, 0) AS likes, COALESCE(created_at, 0) AS created FROM spotify_profiles "
      "WHERE id <> 'legacy' AND user_id = ?1 AND lower(trim(client_id)) = ?2 "
      "ORDER BY has_refresh DESC, likes DESC, created ASC");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(group.user_id, group.client_key); !bound) return fail(std::move(bound.error()));
  std::vector<Member> members;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return members;
    members.push_back({stmt->text(0), stmt->int64(1) != 0, stmt->int64(2)});
  }
}

Result<void> fold_duplicate(Connection& conn, const Member& keeper, const Member& loser) {
  if (loser.holds_refresh_token) {
    auto keeper_has = holds_refresh_token(conn, keeper.id);
    if (!keeper_has) return fail(std::move(keeper_has.error()));
    if (!*keeper_has) {
      if (auto copied = conn.execute(
              "UPDATE spotify_profiles AS k SET access_token = l.access_token, refresh_token = l.refresh_token, "
              "expires_at = l.expires_at, display_name = COALESCE(k.display_name, l.display_name), "
              "avatar_url = COALESCE(k.avatar_url, l.avatar_url) "
              "FROM spotify_profiles AS l WHERE k.id = ?1 AND l.id = ?2",
              keeper.id, loser.id);
          !copied)
        return copied;
    }
  }
  auto keeper_artists = artist_row_count(conn, keeper.id);
  if (!keeper_artists) return fail(std::move(keeper_artists.error()));
  if (*keeper_artists == 0) {
    if (auto moved = move_dictionary(conn, loser.id, keeper.id); !moved) return moved;
  }
  if (loser.liked_count > 0) {
    if (auto counted = conn.execute(
            "UPDATE spotify_profiles AS k SET "
            "liked_count = MAX(COALESCE(k.liked_count, 0), COALESCE(l.liked_count, 0)), "
            "artist_count = MAX(COALESCE(k.artist_count, 0), COALESCE(l.artist_count, 0)), "
            "group_count = MAX(COALESCE(k.group_count, 0), COALESCE(l.group_count, 0)), "
            "last_synced_at = COALESCE(k.last_synced_at, l.last_synced_at) "
            "FROM spotify_profiles AS l WHERE k.id = ?1 AND l.id = ?2",
            keeper.id, loser.id);
        !counted)
      return counted;
  }
  if (auto imports = conn.execute("UPDATE spotify_imports SET profile_id = ?1 WHERE profile_id = ?2", keeper.id,
                                  loser.id);
      !imports)
    return imports;
  if (auto deleted = delete_profile_with_dictionary(conn, loser.id); !deleted) return deleted;
  return follow_active_profile(conn, loser.id, keeper.id);
}

Result<void> heal_duplicates(Connection& conn) {
  auto groups = read_duplicate_groups(conn);
  if (!groups) return fail(std::move(groups.error()));
  for (const auto& group : *groups) {
    auto members = read_members(conn, group);
    if (!members) return fail(std::move(members.error()));
    if (members->empty()) continue;
    const Member& keeper = members->front();
    for (std::size_t i = 1; i < members->size(); ++i) {
      const Member& loser = (*members)[i];
      if (auto folded = all_or_nothing(conn, [&] { return fold_duplicate(conn, keeper, loser); }); !folded)
        diag("profile healing: " + loser.id + " kept apart from " + keeper.id + ": " + folded.error());
    }
    // One active profile per client id and owner; a "legacy" row of that client id is never active.
    best_effort(conn.execute("UPDATE spotify_profiles SET is_active = CASE WHEN id = ?1 THEN 1 ELSE 0 END "
                             "WHERE lower(trim(client_id)) = ?3 AND (user_id = ?2 OR id = 'legacy')",
                             keeper.id, group.user_id, group.client_key),
                "profile healing: active flag");
  }
  return {};
}

// ---------------------------------------------------------------- phase B: the single-profile era

Result<void> fold_legacy_into(Connection& conn, const std::string& target, bool legacy_token,
                              std::int64_t legacy_artists) {
  if (legacy_token) {
    auto target_has = holds_refresh_token(conn, target);
    if (!target_has) return fail(std::move(target_has.error()));
    if (!*target_has) {
      if (auto copied = conn.execute(
              "UPDATE spotify_profiles AS t SET access_token = l.access_token, refresh_token = l.refresh_token, "
              "expires_at = l.expires_at, "
              "client_id = CASE WHEN trim(t.client_id) <> '' THEN t.client_id ELSE l.client_id END, "
              "display_name = COALESCE(t.display_name, l.display_name), "
              "avatar_url = COALESCE(t.avatar_url, l.avatar_url) "
              "FROM spotify_profiles AS l WHERE t.id = ?1 AND l.id = 'legacy'",
              target);
          !copied)
        return copied;
    }
  }
  if (legacy_artists > 0) {
    auto target_artists = artist_row_count(conn, target);
    if (!target_artists) return fail(std::move(target_artists.error()));
    if (*target_artists == 0) {
      if (auto moved = move_dictionary(conn, legacy_profile_id, target); !moved) return moved;
    }
  }
  // Import snapshots that name "legacy" keep naming it.
  if (auto deleted = delete_profile_with_dictionary(conn, legacy_profile_id); !deleted) return deleted;
  return follow_active_profile(conn, legacy_profile_id, target);
}

/// The real profile that receives "legacy": the active one, else the most liked, else the last used.
std::optional<std::string> legacy_target(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT id FROM spotify_profiles WHERE id <> 'legacy' "
      "ORDER BY (is_active = 1) DESC, COALESCE(liked_count, 0) DESC, last_used_at DESC LIMIT 1");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->text(0);
}

void heal_legacy(Connection& conn) {
  const bool legacy_token = holds_refresh_token(conn, legacy_profile_id).value_or(false);
  const std::int64_t legacy_artists = artist_row_count(conn, legacy_profile_id).value_or(0);
  if (!legacy_token && legacy_artists == 0) return;
  // Without a real profile the legacy data waits for a later start.
  const auto target = legacy_target(conn);
  if (!target) return;
  if (auto folded =
          all_or_nothing(conn, [&] { return fold_legacy_into(conn, *target, legacy_token, legacy_artists); });
      !folded)
    diag("profile healing: legacy kept apart from " + *target + ": " + folded.error());
}

}  // namespace

Result<void> heal_spotify_profiles(Connection& conn) {
  if (auto marker = meta_get(conn, profiles_healed_marker); !marker) return fail(std::move(marker.error()));
  if (auto duplicates = heal_duplicates(conn); !duplicates) return duplicates;
  heal_legacy(conn);
  return meta_set(conn, profiles_healed_marker, "1");
}

}  // namespace tg
