// The real binary through --stdio: a profile with a PIN survives a restart, and the restart
// finds the profile locked again; the wait after wrong PINs outlasts a crash. Also how a database
// file that cannot be opened stops the start.

#include <gtest/gtest.h>

#include <csignal>

#include "db/connection.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

// Follows profiles with a PIN across several runs of the real binary on one temporary home, so
// what a later run knows comes from the database. Each block owns one process and waits for its
// end before the next block opens the same data. Requests go through answer, which drops the id,
// and the results are compared with the shapes built by ok and err. The first test ends its runs
// cleanly; the second kills one and then edits the stored row directly to let the wait run out.
std::map<std::string, std::string> env_for(const test::TempDir& home) {
  return {{"XDG_DATA_HOME", home.path().string()}, {"HOME", home.path().string()}};
}

Json ok(const Json& value) { return Json{{"ok", value}}; }
Json err(const std::string& text) { return Json{{"err", text}}; }

/// The answer without its id.
Json answer(test::StdioProcess& p, std::int64_t id, const std::string& cmd, const Json& args = Json::object()) {
  // The id is removed so that the expected values need not repeat it; these tests therefore do not
  // check it.
  Json a = p.request(id, cmd, args);
  a.erase("id");
  return a;
}

TEST(UsersStdio, PinSurvivesARestartAndTheGateStartsLocked) {
  test::TempDir home;
  const Json user = {{"id", "u_lx1_abc"}, {"name", "Zoé"},     {"color", "#ff8800"},
                     {"avatarUrl", nullptr}, {"createdAt", 1700000000000}, {"lastUsedAt", 1700000000000}};
  {
    test::StdioProcess p(env_for(home));
    EXPECT_EQ(answer(p, 1, "db_upsert_user", {{"user", user}}), ok(user));
    // Works without a PIN check because the profile has no password yet; in the second run the
    // same request is refused.
    EXPECT_EQ(answer(p, 2, "db_set_session", {{"userId", "u_lx1_abc"}}), ok(nullptr));
    EXPECT_EQ(answer(p, 3, "local_auth_set_password", {{"userId", "u_lx1_abc"}, {"password", "246810"}}),
              ok({{"userId", "u_lx1_abc"}, {"hasPassword", true}}));
    EXPECT_EQ(answer(p, 4, "local_auth_verify", {{"userId", "u_lx1_abc"}, {"password", "000000"}}), ok(false));
    EXPECT_EQ(answer(p, 5, "local_auth_verify", {{"userId", "u_lx1_abc"}, {"password", "246810"}}), ok(true));
    // Collects only the database changes among the events received so far. Five requests were made
    // but three changes are expected: neither the wrong nor the right verify announces one.
    std::vector<std::string> changes;
    for (const auto& e : p.events)
      if (e["event"] == "db-changed") changes.push_back(e["payload"].dump());
    EXPECT_EQ(changes, (std::vector<std::string>{R"({"action":"upsert","entity":"users","id":"u_lx1_abc"})",
                                                 R"({"action":"set","entity":"session","id":"u_lx1_abc"})",
                                                 R"({"action":"password","entity":"users","id":"u_lx1_abc"})"}));
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
  {
    test::StdioProcess p(env_for(home));
    // The session row outlives the restart, but being the current user does not unlock the
    // profile, as the refusals below show.
    EXPECT_EQ(answer(p, 1, "db_get_session"), ok("u_lx1_abc"));
    EXPECT_EQ(answer(p, 2, "db_list_users"), ok(Json::array({user})));
    // The right PIN as currentPassword is not enough: while the profile is locked, it must first
    // pass local_auth_verify in this same run.
    EXPECT_EQ(answer(p, 3, "local_auth_clear_password", {{"userId", "u_lx1_abc"}, {"currentPassword", "246810"}}),
              err("Profil verrouillé — saisis le PIN / mot de passe."));
    EXPECT_EQ(answer(p, 4, "db_set_session", {{"userId", "u_lx1_abc"}}),
              err("Profil verrouillé — saisis le PIN / mot de passe."));
    EXPECT_EQ(answer(p, 5, "local_auth_verify", {{"userId", "u_lx1_abc"}, {"password", "246810"}}), ok(true));
    // The same request as the one refused above, accepted now that the verify has unlocked the
    // profile.
    EXPECT_EQ(answer(p, 6, "local_auth_clear_password", {{"userId", "u_lx1_abc"}, {"currentPassword", "246810"}}),
              ok({{"userId", "u_lx1_abc"}, {"hasPassword", false}}));
    EXPECT_EQ(answer(p, 7, "local_auth_status", {{"userId", "u_lx1_abc"}}),
              ok({{"userId", "u_lx1_abc"}, {"hasPassword", false}}));
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

/// Whether `reply` is the refusal of a wait of at most `longest_secs` seconds.
bool is_wait_refusal(const Json& reply, int longest_secs) {
  // The length is counted in bytes, and the curly apostrophe takes three of them; starts_with and
  // substr below count the same way.
  constexpr std::string_view lead = "Trop d’essais. Réessaie dans ";
  if (!reply.contains("err")) return false;
  const std::string text = reply["err"];
  if (!text.starts_with(lead) || !text.ends_with("\u00a0s.")) return false;
  const int secs = std::stoi(text.substr(lead.size()));
  // Zero is rejected as well: a refusal must announce some time left to wait.
  return secs > 0 && secs <= longest_secs;
}

TEST(UsersStdio, WrongPinsMakeTheNextTriesWaitAlsoAfterACrash) {
  test::TempDir home;
  const Json user = {{"id", "u_w1"}, {"name", "Ana"}, {"color", "#00aaff"}, {"avatarUrl", nullptr},
                     {"createdAt", 1700000000000}, {"lastUsedAt", 1700000000000}};
  const Json right = {{"userId", "u_w1"}, {"password", "135790"}};
  const Json wrong = {{"userId", "u_w1"}, {"password", "000000"}};
  {
    test::StdioProcess p(env_for(home));
    ASSERT_EQ(answer(p, 1, "db_upsert_user", {{"user", user}}), ok(user));
    ASSERT_EQ(answer(p, 2, "local_auth_set_password", {{"userId", "u_w1"}, {"password", "135790"}}),
              ok({{"userId", "u_w1"}, {"hasPassword", true}}));
    // Ids 3 to 6 are four wrong tries, each answered with a plain false. The fifth, id 7, is the
    // first to be answered with a wait.
    for (int id = 3; id < 7; ++id) EXPECT_EQ(answer(p, id, "local_auth_verify", wrong), ok(false)) << id;
    EXPECT_TRUE(is_wait_refusal(answer(p, 7, "local_auth_verify", wrong), 30));
    // During the wait even the right PIN is refused, so the answer does not reveal whether it was
    // right.
    EXPECT_TRUE(is_wait_refusal(answer(p, 8, "local_auth_verify", right), 30));
    // SIGKILL cannot be caught, so the program gets no chance to save on exit; the wait must
    // already be in the database by now.
    p.send_signal(SIGKILL);
    // The exit code is not checked, as the process dies by the signal. Waiting still matters, so
    // that it is gone before the next start.
    p.wait_exit();
  }
  {
    test::StdioProcess p(env_for(home));
    const Json refused = answer(p, 1, "local_auth_verify", right);
    // The limit is 30 seconds again: the restart must neither lift the wait nor lengthen it beyond
    // that.
    EXPECT_TRUE(is_wait_refusal(refused, 30)) << refused;
    EXPECT_EQ(answer(p, 2, "db_set_session", {{"userId", "u_w1"}}),
              err("Profil verrouillé — saisis le PIN / mot de passe."));
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
  // The wait runs out (its end moved to the past in the stored row, as time would).
  {
    // Opened directly by the test while no program is running on it; the block closes it again
    // before the next start.
    auto db = open_database_file(home / "com.orvel.tunegrove" / "tunegrove.db");
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(with_db(**db, [](Connection& conn) {
      // The count of 5 failures stays and only the end of the wait moves, so the next start meets
      // a wait that is over, not a clean record. The key ends with the id of the user.
      return conn.exec_batch("UPDATE meta SET value = '{\"failures\":5,\"waitUntil\":1}' "
                             "WHERE key = 'unlock_attempts_v1:u_w1'");
    }));
  }
  {
    test::StdioProcess p(env_for(home));
    // The right PIN both unlocks the profile and clears the count, which is why the wrong one
    // further down gets false and not a new wait.
    EXPECT_EQ(answer(p, 1, "local_auth_verify", right), ok(true));
    EXPECT_EQ(answer(p, 2, "db_set_session", {{"userId", "u_w1"}}), ok(nullptr));
    // The count started again: one wrong PIN is only wrong.
    EXPECT_EQ(answer(p, 3, "local_auth_verify", wrong), ok(false));
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

}  // namespace
}  // namespace tg
