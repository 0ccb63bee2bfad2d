// PIN / password accounts: the length and trimming rules, Argon2id PHC strings, the checks
// before a change or removal, the unlock on success, the one "db-changed" per change, and the
// waits after wrong secrets in a row (kept in the database across a reopening, counted one at a
// time when tries come at once).

#include "accounts/local_auth.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <stdexcept>

#include "accounts/session_gate.hpp"
#include "db/connection.hpp"
#include "db/password_hashes.hpp"
#include "db/unlock_attempts.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Drives the local_auth_* commands through a TestApp and compares the replies with what they leave
// behind: the hash text in the users table, the "db-changed" events and the state of the session
// gate. AuthApp supplies two accounts without a secret plus short forms of the calls, and the
// LocalAuth tests use it to fix the order of the refusals. ThrottledApp builds on it, replacing
// the database, gate and throttle states so that waits follow a clock the test moves. The cases on
// unlock_wait_after and too_many_tries_text need no application, and the longer scenarios rely on
// the figures these two settle.
constexpr const char* wrong_current = "Mot de passe actuel incorrect.";

struct AuthApp {
  // Both accounts go in through the real command, which itself reports "db-changed", so the
  // recorded events are cleared at the end and each test counts from zero.
  AuthApp() {
    for (const char* id : {"u_a", "u_b"})
      ok("db_upsert_user", {{"user",
                             {{"id", id}, {"name", id}, {"color", "#000"}, {"createdAt", 1}, {"lastUsedAt", 1}}}});
    app.events.clear();
  }
  Json ok(std::string_view cmd, const Json& args) { return test::ok_value(app.call(cmd, args)); }
  std::string err(std::string_view cmd, const Json& args) { return test::err_text(app.call(cmd, args)); }
  // The default for `current` is a JSON null, so the key is sent even when there is no current
  // secret to give. That is the form used for a first secret.
  Json set(const std::string& user, const Json& password, const Json& current = nullptr) {
    return ok("local_auth_set_password", {{"userId", user}, {"password", password}, {"currentPassword", current}});
  }
  std::string set_error(const std::string& user, const Json& password, const Json& current = nullptr) {
    return err("local_auth_set_password", {{"userId", user}, {"password", password}, {"currentPassword", current}});
  }
  Json verify(const std::string& user, const std::string& password) {
    return ok("local_auth_verify", {{"userId", user}, {"password", password}});
  }
  // The read has two layers: the outer value_or replaces a failed read by "(error)", the inner one
  // replaces an absent hash by "NULL". A test expecting "NULL" therefore cannot pass because of a
  // database error.
  std::string stored(const std::string& user) {
    return read_password_hash(db(), user).value_or("(error)").value_or("NULL");
  }
  // Writes the text straight into the database, past the command's trimming, length rule and
  // hashing, so that a test can plant a hash the command would not produce. A failed ASSERT_TRUE
  // here leaves only this helper; the calling test goes on.
  void store(const std::string& user, const std::string& phc) { ASSERT_TRUE(set_password_hash(db(), user, phc)); }
  /// Makes `user` the session user, unlocked.
  void enter(const std::string& user) {
    // The session lives in the single row with id 1. The upsert lets a test call enter() for one
    // user and then for another without a key conflict.
    ASSERT_TRUE(with_db(db(), [&](Connection& conn) {
      return conn.execute("INSERT INTO session (id, user_id) VALUES (1, ?1) "
                          "ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id",
                          user);
    }));
    // Session row and gate are separate states, and changing a secret asks for both. A test that
    // wants the session without the unlock calls lock_session_gate right after enter().
    ASSERT_TRUE(unlock_session_gate(*app.app, user));
  }
  std::size_t password_events() {
    std::size_t n = 0;
    // Creating users also emits "db-changed", so events are told apart by the action inside the
    // payload text, not by their name alone.
    for (const auto& e : app.events.named("db-changed"))
      if (e.payload.find(R"("action":"password")") != std::string::npos) ++n;
    return n;
  }
  DbState& db() { return *app.app->state<DbState>(); }
  test::TestApp app;
};

Json status(const std::string& user, bool has) { return Json{{"userId", user}, {"hasPassword", has}}; }

struct LengthCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and use only
  // letters, digits and underscores.
  const char* why;
  std::string secret;
  const char* error;  // null when accepted
};

class NewSecretLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(NewSecretLength, CountsTrimmedBytes) {
  const auto& c = GetParam();
  AuthApp a;
  if (c.error == nullptr) {
    EXPECT_EQ(a.set("u_a", c.secret), status("u_a", true));
  } else {
    // A refusal must leave no trace: besides the text, the column is still NULL and no event went
    // out.
    EXPECT_EQ(a.set_error("u_a", c.secret), c.error);
    EXPECT_EQ(a.stored("u_a"), "NULL");
    EXPECT_EQ(a.password_events(), 0u);
  }
}

// The limits are 6 and 128 bytes, counted after trimming. The first case is 13 bytes long but
// trims to "abcde", 5 bytes, because the no-break space and the em space go as well as the plain
// ones. "éàü" passes with 3 letters, as each takes 2 bytes in UTF-8. The last case is 130 bytes as
// sent and 128 once trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewSecretLength,
    ::testing::Values(LengthCase{"five_padded_with_spaces", "  abcde \u00a0\u2003", "Mot de passe / PIN trop court (min. 6)."},
                      LengthCase{"empty", "", "Mot de passe / PIN trop court (min. 6)."},
                      LengthCase{"six_ascii", "123456", nullptr},
                      LengthCase{"three_accented_letters_are_six_bytes", "éàü", nullptr},
                      LengthCase{"128_bytes", std::string(128, 'x'), nullptr},
                      LengthCase{"129_bytes", std::string(129, 'x'), "Mot de passe trop long."},
                      LengthCase{"129_bytes_trimmed_to_128", " " + std::string(128, 'x') + " ", nullptr}),
    [](const auto& info) { return std::string(info.param.why); });

// Follows one account from no secret to a first one, locking the gate between steps so that each
// unlock seen can only come from the call just before it.
TEST(LocalAuth, FirstSecretIsTrimmedStoredAsArgon2idAndUnlocks) {
  AuthApp a;
  EXPECT_EQ(a.ok("local_auth_status", {{"userId", "u_a"}}), status("u_a", false));
  // Without a secret: any text verifies and unlocks.
  EXPECT_EQ(a.verify("u_a", "anything"), true);
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  // The verify above has opened the gate. Without this lock the check after set() would pass even
  // if set() unlocked nothing.
  lock_session_gate(*a.app.app);

  // A first secret needs no session, no unlock and no current secret; it leaves the profile unlocked.
  EXPECT_EQ(a.set("u_a", "  secret1\t"), status("u_a", true));
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  const std::string phc = a.stored("u_a");
  // The PHC prefix names the variant, the version and the cost: 19456 KiB of memory, 2 passes, 1
  // lane. Changing the hashing cost means changing this text too.
  EXPECT_TRUE(phc.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << phc;
  // Skips the 4 characters of "p=1$", leaving salt, '$' and hash.
  const auto salt_and_hash = phc.substr(phc.find("p=1$") + 4);
  // Unpadded base64 holds 6 bits per character: 16 bytes are 128 bits, which need 22 characters,
  // so the separator sits at index 22. The hash follows after 22 + 1 = 23 characters, and its 256
  // bits need 43.
  EXPECT_EQ(salt_and_hash.find('$'), 22u) << "16-byte salt in unpadded base64";
  EXPECT_EQ(salt_and_hash.size() - 23, 43u) << "32-byte hash in unpadded base64";
  EXPECT_EQ(a.password_events(), 1u);
  EXPECT_EQ(a.app.events.named("db-changed").back().payload, R"({"entity":"users","action":"password","id":"u_a"})");

  lock_session_gate(*a.app.app);
  // Only setting a secret trims; verifying compares the text as typed. The very string given to
  // set() is therefore wrong here, and the next line shows that a wrong secret leaves the gate
  // locked.
  EXPECT_EQ(a.verify("u_a", "  secret1\t"), false);
  EXPECT_EQ(require_unlocked_profile(*a.app.app, "u_a").error(), "Profil verrouillé — saisis le PIN / mot de passe.");
  EXPECT_EQ(a.verify("u_a", "secret1"), true);
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  EXPECT_EQ(a.ok("local_auth_status", {{"userId", "u_a"}}), status("u_a", true));
}

// Removes one obstacle at a time, so each refusal text shows which check comes first: session row,
// then session user, then gate, then current secret. The right current secret is sent in the early
// calls, which keeps it from being the reason for the refusal.
TEST(LocalAuth, ChangingASecretNeedsTheSessionTheUnlockAndTheCurrentSecret) {
  AuthApp a;
  a.set("u_a", "first-secret");
  const std::string first = a.stored("u_a");
  lock_session_gate(*a.app.app);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Aucune session active.");
  a.enter("u_b");
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Session active différente — reconnecte ce profil.");
  a.enter("u_a");
  // enter() also unlocks, so the gate is closed again to reach the state "right session, locked
  // profile".
  lock_session_gate(*a.app.app);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Profil verrouillé — saisis le PIN / mot de passe.");
  ASSERT_TRUE(unlock_session_gate(*a.app.app, "u_a"));
  // A missing current secret gets the same answer as a wrong one once the account has a hash.
  EXPECT_EQ(a.set_error("u_a", "second-secret"), wrong_current);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "wrong-secret"), wrong_current);
  // The refused calls changed neither the hash nor the event count; the one event comes from the
  // first set().
  EXPECT_EQ(a.stored("u_a"), first);
  EXPECT_EQ(a.password_events(), 1u);

  EXPECT_EQ(a.set("u_a", "second-secret", "first-secret"), status("u_a", true));
  EXPECT_NE(a.stored("u_a"), first);
  EXPECT_EQ(a.verify("u_a", "first-secret"), false);
  EXPECT_EQ(a.verify("u_a", "second-secret"), true);
  EXPECT_EQ(a.password_events(), 2u);
}

TEST(LocalAuth, ClearingNeedsTheChecksThenASecretThenTheRightOne) {
  AuthApp a;
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}, {"currentPassword", "x"}}), "Aucune session active.");
  a.enter("u_a");
  // Session and unlock are in order now, so the next check speaks: there is nothing to clear.
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}, {"currentPassword", "x"}}),
            "Aucun mot de passe défini.");
  // The account still has no secret, yet the answer is about the argument: arguments are read
  // before the command looks at the account. Unlike a null, a key that is absent is refused.
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}}),
            "invalid args `currentPassword` for command `local_auth_clear_password`: command "
            "local_auth_clear_password missing required key currentPassword");
  a.set("u_a", "123456");
  // The current secret is not trimmed either: one leading space makes it wrong.
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}, {"currentPassword", " 123456"}}), wrong_current);
  EXPECT_EQ(a.password_events(), 1u);
  EXPECT_EQ(a.ok("local_auth_clear_password", {{"userId", "u_a"}, {"currentPassword", "123456"}}),
            status("u_a", false));
  EXPECT_EQ(a.stored("u_a"), "NULL");
  EXPECT_EQ(a.password_events(), 2u);
  // The unlock stays.
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
}

TEST(LocalAuth, StoredTextsThatAreNotOurs) {
  AuthApp a;
  // Another Argon2 variant and other parameters still verify.
  const std::string salt = "0123456789abcdef";
  // Room for the encoded text: 27 characters of prefix, 22 of salt, a '$', 22 of hash and the
  // closing NUL make 73.
  char encoded[128] = {};
  // The arguments are 1 pass, 64 KiB, 1 lane, the 10 bytes of "legacy-pin", the salt and a 16-byte
  // hash. Verifying has to take variant and cost from the stored text, not from the values used
  // for new hashes.
  ASSERT_EQ(argon2i_hash_encoded(1, 64, 1, "legacy-pin", 10, salt.data(), salt.size(), 16, encoded, sizeof encoded),
            ARGON2_OK);
  a.store("u_a", encoded);
  EXPECT_EQ(a.verify("u_a", "legacy-pin"), true);
  EXPECT_EQ(a.verify("u_a", "legacy-pix"), false);

  // An empty text is no secret.
  a.store("u_b", "");
  EXPECT_EQ(a.ok("local_auth_status", {{"userId", "u_b"}}), status("u_b", false));

  // A text that is not a PHC string is an error, not a wrong secret.
  a.store("u_b", "plain-text");
  // The parser's own error is fetched first and compared with the command's, so the test requires
  // it to be passed on unchanged without fixing its wording.
  auto parse = verify_password_hash("x", "plain-text");
  ASSERT_FALSE(parse);
  EXPECT_EQ(a.err("local_auth_verify", {{"userId", "u_b"}, {"password", "x"}}), parse.error());
  // The prefix is right but only one field follows the parameters where salt and hash are
  // expected, so parsing fails later than for "plain-text".
  a.store("u_b", "$argon2id$v=19$m=19456,t=2,p=1$broken");
  EXPECT_FALSE(verify_password_hash("x", "$argon2id$v=19$m=19456,t=2,p=1$broken"));
  // Changing and clearing check session and gate before they read the hash; without this the two
  // calls below would stop at the session text.
  a.enter("u_b");
  EXPECT_TRUE(a.set_error("u_b", "new-secret", "x").starts_with("invalid PHC string"));
  EXPECT_TRUE(
      a.err("local_auth_clear_password", {{"userId", "u_b"}, {"currentPassword", "x"}}).starts_with("invalid PHC"));
}

// Equal secrets give different texts because each hash has its own salt. Hashes can therefore not
// be compared as strings; a secret must be checked through verify_password_hash.
TEST(LocalAuth, FreshSaltEachTime) {
  auto one = hash_password("same-secret");
  auto two = hash_password("same-secret");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(verify_password_hash("same-secret", *one).value_or(false), true);
  EXPECT_EQ(verify_password_hash("same-secret", *two).value_or(false), true);
}

TEST(LocalAuth, UnknownUsersAndUnavailableState) {
  AuthApp a;
  for (const char* cmd : {"local_auth_status", "local_auth_verify"})
    EXPECT_EQ(a.err(cmd, {{"userId", "u_none"}, {"password", "123456"}}), "Utilisateur introuvable.") << cmd;
  EXPECT_EQ(a.set_error("u_none", "123456"), "Utilisateur introuvable.");
  // Same unknown user, but a secret of 5 bytes: the length rule answers before the user is looked
  // up.
  EXPECT_EQ(a.set_error("u_none", "12345"), "Mot de passe / PIN trop court (min. 6).");

  // Without a session gate an unlock cannot happen.
  test::TestApp bare(false);
  // A second database file in the first app's folder, opened apart from any App. The bare app has
  // no gate, so the database is handed to local_auth_verify directly.
  auto db = open_database_file(a.app.data_home.home() / "other.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(with_db(**db, [](Connection& conn) {
    return conn.exec_batch("INSERT INTO users (id, name, color, created_at, last_used_at) VALUES ('u', 'n', 'c', 1, 1)");
  }));
  // The user has no secret, so "x" would be accepted; what fails is the unlock that goes with it,
  // and the call reports that instead of returning true.
  EXPECT_EQ(local_auth_verify(*bare.app, **db, "u", "x").error(), "Session gate indisponible.");

  // An exception leaving a with_db callback poisons the lock: it reaches the caller, and later
  // database access is refused with a fixed text. Nothing in this test may need the database of
  // `a` after this point.
  EXPECT_THROW((void)with_db(a.db(), [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_EQ(a.err("local_auth_status", {{"userId", "u_a"}}), "Base de données verrouillée.");
  EXPECT_EQ(a.set_error("u_a", "123456"), "Base de données verrouillée.");
}

TEST(UnlockWaits, NoneForFiveWrongSecretsThenDoublingFrom30SecondsTo15Minutes) {
  using std::chrono::seconds;
  // From the 5th failure the wait is 30 s doubled for each further one: 9 failures give 30 * 16 =
  // 480 s. The 10th would give 960 s and is cut to 900. The last case, near the top of 32 bits,
  // makes sure the doubling neither overflows nor wraps round to a short wait.
  const std::pair<std::uint32_t, seconds> cases[] = {
      {0, seconds{0}},    {4, seconds{0}},     {5, seconds{30}},    {6, seconds{60}},
      {7, seconds{120}},  {9, seconds{480}},   {10, seconds{900}},  {11, seconds{900}},
      {4000000000u, seconds{900}},
  };
  for (const auto& [failures, wait] : cases) EXPECT_EQ(unlock_wait_after(failures), wait) << failures << " failures";
}

TEST(UnlockWaits, TextSaysTheTimeLeftRoundedUp) {
  using std::chrono::milliseconds;
  // Milliseconds are rounded up to whole seconds before the split into minutes: 29001 becomes 30
  // s, 59999 becomes 60 s and so "1 min". A zero seconds part is left out, and the spaces inside
  // the duration are no-break spaces.
  const std::pair<milliseconds, const char*> cases[] = {
      {milliseconds{30000}, "30\u00a0s"},  {milliseconds{29001}, "30\u00a0s"},
      {milliseconds{1}, "1\u00a0s"},       {milliseconds{59999}, "1\u00a0min"},
      {milliseconds{90000}, "1\u00a0min\u00a030\u00a0s"}, {milliseconds{900000}, "15\u00a0min"},
  };
  for (const auto& [left, when] : cases)
    EXPECT_EQ(too_many_tries_text(left), std::string("Trop d’essais. Réessaie dans ") + when + ".") << left.count();
}

/// An AuthApp whose waits run on a wall clock the test moves, and that can reopen its database
/// file and start its state afresh as a new run of the program would.
struct ThrottledApp : AuthApp {
  // The secrets are set first, which leaves the gate open for u_b; restart() then brings in an
  // empty gate and the throttle with the test's clock, so unlocks seen later come from attempts.
  ThrottledApp() {
    set("u_a", "right-pin");
    set("u_b", "other-pin");
    restart();
  }
  // Replaces the three states that a new process would build again, on the same file. What
  // survives is what the database holds, which is how the tests tell a stored wait from one kept
  // in memory.
  void restart() {
    auto reopened = open_database_file(db().path);
    ASSERT_TRUE(reopened) << reopened.error();
    app.app->states.manage(std::move(*reopened));
    app.app->states.manage(std::make_shared<SessionGate>());
    // The clock reads now_ms through `this`, so the fixture must stay where it was built while its
    // app is in use.
    app.app->states.manage(std::make_shared<UnlockThrottle>([this] { return now_ms; }));
  }
  /// "true", "false" or the refusal's text.
  std::string attempt(const std::string& user, const std::string& secret) {
    // A refusal during a wait is an error reply, a wrong secret a successful reply holding false.
    // Folding both into one string lets a table list them side by side.
    const Reply reply = app.call("local_auth_verify", {{"userId", user}, {"password", secret}});
    if (!reply.ok) return test::err_text(reply);
    return test::ok_value(reply).dump();
  }
  // Its initializer runs before the constructor body, so the clock has a value by the time
  // restart() hands it over.
  std::int64_t now_ms = 1'766'000'000'000;
};

// Uses the production text, whose wording TextSaysTheTimeLeftRoundedUp checks literally; here only
// the number of seconds is at stake.
std::string wait_text(int secs) { return too_many_tries_text(std::chrono::seconds{secs}); }

TEST(UnlockWaits, WrongSecretsInARowMakeEachFurtherTryWaitAcrossARestart) {
  struct Try {
    const char* why;
    // Steps add up over the table and apply to both users. The step is taken before a restart, so
    // the new state starts at the later time.
    std::int64_t after_secs;  // the clock moves on this much before the try
    bool restart_first;
    const char* user;
    const char* secret;
    std::string answer;
  };
  // In seconds from the start: the 5th wrong try falls at 4 and blocks until 34, so the right
  // secret at 14 has 20 left and at 19 has 15. The wrong try at 34 is the 6th and blocks until 94.
  // A day back, the plain difference would be 86,460 s, but the answer is capped at the 60 s of
  // that wait. Back at 64 there are 30 left, and at 94 the right secret enters.
  const std::vector<Try> tries{
      {"1st wrong", 0, false, "u_a", "wrong", "false"},
      {"2nd wrong", 1, false, "u_a", "wrong", "false"},
      {"3rd wrong", 1, false, "u_a", "wrong", "false"},
      {"4th wrong", 1, false, "u_a", "wrong", "false"},
      {"the 5th wrong starts a wait of 30 s", 1, false, "u_a", "wrong", wait_text(30)},
      {"another profile keeps its own count", 0, false, "u_b", "wrong", "false"},
      {"during the wait the right secret is refused unchecked", 10, false, "u_a", "right-pin", wait_text(20)},
      {"after a restart the wait still runs", 5, true, "u_a", "right-pin", wait_text(15)},
      {"a wrong one after the wait doubles it", 15, false, "u_a", "wrong", wait_text(60)},
      {"a clock set back a day does not stretch it", -86'400, false, "u_a", "right-pin", wait_text(60)},
      {"nor does the restart", 86'400 + 30, true, "u_a", "right-pin", wait_text(30)},
      {"the right secret after the wait enters", 30, false, "u_a", "right-pin", "true"},
      {"and the count starts again", 0, false, "u_a", "wrong", "false"},
  };
  ThrottledApp a;
  for (const Try& t : tries) {
    a.now_ms += t.after_secs * 1000;
    if (t.restart_first) a.restart();
    EXPECT_EQ(a.attempt(t.user, t.secret), t.answer) << t.why;
  }
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  // One failure and no wait end: the success wiped the six earlier failures, and only the last
  // wrong try counts. That wrong try did not take back the unlock checked just above.
  EXPECT_EQ(read_unlock_attempts(a.db(), "u_a"), (UnlockAttempts{1, 0}));
}

// The clock stands still, so the outcome is exact whichever thread comes first: 4 plain "false",
// then the 5th wrong try starts the wait, and it and the 7 after it all answer 30 s.
TEST(UnlockWaits, TriesSentAtOnceAreCheckedAndCountedOneAfterTheOther) {
  ThrottledApp a;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 12; ++i)
    answers.push_back(std::async(std::launch::async, [&a] { return a.attempt("u_a", "wrong"); }));
  std::map<std::string, int> seen;
  for (auto& answer : answers) ++seen[answer.get()];
  EXPECT_EQ(seen, (std::map<std::string, int>{{"false", 4}, {wait_text(30), 8}}));
  // The count is 5, not 12: tries refused during a wait are not counted and do not push its end
  // further away.
  EXPECT_EQ(read_unlock_attempts(a.db(), "u_a"), (UnlockAttempts{5, a.now_ms + 30'000}));
}

TEST(UnlockWaits, TheCountGoesWithTheProfile) {
  ThrottledApp a;
  for (int i = 0; i < 5; ++i) a.attempt("u_a", "wrong");
  EXPECT_EQ(read_unlock_attempts(a.db(), "u_a"), (UnlockAttempts{5, a.now_ms + 30'000}));
  EXPECT_EQ(read_unlock_attempts(a.db(), "u_b"), (UnlockAttempts{}));
  // Deleting a protected profile needs its unlock, and the command would refuse even the right
  // secret during the wait, so the gate is opened directly.
  ASSERT_TRUE(unlock_session_gate(*a.app.app, "u_a"));
  a.ok("db_delete_user", {{"userId", "u_a"}});
  auto left = with_db(a.db(), [](Connection& conn) -> Result<std::int64_t> {
    // Counts the rows of all users. u_b never failed and has no row, so zero means that the
    // deletion took u_a's row with it.
    auto stmt = conn.prepare("SELECT count(*) FROM meta WHERE key LIKE 'unlock_attempts%'");
    if (!stmt) return fail(stmt.error());
    (void)stmt->step();
    return stmt->int64(0);
  });
  EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace tg
