// The session guard (1,800 s unlock on a monotonic clock, its checks and texts) and the active
// Spotify profile id (sanitising, its copy in meta, restoring it, the legacy file moves).

#include "session_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/mod.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One text for several states: never unlocked, expired, poisoned or no gate at all. The next text
// appears only while another user's unlock is still running.
constexpr const char* locked = "Profil verrouillé — saisis le PIN / mot de passe.";
constexpr const char* other_unlocked = "Profil verrouillé — déverrouille d’abord ce compte.";

/// A TestApp whose gate runs on a clock the test moves by hand.
struct GuardedApp {
  GuardedApp() {
    // Puts a gate on the hand-moved clock into the app's states. The clock captures this object's
    // address, so a GuardedApp must stay where it was built and not be copied or moved.
    app.app->states.manage(std::make_shared<SessionGate>([this] { return now; }));
  }
  // Turns success and failure into one string, so a single comparison checks both and a failing
  // test prints the actual text.
  std::string unlocked_check(std::string_view user) {
    auto checked = require_unlocked_profile(*app.app, user);
    return checked ? "ok" : checked.error();
  }
  void sql(const std::string& statement) {
    auto done = with_db(db(), [&](Connection& conn) { return conn.exec_batch(statement); });
    // A failed ASSERT leaves only this function, not the test that called it, so the test goes on
    // after a bad statement.
    ASSERT_TRUE(done) << done.error();
  }
  DbState& db() { return *app.app->state<DbState>(); }
  SessionGate::Clock::time_point start{std::chrono::hours(1000)};
  // Initialised from start, so it must be declared after it. Both stand before app, so they are
  // ready before the app is built and outlive it.
  SessionGate::Clock::time_point now = start;
  test::TestApp app;
};

TEST(SessionGate, UnlockHoldsJustUnder1800Seconds) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  g.now = g.start + 1799s;
  EXPECT_EQ(g.unlocked_check("u_a"), "ok");
  // The limit itself is already too late: 1799 seconds pass and 1800 do not.
  g.now = g.start + 1800s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  // The expired entry was cleared: going back in time does not bring it back.
  g.now = g.start + 1s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
}

TEST(SessionGate, ChecksNeverExtendTheUnlock) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  // If a check renewed the unlock, the one at 1799 seconds would carry it to 3599, and the refusal
  // expected at 1801 would not come.
  for (auto at : {1s, 900s, 1799s}) {
    g.now = g.start + at;
    EXPECT_EQ(g.unlocked_check("u_a"), "ok");
  }
  g.now = g.start + 1801s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
}

TEST(SessionGate, UnlockingAnotherUserLocksOutTheFirst) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  // The gate holds one user at a time, so this second unlock replaces the first instead of
  // standing beside it.
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_b"));
  EXPECT_EQ(g.unlocked_check("u_a"), other_unlocked);
  EXPECT_EQ(g.unlocked_check("u_b"), "ok");
  // An expired entry is refused with the first text whichever user it names.
  g.now = g.start + 1800s;
  // Expiry is tested before the user is compared. Asking for u_a, who is not the one unlocked, is
  // what shows that order.
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  lock_session_gate(*g.app.app);
  g.now = g.start;
  EXPECT_EQ(g.unlocked_check("u_b"), locked);
}

TEST(SessionGate, EmptyMissingAndPoisonedGates) {
  GuardedApp g;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);

  auto& gate = *g.app.app->state<SessionGate>();
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  // An exception thrown while the gate is held poisons it for good. The unlock just before
  // matters: without it, the refusal that follows could come from an empty gate.
  EXPECT_THROW((void)gate.hold([]() -> int { throw std::runtime_error("fault"); }), std::runtime_error);
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  EXPECT_EQ(unlock_session_gate(*g.app.app, "u_a").error(), "Session verrouillée.");
  lock_session_gate(*g.app.app);  // nothing happens, nothing reported

  test::TestApp bare(false);
  // With no gate in the app, the check gives the usual locked text, while unlocking names the real
  // cause and locking returns quietly.
  EXPECT_EQ(require_unlocked_profile(*bare.app, "u_a").error(), locked);
  EXPECT_EQ(unlock_session_gate(*bare.app, "u_a").error(), "Session gate indisponible.");
  lock_session_gate(*bare.app);
}

TEST(SessionRow, RequireSessionUserReadsTheRowOnly) {
  GuardedApp g;
  auto check = [&](std::string_view user) {
    auto checked = require_session_user(g.db(), user);
    return checked ? std::string("ok") : checked.error();
  };
  // An open gate is no session.
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  EXPECT_EQ(check("u_a"), "Aucune session active.");
  // A row whose user is NULL counts as no session, with the same answer as a missing row.
  g.sql("INSERT INTO session (id, user_id) VALUES (1, NULL)");
  EXPECT_EQ(check("u_a"), "Aucune session active.");
  g.sql("UPDATE session SET user_id = 'u_b'");
  EXPECT_EQ(check("u_a"), "Session active différente — reconnecte ce profil.");
  EXPECT_EQ(check("u_b"), "ok");
  // User ids are compared exactly, so a difference in case is a different user.
  EXPECT_EQ(check("U_B"), "Session active différente — reconnecte ce profil.");
  EXPECT_EQ(current_session_user(g.db()).value_or("?"), "u_b");
}

TEST(SessionRow, UserHasPassword) {
  GuardedApp g;
  // Only the presence of a hash matters here: NULL and empty text both mean no password, and the
  // value for "set" need not be a complete hash.
  g.sql("INSERT INTO users (id, name, color, created_at, last_used_at, password_hash) VALUES "
        "('none', 'n', 'c', 1, 1, NULL), ('empty', 'n', 'c', 1, 1, ''), ('set', 'n', 'c', 1, 1, '$argon2id$x')");
  struct Case {
    const char* user;
    const char* expected;
  };
  for (const Case c : {Case{"none", "false"}, Case{"empty", "false"}, Case{"set", "true"},
                       Case{"missing", "Utilisateur introuvable."}}) {
    auto has = user_has_password(g.db(), c.user);
    EXPECT_EQ(has ? (*has ? "true" : "false") : has.error(), c.expected) << c.user;
  }
  // Throwing inside with_db poisons the database state, so this has to stay at the end of the
  // test: later reads through it return the locked error.
  EXPECT_THROW((void)with_db(g.db(), [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_EQ(user_has_password(g.db(), "set").error(), "Base de données verrouillée.");
  EXPECT_EQ(current_session_user(g.db()).error(), "Base de données verrouillée.");
}

TEST(ActiveProfile, SanitizeProfileId) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string hundred(100, 'a');
  // Characters are filtered first and the result is then cut to 80. Eighty dots followed by "abc"
  // give "abc"; cutting first would leave only dots, and so "default".
  const Case cases[] = {
      {"p_lx3k9z_ab12cd-EF", "p_lx3k9z_ab12cd-EF"},
      {"mon profil é", "monprofil"},
      {"", "default"},
      {"éàü", "default"},
      {hundred, std::string(80, 'a')},
      {std::string(80, '.') + "abc", "abc"},
      {"a/../b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_profile_id(c.in), c.out) << c.in;
  EXPECT_EQ(profile_file_stem("é-é", 80), "-");
  EXPECT_EQ(profile_file_stem("abcdef", 3), "abc");
}

TEST(ActiveProfile, SetSanitizesAndPersistMirrorsToMeta) {
  GuardedApp g;
  App& app = *g.app.app;
  EXPECT_EQ(get_active_spotify_profile_id(app), std::nullopt);
  EXPECT_EQ(g.app.call("active_spotify_profile").json, "null");
  set_active_spotify_profile_id(app, "p 1é");
  EXPECT_EQ(get_active_spotify_profile_id(app), "p1");
  EXPECT_EQ(g.app.call("active_spotify_profile").json, R"("p1")");
  // Setting alone writes nothing.
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), std::nullopt);
  ASSERT_TRUE(persist_active_spotify_profile_id(app));
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), "p1");
  set_active_spotify_profile_id(app, std::nullopt);
  ASSERT_TRUE(persist_active_spotify_profile_id(app));
  // Persisting a cleared profile writes empty text instead of removing the entry. Restore treats
  // that as blank and turns to the legacy file.
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), "");
  EXPECT_TRUE(g.app.events.named("db-changed").empty());
}

// In meta, nullopt means no entry and differs from empty text. meta_after shows whether the
// restore wrote the id back.
struct RestoreCase {
  const char* why;
  std::optional<std::string> meta;
  std::optional<std::string> file;
  std::optional<std::string> restored;
  std::optional<std::string> meta_after;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, FromMetaThenFromTheLegacyFile) {
  const auto& c = GetParam();
  GuardedApp g;
  App& app = *g.app.app;
  if (c.meta) {
    ASSERT_TRUE(write_active_profile_meta(g.db(), *c.meta));
  }
  if (c.file) test::write_file(app.data_dir / "active-spotify-profile.txt", *c.file);
  // Clears the id in memory, so that whatever is found afterwards can only come from the restore.
  set_active_spotify_profile_id(app, std::nullopt);
  restore_active_spotify_profile_id(app);
  EXPECT_EQ(get_active_spotify_profile_id(app), c.restored);
  EXPECT_EQ(read_active_profile_meta(g.db()).value_or("?"), c.meta_after);
  if (c.file) {
    // The legacy file is read but neither changed nor removed, even when its id has been copied to
    // meta.
    EXPECT_EQ(test::read_file(app.data_dir / "active-spotify-profile.txt"), *c.file);
  }
}

// A usable meta value wins over the file and stays stored with its surrounding blanks, the
// no-break space included. An id taken from the file is trimmed, sanitised and then written to
// meta, so "p file!" becomes "pfile" in both places. A blank file or one that is not UTF-8 counts
// as no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"meta_trimmed_not_written_back", "\u00a0 p_meta \n", "p_file", "p_meta", "\u00a0 p_meta \n"},
        RestoreCase{"blank_meta_falls_back_to_file", " \t", "  p_file\n", "p_file", "p_file"},
        RestoreCase{"empty_meta_falls_back_to_file", "", "p_file", "p_file", "p_file"},
        RestoreCase{"no_meta_file_sanitized", std::nullopt, "p file!", "pfile", "pfile"},
        RestoreCase{"blank_file_leaves_nothing", std::nullopt, " \n", std::nullopt, std::nullopt},
        RestoreCase{"file_not_utf8", std::nullopt, "p\xff", std::nullopt, std::nullopt},
        RestoreCase{"nothing_anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(ActiveProfile, LegacyFilesMoveOnlyWhenThePerProfileFileIsMissing) {
  test::TestApp app;
  const fs::path dir = app.app->data_dir;
  test::write_file(dir / "knowledge.json", "K");
  test::write_file(dir / "spotify-auth.json", "A");
  // A per-profile file is already there, so the legacy one must stay where it is. The two kinds of
  // file are handled separately: knowledge.json still moves in the same call.
  test::write_file(dir / "spotify-auth" / "p_1.json", "kept");
  relocate_legacy_profile_files(*app.app, "p_1");
  EXPECT_EQ(test::read_file(dir / "knowledge" / "p_1.json"), "K");
  EXPECT_FALSE(fs::exists(dir / "knowledge.json"));
  EXPECT_EQ(test::read_file(dir / "spotify-auth.json"), "A");
  EXPECT_EQ(test::read_file(dir / "spotify-auth" / "p_1.json"), "kept");
  // The stem is the sanitised id.
  test::write_file(dir / "knowledge.json", "K2");
  relocate_legacy_profile_files(*app.app, "p 2/..");
  // The space, slash and dots are dropped from "p 2/..", so the file lands inside the knowledge
  // folder as p2.json.
  EXPECT_EQ(test::read_file(dir / "knowledge" / "p2.json"), "K2");
  // No source: nothing happens.
  relocate_legacy_profile_files(*app.app, "p_3");
  EXPECT_FALSE(fs::exists(dir / "knowledge" / "p_3.json"));
}

}  // namespace
}  // namespace tg
