// PIN / password accounts: the length and trimming rules, Argon2id PHC strings, the checks
// before a change or removal, the unlock on success and the one "db-changed" per change.

#include "accounts/local_auth.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "accounts/session_gate.hpp"
#include "db/connection.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

constexpr const char* wrong_current = "Mot de passe actuel incorrect.";

struct AuthApp {
  AuthApp() {
    for (const char* id : {"u_a", "u_b"})
      ok("db_upsert_user", {{"user",
                             {{"id", id}, {"name", id}, {"color", "#000"}, {"createdAt", 1}, {"lastUsedAt", 1}}}});
    app.events.clear();
  }
  Json ok(std::string_view cmd, const Json& args) { return test::ok_value(app.call(cmd, args)); }
  std::string err(std::string_view cmd, const Json& args) { return test::err_text(app.call(cmd, args)); }
  Json set(const std::string& user, const Json& password, const Json& current = nullptr) {
    return ok("local_auth_set_password", {{"userId", user}, {"password", password}, {"currentPassword", current}});
  }
  std::string set_error(const std::string& user, const Json& password, const Json& current = nullptr) {
    return err("local_auth_set_password", {{"userId", user}, {"password", password}, {"currentPassword", current}});
  }
  Json verify(const std::string& user, const std::string& password) {
    return ok("local_auth_verify", {{"userId", user}, {"password", password}});
  }
  std::string stored(const std::string& user) {
    return read_password_hash(db(), user).value_or("(error)").value_or("NULL");
  }
  void store(const std::string& user, const std::string& phc) { ASSERT_TRUE(set_password_hash(db(), user, phc)); }
  /// Makes `user` the session user, unlocked.
  void enter(const std::string& user) {
    ASSERT_TRUE(with_db(db(), [&](Connection& conn) {
      return conn.execute("INSERT INTO session (id, user_id) VALUES (1, ?1) "
                          "ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id",
                          user);
    }));
    ASSERT_TRUE(unlock_session_gate(*app.app, user));
  }
  std::size_t password_events() {
    std::size_t n = 0;
    for (const auto& e : app.events.named("db-changed"))
      if (e.payload.find(R"("action":"password")") != std::string::npos) ++n;
    return n;
  }
  DbState& db() { return *app.app->state<DbState>(); }
  test::TestApp app;
};

Json status(const std::string& user, bool has) { return Json{{"userId", user}, {"hasPassword", has}}; }

struct LengthCase {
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
    EXPECT_EQ(a.set_error("u_a", c.secret), c.error);
    EXPECT_EQ(a.stored("u_a"), "NULL");
    EXPECT_EQ(a.password_events(), 0u);
  }
}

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

TEST(LocalAuth, FirstSecretIsTrimmedStoredAsArgon2idAndUnlocks) {
  AuthApp a;
  EXPECT_EQ(a.ok("local_auth_status", {{"userId", "u_a"}}), status("u_a", false));
  // Without a secret: any text verifies and unlocks.
  EXPECT_EQ(a.verify("u_a", "anything"), true);
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  lock_session_gate(*a.app.app);

  // A first secret needs no session, no unlock and no current secret; it leaves the profile unlocked.
  EXPECT_EQ(a.set("u_a", "  secret1\t"), status("u_a", true));
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  const std::string phc = a.stored("u_a");
  EXPECT_TRUE(phc.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << phc;
  const auto salt_and_hash = phc.substr(phc.find("p=1$") + 4);
  EXPECT_EQ(salt_and_hash.find('$'), 22u) << "16-byte salt in unpadded base64";
  EXPECT_EQ(salt_and_hash.size() - 23, 43u) << "32-byte hash in unpadded base64";
  EXPECT_EQ(a.password_events(), 1u);
  EXPECT_EQ(a.app.events.named("db-changed").back().payload, R"({"entity":"users","action":"password","id":"u_a"})");

  lock_session_gate(*a.app.app);
  EXPECT_EQ(a.verify("u_a", "  secret1\t"), false);
  EXPECT_EQ(require_unlocked_profile(*a.app.app, "u_a").error(), "Profil verrouillé — saisis le PIN / mot de passe.");
  EXPECT_EQ(a.verify("u_a", "secret1"), true);
  EXPECT_TRUE(require_unlocked_profile(*a.app.app, "u_a"));
  EXPECT_EQ(a.ok("local_auth_status", {{"userId", "u_a"}}), status("u_a", true));
}

TEST(LocalAuth, ChangingASecretNeedsTheSessionTheUnlockAndTheCurrentSecret) {
  AuthApp a;
  a.set("u_a", "first-secret");
  const std::string first = a.stored("u_a");
  lock_session_gate(*a.app.app);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Aucune session active.");
  a.enter("u_b");
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Session active différente — reconnecte ce profil.");
  a.enter("u_a");
  lock_session_gate(*a.app.app);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "first-secret"), "Profil verrouillé — saisis le PIN / mot de passe.");
  ASSERT_TRUE(unlock_session_gate(*a.app.app, "u_a"));
  EXPECT_EQ(a.set_error("u_a", "second-secret"), wrong_current);
  EXPECT_EQ(a.set_error("u_a", "second-secret", "wrong-secret"), wrong_current);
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
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}, {"currentPassword", "x"}}),
            "Aucun mot de passe défini.");
  EXPECT_EQ(a.err("local_auth_clear_password", {{"userId", "u_a"}}),
            "invalid args `currentPassword` for command `local_auth_clear_password`: command "
            "local_auth_clear_password missing required key currentPassword");
  a.set("u_a", "123456");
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
  char encoded[128] = {};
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
  auto parse = verify_password_hash("x", "plain-text");
  ASSERT_FALSE(parse);
  EXPECT_EQ(a.err("local_auth_verify", {{"userId", "u_b"}, {"password", "x"}}), parse.error());
  a.store("u_b", "$argon2id$v=19$m=19456,t=2,p=1$broken");
  EXPECT_FALSE(verify_password_hash("x", "$argon2id$v=19$m=19456,t=2,p=1$broken"));
  a.enter("u_b");
  EXPECT_TRUE(a.set_error("u_b", "new-secret", "x").starts_with("invalid PHC string"));
  EXPECT_TRUE(
      a.err("local_auth_clear_password", {{"userId", "u_b"}, {"currentPassword", "x"}}).starts_with("invalid PHC"));
}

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
  EXPECT_EQ(a.set_error("u_none", "12345"), "Mot de passe / PIN trop court (min. 6).");

  // Without a session gate an unlock cannot happen.
  test::TestApp bare(false);
  auto db = open_database_file(a.app.data_home.home() / "other.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(with_db(**db, [](Connection& conn) {
    return conn.exec_batch("INSERT INTO users (id, name, color, created_at, last_used_at) VALUES ('u', 'n', 'c', 1, 1)");
  }));
  EXPECT_EQ(local_auth_verify(*bare.app, **db, "u", "x").error(), "Session gate indisponible.");

  EXPECT_THROW((void)with_db(a.db(), [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_EQ(a.err("local_auth_status", {{"userId", "u_a"}}), "Base de données verrouillée.");
  EXPECT_EQ(a.set_error("u_a", "123456"), "Base de données verrouillée.");
}

}  // namespace
}  // namespace tg
