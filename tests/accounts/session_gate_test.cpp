// The session gate: 1,800 s unlock on a monotonic clock, its checks and texts.

#include "accounts/session_gate.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/connection.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

// Checks how long an unlock lasts and whom it covers, first on the gate alone and then against the
// session row and the stored password. GuardedApp gives the gate a clock that reads the fixture's
// `now`, so a test passes 1,800 s by assignment. The gate lives in memory and the session row in
// the database; the SessionRow tests show that neither stands in for the other.
constexpr const char* locked = "Profil verrouillé — saisis le PIN / mot de passe.";
constexpr const char* other_unlocked = "Profil verrouillé — déverrouille d’abord ce compte.";

/// A TestApp whose gate runs on a clock the test moves by hand.
struct GuardedApp {
  // Replaces the gate the TestApp came with. The lambda reads `now` at each call, so assigning it
  // is enough to move time.
  GuardedApp() {
    app.app->states.manage(std::make_shared<SessionGate>([this] { return now; }));
  }
  std::string unlocked_check(std::string_view user) {
    auto checked = require_unlocked_profile(*app.app, user);
    return checked ? "ok" : checked.error();
  }
  void sql(const std::string& statement) {
    auto done = with_db(db(), [&](Connection& conn) { return conn.exec_batch(statement); });
    ASSERT_TRUE(done) << done.error();
  }
  DbState& db() { return *app.app->state<DbState>(); }
  // Must stay declared before `now`, which is initialized from it; members are set up in
  // declaration order.
  SessionGate::Clock::time_point start{std::chrono::hours(1000)};
  SessionGate::Clock::time_point now = start;
  test::TestApp app;
};

TEST(SessionGate, UnlockHoldsJustUnder1800Seconds) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  g.now = g.start + 1799s;
  EXPECT_EQ(g.unlocked_check("u_a"), "ok");
  // The unlock covers 0 up to but not including 1800 s: 1799 passes and exactly 1800 is refused.
  g.now = g.start + 1800s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  // The expired entry was cleared: going back in time does not bring it back.
  g.now = g.start + 1s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
}

TEST(SessionGate, ChecksNeverExtendTheUnlock) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  for (auto at : {1s, 900s, 1799s}) {
    g.now = g.start + at;
    EXPECT_EQ(g.unlocked_check("u_a"), "ok");
  }
  // Had the check at 1799 s renewed the unlock, it would run until 3599 s and this one would pass.
  g.now = g.start + 1801s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
}

TEST(SessionGate, UnlockingAnotherUserLocksOutTheFirst) {
  GuardedApp g;
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  // The gate holds one user at a time. The second unlock replaces the first, and the refusal for
  // u_a now says that another account is open.
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_b"));
  EXPECT_EQ(g.unlocked_check("u_a"), other_unlocked);
  EXPECT_EQ(g.unlocked_check("u_b"), "ok");
  // An expired entry is refused with the first text whichever user it names.
  g.now = g.start + 1800s;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  lock_session_gate(*g.app.app);
  // Back at the start u_b's unlock would be valid again by the clock, so the refusal shows that
  // its entry is really gone.
  g.now = g.start;
  EXPECT_EQ(g.unlocked_check("u_b"), locked);
}

TEST(SessionGate, EmptyMissingAndPoisonedGates) {
  GuardedApp g;
  EXPECT_EQ(g.unlocked_check("u_a"), locked);

  auto& gate = *g.app.app->state<SessionGate>();
  ASSERT_TRUE(unlock_session_gate(*g.app.app, "u_a"));
  // An exception inside hold() poisons the gate. It fails closed: the unlock made just before no
  // longer counts, a new one is an error, and locking stays silent.
  EXPECT_THROW((void)gate.hold([]() -> int { throw std::runtime_error("fault"); }), std::runtime_error);
  EXPECT_EQ(g.unlocked_check("u_a"), locked);
  EXPECT_EQ(unlock_session_gate(*g.app.app, "u_a").error(), "Session verrouillée.");
  lock_session_gate(*g.app.app);  // nothing happens, nothing reported

  test::TestApp bare(false);
  // Without a gate, checking answers like an ordinary locked profile, while unlocking names the
  // missing gate.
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
  // A row whose user is NULL means the same as no row at all.
  g.sql("INSERT INTO session (id, user_id) VALUES (1, NULL)");
  EXPECT_EQ(check("u_a"), "Aucune session active.");
  g.sql("UPDATE session SET user_id = 'u_b'");
  EXPECT_EQ(check("u_a"), "Session active différente — reconnecte ce profil.");
  EXPECT_EQ(check("u_b"), "ok");
  // User ids are compared exactly, with upper and lower case kept apart.
  EXPECT_EQ(check("U_B"), "Session active différente — reconnecte ce profil.");
  EXPECT_EQ(current_session_user(g.db()).value_or("?"), "u_b");
}

TEST(SessionRow, UserHasPassword) {
  GuardedApp g;
  // '$argon2id$x' is no complete hash, yet it counts as a password: only NULL and the empty text
  // mean none, and the content is not parsed here.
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
  // Poisons the database lock, after which both readers must return its error and not "no
  // password" or "no session".
  EXPECT_THROW((void)with_db(g.db(), [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_EQ(user_has_password(g.db(), "set").error(), "Base de données verrouillée.");
  EXPECT_EQ(current_session_user(g.db()).error(), "Base de données verrouillée.");
}

}  // namespace
}  // namespace tg
