// Users, the session row, preferences and the database file, through the dispatcher as the page
// calls them.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "accounts/session_gate.hpp"
#include "db/connection.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Runs the user, session, preference and database-path commands through the dispatcher, then looks
// at the tables, the "db-changed" events and the gate. UsersApp holds a fresh application for each
// test; commands go through ok() and err(), while sql() and scalar() reach past them to plant or
// read rows. The recurring rule is that a refused command changes nothing and reports nothing.
// Several tests turn on the two refusal texts for a locked profile: the constant below when nobody
// is unlocked, the longer one when another account is.
constexpr const char* locked = "Profil verrouillé — saisis le PIN / mot de passe.";

// The field order is the one the raw-text check in ListedMostRecentlyUsedFirst expects. Both times
// default to 1 so that a test names only the one it is about.
Json user_json(const std::string& id, std::int64_t last_used = 1, std::int64_t created = 1) {
  return Json{{"id", id},          {"name", "Nom " + id},    {"color", "#112233"}, {"avatarUrl", nullptr},
              {"createdAt", created}, {"lastUsedAt", last_used}};
}

struct UsersApp {
  test::TestApp app;

  Json ok(std::string_view cmd, const Json& args = Json::object()) { return test::ok_value(app.call(cmd, args)); }
  std::string err(std::string_view cmd, const Json& args = Json::object()) {
    return test::err_text(app.call(cmd, args));
  }
  // Goes through the command and therefore leaves an "upsert" event; tests that list changes clear
  // the events after adding their users or count these in.
  void add_user(const std::string& id, std::int64_t last_used = 1) { ok("db_upsert_user", {{"user", user_json(id, last_used)}}); }
  DbState& db() { return *app.app->state<DbState>(); }
  void sql(const std::string& statements) {
    auto done = with_db(db(), [&](Connection& conn) { return conn.exec_batch(statements); });
    ASSERT_TRUE(done) << done.error();
  }
  // Folds each outcome into text: a missing row, a NULL and a database error each read
  // differently, so a wrong expectation shows its cause in the failure message. Values are
  // compared as text, hence "1" for a count.
  std::string scalar(const std::string& query) {
    auto value = with_db(db(), [&](Connection& conn) -> Result<std::string> {
      auto stmt = conn.prepare(query);
      if (!stmt) return fail(stmt.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return std::string("(no row)");
      return stmt->is_null(0) ? std::string("NULL") : stmt->text(0);
    });
    return value ? *value : value.error();
  }
  // Keeps the order of emission and the exact payload text, so tests also fix the key order inside
  // each event.
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const auto& e : app.events.named("db-changed")) out.push_back(e.payload);
    return out;
  }
};

TEST(Users, EmptyInstallation) {
  UsersApp u;
  EXPECT_EQ(u.ok("db_list_users"), Json::array());
  // With no session row yet the answer is null, not an error.
  EXPECT_EQ(u.ok("db_get_session"), nullptr);
}

TEST(Users, ListedMostRecentlyUsedFirst) {
  UsersApp u;
  u.add_user("u_a", 5);
  u.add_user("u_b", 9);
  u.add_user("u_c", 7);
  std::vector<std::string> ids;
  for (const auto& user : u.ok("db_list_users")) ids.push_back(user["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"u_b", "u_c", "u_a"}));
  // Compares the reply's raw text, since parsing could hide the field order and the explicit null
  // for a missing avatar. The cut at 98 falls just inside the second user, enough to see how
  // entries are joined.
  EXPECT_EQ(u.app.call("db_list_users").json.substr(0, 98),
            R"([{"id":"u_b","name":"Nom u_b","color":"#112233","avatarUrl":null,"createdAt":1,"lastUsedAt":9},{"i)");
}

TEST(Users, UpsertKeepsCreationTimeAndPasswordAndEchoesWhatWasSent) {
  UsersApp u;
  u.add_user("u_a");
  // Planted by SQL because the user object sent by the page has no field for the password; the
  // upsert must leave the column alone.
  u.sql("UPDATE users SET password_hash = 'kept' WHERE id = 'u_a'");
  // Sends a creation time of 999 for a user created at 1. The reply echoes 999, while the list
  // read afterwards still says 1: the echo is what was sent, not what is stored.
  Json changed = user_json("u_a", 50, 999);
  changed["name"] = "Renommé";
  changed["avatarUrl"] = "data:image/png;base64,AA==";
  EXPECT_EQ(u.ok("db_upsert_user", {{"user", changed}}), changed);
  const Json listed = u.ok("db_list_users")[0];
  EXPECT_EQ(listed["createdAt"], 1);
  EXPECT_EQ(listed["name"], "Renommé");
  EXPECT_EQ(listed["avatarUrl"], "data:image/png;base64,AA==");
  EXPECT_EQ(listed["lastUsedAt"], 50);
  EXPECT_EQ(u.scalar("SELECT password_hash FROM users"), "kept");
  // Creating and updating report the same action, one event each; the direct SQL in between
  // reports none.
  EXPECT_EQ(u.changes(), (std::vector<std::string>{R"({"entity":"users","action":"upsert","id":"u_a"})",
                                                   R"({"entity":"users","action":"upsert","id":"u_a"})"}));
}

struct ArgCase {
  // Doubles as the test-name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* why;
  const char* command;
  // JSON text rather than a Json value, so a case can leave a key out or give it the wrong type
  // exactly as the page might.
  const char* args;
  const char* error;
};

class BadArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(BadArguments, AreRefusedBeforeTheBodyRuns) {
  const auto& c = GetParam();
  UsersApp u;
  EXPECT_EQ(u.err(c.command, Json::parse(c.args)), c.error);
  // A body that had run would have announced its change, so an empty list shows that the refusal
  // came earlier.
  EXPECT_TRUE(u.changes().empty());
}

// Separates an absent key, a null and a value of the wrong shape, which get different texts. The
// messages name the command and the argument, so renaming either one changes what is expected
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(
        ArgCase{"user_without_color", "db_upsert_user",
                R"({"user":{"id":"u","name":"n","createdAt":1,"lastUsedAt":1}})",
                "invalid args `user` for command `db_upsert_user`: missing field `color`"},
        ArgCase{"user_null", "db_upsert_user", R"({"user":null})",
                "invalid args `user` for command `db_upsert_user`: invalid type: null, expected struct DbUser"},
        ArgCase{"delete_with_null", "db_delete_user", R"({"userId":null})",
                "invalid args `userId` for command `db_delete_user`: invalid type: null, expected a string"},
        ArgCase{"prefs_array", "db_set_prefs", R"({"userId":"u","prefs":[1]})",
                "invalid args `prefs` for command `db_set_prefs`: invalid type: sequence, expected a map"},
        ArgCase{"prefs_missing", "db_set_prefs", R"({"userId":"u"})",
                "invalid args `prefs` for command `db_set_prefs`: command db_set_prefs missing required key prefs"},
        ArgCase{"prefs_user_missing", "db_get_prefs", R"({})",
                "invalid args `userId` for command `db_get_prefs`: command db_get_prefs missing required key userId"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(DeleteUser, RemovesWhatTheUserOwnsAndReleasesSpotifyProfilesWithoutTokens) {
  UsersApp u;
  u.add_user("u_a");
  u.add_user("u_b");
  u.ok("db_set_session", {{"userId", "u_a"}});
  // Each user gets one row per table, with the owner's id built into the keys. After one deletion
  // a count of 1 means that the right amount went, and 2 means that the table was left alone.
  for (const char* owner : {"u_a", "u_b"}) {
    const std::string o = owner;
    // The inserts without a column list depend on the column order of prefs and account_presets; a
    // schema change there breaks this block first. The tracks row carries no user id and belongs
    // to its owner only through the scan.
    u.sql("INSERT INTO prefs VALUES ('" + o + "', 'k', '1');"
          "INSERT INTO library_scans (id, user_id, root, saved_at) VALUES ('a_" + o + "', '" + o + "', '/m', 1);"
          "INSERT INTO tracks (scan_id, path, file_name, genre, folder) VALUES ('a_" + o + "', '/m/x', 'x', 'g', 'g');"
          "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) VALUES ('s_" + o + "', '" + o +
          "', 'p', 'n', 1);"
          "INSERT INTO favorites (id, user_id, kind, ref_key, title, created_at, updated_at) VALUES ('f_" + o +
          "', '" + o + "', 'k', 'r', 't', 1, 1);"
          "INSERT INTO account_presets VALUES ('preset_" + o + "', '" + o + "', 'n', '{}', 1, 1);"
          "INSERT INTO cloud_link (user_id, access_token, refresh_token) VALUES ('" + o + "', 'tg1:a', 'tg1:r');"
          "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, access_token, "
          "refresh_token, expires_at, liked_count) VALUES ('p_" + o + "', '" + o + "', 'n', 'c', 1, 1, 'tg1:a', "
          "'tg1:r', 99, 12);"
          "INSERT INTO knowledge_meta (profile_id) VALUES ('p_" + o + "');");
  }
  u.app.events.clear();
  u.ok("db_delete_user", {{"userId", "u_a"}});
  EXPECT_EQ(u.changes(), std::vector<std::string>{R"({"entity":"users","action":"delete","id":"u_a"})"});
  // The deleted user held the session, so the session ends with the account.
  EXPECT_EQ(u.ok("db_get_session"), nullptr);
  for (const char* table : {"users", "prefs", "library_scans", "tracks", "spotify_imports", "favorites",
                            "account_presets", "cloud_link"})
    EXPECT_EQ(u.scalar(std::string("SELECT COUNT(*) FROM ") + table), "1") << table;
  // Spotify profiles and their dictionary outlive the account: both rows are still there, but
  // u_a's profile is detached from its owner.
  for (const char* table : {"spotify_profiles", "knowledge_meta"})
    EXPECT_EQ(u.scalar(std::string("SELECT COUNT(*) FROM ") + table), "2") << table;
  EXPECT_EQ(u.scalar("SELECT id FROM users"), "u_b");
  // In SQL, joining with NULL makes the whole text NULL, so the nullable columns go through
  // COALESCE. user_id does not: the leading empty field shows that it was emptied, not set to
  // NULL. Tokens and expiry are gone, while the liked count of 12 stays.
  EXPECT_EQ(u.scalar("SELECT user_id || '|' || COALESCE(access_token, 'NULL') || '|' || "
                     "COALESCE(refresh_token, 'NULL') || '|' || COALESCE(expires_at, 'NULL') || '|' || liked_count "
                     "FROM spotify_profiles WHERE id = 'p_u_a'"),
            "|NULL|NULL|NULL|12");
  // The other user's profile keeps its token, so the release is limited to the deleted owner.
  EXPECT_EQ(u.scalar("SELECT access_token FROM spotify_profiles WHERE id = 'p_u_b'"), "tg1:a");
}

TEST(DeleteUser, MissingUserAndOtherSessionsAreLeftAlone) {
  UsersApp u;
  u.add_user("u_a");
  u.add_user("u_b");
  u.ok("db_set_session", {{"userId", "u_b"}});
  u.app.events.clear();
  // Deleting an unknown id is not an error and still announces the deletion, so a listener cannot
  // take the event as proof that a row existed.
  EXPECT_EQ(u.ok("db_delete_user", {{"userId", "u_nobody"}}), nullptr);
  EXPECT_EQ(u.changes(), std::vector<std::string>{R"({"entity":"users","action":"delete","id":"u_nobody"})"});
  u.ok("db_delete_user", {{"userId", "u_a"}});
  // u_a was not the session user, so u_b's session survives the deletion.
  EXPECT_EQ(u.ok("db_get_session"), "u_b");
}

TEST(DeleteUser, AProtectedProfileNeedsItsUnlockAndTakesItAlong) {
  UsersApp u;
  u.add_user("u_a");
  u.add_user("u_b");
  // Any non-empty text makes the account protected. No secret is checked in this test, so the hash
  // need not be a real one.
  u.sql("UPDATE users SET password_hash = '$argon2id$v=19$m=19456,t=2,p=1$x$y' WHERE id = 'u_a'");
  EXPECT_EQ(u.err("db_delete_user", {{"userId", "u_a"}}), locked);
  // u_b has no secret, so taking the session unlocks it as well. That is why the next refusal
  // changes to the text about another account.
  u.ok("db_set_session", {{"userId", "u_b"}});
  EXPECT_EQ(u.err("db_delete_user", {{"userId", "u_a"}}), "Profil verrouillé — déverrouille d’abord ce compte.");
  EXPECT_EQ(u.scalar("SELECT COUNT(*) FROM users"), "2");
  // Unlocked from the gate: the PIN was typed, the session row still names someone else.
  ASSERT_TRUE(unlock_session_gate(*u.app.app, "u_a"));
  // Deletion asks for the unlock of the profile itself, not for its session, which still belongs
  // to u_b here and stays with it.
  EXPECT_EQ(u.ok("db_delete_user", {{"userId", "u_a"}}), nullptr);
  EXPECT_EQ(u.scalar("SELECT id FROM users"), "u_b");
  EXPECT_EQ(u.ok("db_get_session"), "u_b");
  // The unlock went with the account; were it left, a new user with the same id would start out
  // unlocked.
  EXPECT_EQ(require_unlocked_profile(*u.app.app, "u_a").error(), locked);
}

// Leaving a protected profile for the gate, by any road, locks it again: the session cannot come
// back to it without its secret.
TEST(Session, LeavingAProtectedProfileEndsItsUnlock) {
  const std::string pin = "secret42";
  // One way of leaving u_p, with the text the gate then gives. The text depends on who is unlocked
  // afterwards: nobody after clearing or deleting, another account after a switch.
  struct Road {
    const char* why;
    std::function<void(UsersApp&)> leave;
    const char* refusal;
  };
  const Road roads[] = {
      {"cleared", [](UsersApp& u) { u.ok("db_set_session", {{"userId", nullptr}}); }, locked},
      {"set to a profile without a secret", [](UsersApp& u) { u.ok("db_set_session", {{"userId", "u_b"}}); },
       "Profil verrouillé — déverrouille d’abord ce compte."},
      {"set to another protected profile after its secret",
       [&](UsersApp& u) {
         // Verifying u_q moves the gate's single unlock from u_p to u_q before the session
         // follows.
         ASSERT_EQ(u.ok("local_auth_verify", {{"userId", "u_q"}, {"password", pin}}), true);
         u.ok("db_set_session", {{"userId", "u_q"}});
       },
       "Profil verrouillé — déverrouille d’abord ce compte."},
      {"the session user deleted", [](UsersApp& u) {
         // The session first moves to u_b, which unlocks it, and deleting u_b then ends that
         // unlock too. The gate is empty at the end, hence the plain text.
         u.ok("db_set_session", {{"userId", "u_b"}});
         u.ok("db_delete_user", {{"userId", "u_b"}});
       }, locked},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.why);
    // Each road starts from a new application, so a gate or session left by one cannot help the
    // next.
    UsersApp u;
    for (const char* id : {"u_p", "u_q", "u_b"}) u.add_user(id);
    // The order matters: a first secret leaves its profile unlocked, so u_p comes last and the
    // session below can be set without typing the PIN.
    for (const char* id : {"u_q", "u_p"})
      u.ok("local_auth_set_password", {{"userId", id}, {"password", pin}, {"currentPassword", nullptr}});
    u.ok("db_set_session", {{"userId", "u_p"}});
    road.leave(u);
    EXPECT_FALSE(require_unlocked_profile(*u.app.app, "u_p"));
    EXPECT_EQ(u.err("db_set_session", {{"userId", "u_p"}}), road.refusal);
    // A wrong secret neither unlocks nor moves the session. The right one then opens the way back,
    // which shows that the profile was locked and not damaged.
    EXPECT_EQ(u.ok("local_auth_verify", {{"userId", "u_p"}, {"password", "wrong-pin"}}), false);
    EXPECT_NE(u.ok("db_get_session"), "u_p");
    EXPECT_EQ(u.ok("local_auth_verify", {{"userId", "u_p"}, {"password", pin}}), true);
    u.ok("db_set_session", {{"userId", "u_p"}});
    EXPECT_EQ(u.ok("db_get_session"), "u_p");
  }
}

TEST(Session, UserWithoutSecretIsUnlockedAtOnce) {
  UsersApp u;
  u.add_user("u_a");
  u.add_user("u_b");
  u.app.events.clear();
  u.ok("db_set_session", {{"userId", "u_a"}});
  EXPECT_TRUE(require_unlocked_profile(*u.app.app, "u_a"));
  u.ok("db_set_session", {{"userId", "u_b"}});
  // The session switch moved the unlock along: u_a had no secret, yet its unlock ended when u_b
  // took over.
  EXPECT_EQ(require_unlocked_profile(*u.app.app, "u_a").error(), "Profil verrouillé — déverrouille d’abord ce compte.");
  EXPECT_EQ(u.ok("db_get_session"), "u_b");
  u.ok("db_set_session", {{"userId", nullptr}});
  // Clearing the session also empties the gate, so the refusal no longer mentions another account.
  EXPECT_EQ(require_unlocked_profile(*u.app.app, "u_b").error(), locked);
  EXPECT_EQ(u.ok("db_get_session"), nullptr);
  u.ok("db_set_session", Json::object());  // absent is null
  // Four calls give four events: the last one finds the session already null and still reports it.
  // The id is written as null when nobody is set.
  EXPECT_EQ(u.changes(), (std::vector<std::string>{R"({"entity":"session","action":"set","id":"u_a"})",
                                                   R"({"entity":"session","action":"set","id":"u_b"})",
                                                   R"({"entity":"session","action":"set","id":null})",
                                                   R"({"entity":"session","action":"set","id":null})"}));
}

TEST(Session, ProtectedOrUnknownUsersAreRefused) {
  UsersApp u;
  u.add_user("u_a");
  u.add_user("u_p");
  u.ok("db_set_session", {{"userId", "u_a"}});
  // A text that is no valid hash still protects the profile; taking the session asks only whether
  // a secret is stored.
  u.sql("UPDATE users SET password_hash = 'x' WHERE id = 'u_p'");
  u.app.events.clear();
  EXPECT_EQ(u.err("db_set_session", {{"userId", "u_missing"}}), "Utilisateur introuvable.");
  EXPECT_EQ(u.err("db_set_session", {{"userId", "u_p"}}), "Profil verrouillé — déverrouille d’abord ce compte.");
  // Both refusals left u_a as it was, in the session row as well as in the gate.
  EXPECT_EQ(u.ok("db_get_session"), "u_a");
  EXPECT_TRUE(require_unlocked_profile(*u.app.app, "u_a"));
  // Stands in for typing the secret: once the gate names u_p, the same command that was refused
  // goes through, and it is the only one to report a change.
  ASSERT_TRUE(unlock_session_gate(*u.app.app, "u_p"));
  u.ok("db_set_session", {{"userId", "u_p"}});
  EXPECT_EQ(u.ok("db_get_session"), "u_p");
  EXPECT_EQ(u.changes(), std::vector<std::string>{R"({"entity":"session","action":"set","id":"u_p"})"});
}

TEST(Prefs, StoredAsCompactJsonAndReadBack) {
  UsersApp u;
  const Json prefs = Json::parse(R"({"theme":"sombre","volume":0.8,"list":[1,2],"nested":{"b":true,"a":null}})");
  u.ok("db_set_prefs", {{"userId", "u_a"}, {"prefs", prefs}});
  // One row per top-level key, each value as JSON without spaces; strings keep their quotes and
  // nested objects come out with sorted keys. The inner ORDER BY is there to make the joined text
  // predictable.
  EXPECT_EQ(u.scalar("SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM prefs ORDER BY key)"),
            R"(list=[1,2] nested={"a":null,"b":true} theme="sombre" volume=0.8)");
  EXPECT_EQ(u.ok("db_get_prefs", {{"userId", "u_a"}}), prefs);
  // A user without rows gets an empty object, not null or an error.
  EXPECT_EQ(u.ok("db_get_prefs", {{"userId", "u_other"}}), Json::object());
  // 'abc' without quotes is not valid JSON. Such a value is handed over as a plain string, so one
  // odd row does not make the whole map unreadable.
  u.sql("INSERT INTO prefs VALUES ('u_a', 'bare', 'abc')");
  EXPECT_EQ(u.ok("db_get_prefs", {{"userId", "u_a"}})["bare"], "abc");
  // The set replaces the whole map.
  u.ok("db_set_prefs", {{"userId", "u_a"}, {"prefs", {{"only", 1}}}});
  EXPECT_EQ(u.ok("db_get_prefs", {{"userId", "u_a"}}), Json({{"only", 1}}));
  // An empty map is a valid set and removes the remaining keys.
  u.ok("db_set_prefs", {{"userId", "u_a"}, {"prefs", Json::object()}});
  EXPECT_EQ(u.ok("db_get_prefs", {{"userId", "u_a"}}), Json::object());
  EXPECT_EQ(u.changes().back(), R"({"entity":"prefs","action":"set","id":"u_a"})");
  // Three sets give three events, however many keys each one carried; reads and direct SQL give
  // none.
  EXPECT_EQ(u.changes().size(), 3u);
}

TEST(DbFile, PathAndReveal) {
  UsersApp u;
  const std::string path = u.db().path.string();
  // Asking for the path needs no session, unlike revealing it below.
  EXPECT_EQ(u.ok("db_get_path"), path);
  EXPECT_EQ(u.err("db_reveal_path"), "Aucune session active.");
  u.add_user("u_a");
  u.add_user("u_p");
  u.sql("INSERT INTO session (id, user_id) VALUES (1, NULL)");
  EXPECT_EQ(u.err("db_reveal_path"), "Aucune session active.");
  // Setting the row by SQL skips the unlock the command would do, which gives a session whose
  // profile is locked. Revealing the path needs both.
  u.sql("UPDATE session SET user_id = 'u_p'");
  EXPECT_EQ(u.err("db_reveal_path"), locked);
  // Through the command the session user without a secret is unlocked at once, so the reveal now
  // succeeds and returns the same path.
  u.ok("db_set_session", {{"userId", "u_a"}});
  EXPECT_EQ(u.ok("db_reveal_path"), path);
}

TEST(DbFile, PoisonedLockRefusesEveryDatabaseCommand) {
  UsersApp u;
  // Throws inside the lock to poison it for the rest of the test; with_db passes the exception on,
  // so it must be caught here.
  EXPECT_THROW((void)with_db(u.db(), [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  // The arguments are well formed, so each command gets past its argument check and reaches the
  // database. Both forms of db_set_session are listed, since clearing must fail like setting.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"db_list_users", Json::object()},
           {"db_get_prefs", {{"userId", "u"}}},
           {"db_get_session", Json::object()},
           {"db_upsert_user", {{"user", user_json("u")}}},
           {"db_set_prefs", {{"userId", "u"}, {"prefs", Json::object()}}},
           {"db_delete_user", {{"userId", "u"}}},
           {"db_set_session", {{"userId", "u"}}},
           {"db_set_session", {{"userId", nullptr}}},
           {"db_reveal_path", Json::object()}})
    EXPECT_EQ(u.err(cmd, args), "Base de données verrouillée.") << cmd;
  // No command announced a change it could not make.
  EXPECT_TRUE(u.changes().empty());
  // The path is kept beside the connection and is still given out when the lock is unusable.
  EXPECT_EQ(u.ok("db_get_path"), u.db().path.string());
}

}  // namespace
}  // namespace tg
