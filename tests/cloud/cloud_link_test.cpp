// The cloud link: session guards, the API address rule, sealed tokens that never reach a reply,
// the read-back after a write, what the cloud sync receives, and a clear that never waits on the
// service's logout.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "accounts/session_gate.hpp"
#include "cloud/cloud_link.hpp"
#include "support/collections_fixtures.hpp"
#include "support/echo_server.hpp"
#include "support/fake_cloud.hpp"

namespace tg {
namespace {

using test::change;
using test::db_changes;

// Writes the single session row with id 1, so a second call replaces the user instead of adding a
// session. The id is spliced into the SQL text, so it must hold no quote. With `unlock` false the
// gate stays as it was. A failed assertion here leaves only this helper; the calling test goes on.
void sign_in(test::TestApp& app, const std::string& user, bool unlock = true) {
  test::sql_exec(app, "INSERT INTO session (id, user_id) VALUES (1, '" + user +
                          "') ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id");
  if (unlock) {
    ASSERT_TRUE(unlock_session_gate(*app.app, user));
  }
}

// The address and both tokens are Json, not strings, so that a test can send null, which the set
// command treats differently from an empty string. The account, email and expiry are fixed here; a
// test that needs others overwrites those keys in the result.
Json link_args(const std::string& user, const Json& base, const Json& access, const Json& refresh) {
  return {{"userId", user},      {"accountId", "acc-1"},  {"email", "a@example.com"}, {"apiBaseUrl", base},
          {"accessToken", access}, {"refreshToken", refresh}, {"expiresAt", 1700000000000}};
}

Reply set_link(test::TestApp& app, const Json& args) { return app.call("db_set_cloud_link", args); }

/// The requests `server` has received once there are `count` of them (the logout is posted in the
/// background); fewer when they do not come within a long while.
template <class Server>
auto requests_once(const Server& server, std::size_t count) {
  using namespace std::chrono_literals;
  // The deadline turns a request that never comes into a short list, which the caller's size check
  // reports, instead of a test that hangs.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (server.requests().size() < count && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  return server.requests();
}

// Walks through the refusals in turn: no session, another user's session, then the right user
// behind a closed gate. The row count and the event list are checked at the end, so they cover the
// refused calls together.
TEST(CollectionsCloudLink, GuardsRefuseBeforeAnythingIsReadOrWritten) {
  test::TestApp app;
  const Json args = link_args("u1", "https://cloud.example", "A", "R");
  EXPECT_EQ(test::err_text(app.call("db_get_cloud_link", {{"userId", "u1"}})), "Aucune session active.");
  EXPECT_EQ(test::err_text(set_link(app, args)), "Aucune session active.");
  // The gate is opened for u2 here, so the next refusals come from the user mismatch and not from
  // a locked profile.
  sign_in(app, "u2");
  EXPECT_EQ(test::err_text(app.call("db_get_cloud_link", {{"userId", "u1"}})),
            "Session active différente — reconnecte ce profil.");
  EXPECT_EQ(test::err_text(app.call("db_clear_cloud_link", {{"userId", "u1"}})),
            "Session active différente — reconnecte ce profil.");
  sign_in(app, "u1", false);
  // Skipping the unlock is not enough, since the gate was opened for u2 above; it has to be closed
  // explicitly.
  lock_session_gate(*app.app);
  EXPECT_EQ(test::err_text(set_link(app, args)), "Profil verrouillé — saisis le PIN / mot de passe.");
  EXPECT_EQ(test::err_text(app.call("db_clear_cloud_link", {{"userId", "u1"}})),
            "Profil verrouillé — saisis le PIN / mot de passe.");
  // Reading the link needs the matching session but not an open gate: it answers null here, while
  // set and clear are refused in the same state.
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}})), nullptr);
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM cloud_link"), std::vector<std::string>{"0"});
  EXPECT_TRUE(db_changes(app).empty());
}

TEST(CollectionsCloudLink, SetStoresSealedTokensAndAnswersTheLinkWithoutThem) {
  test::TestApp app;
  sign_in(app, "u1");
  const Reply reply = set_link(app, link_args("u1", "https://cloud.example", "plain-access", "plain-refresh"));
  const Json link = test::ok_value(reply);
  // Both tokens begin with "plain-", so one search through the raw reply covers both of them,
  // whatever field they might appear in.
  EXPECT_EQ(reply.json.find("plain-"), std::string::npos) << reply.json;
  // The raw text is compared because the order of the keys would be lost in a parsed value.
  // `linkedAt` depends on the clock, so the prefix stops just before its value and the suffix
  // check starts just after it.
  EXPECT_TRUE(reply.json.starts_with(
      R"({"userId":"u1","accountId":"acc-1","email":"a@example.com","apiBaseUrl":"https://cloud.example","lastSyncAt":null,"linkedAt":)"))
      << reply.json;
  EXPECT_TRUE(reply.json.ends_with(R"(,"hasTokens":true})")) << reply.json;
  EXPECT_GT(link["linkedAt"].get<std::int64_t>(), 0);
  // UNION ALL keeps one row for each token even if the two stored texts were equal.
  for (const std::string& stored : test::sql_column(app, "SELECT access_token FROM cloud_link UNION ALL "
                                                         "SELECT refresh_token FROM cloud_link"))
    EXPECT_TRUE(stored.starts_with("tg1:")) << stored;
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}})), link);
  EXPECT_EQ(db_changes(app), std::vector<std::string>{change("cloud_link", "set", "u1")});

  // Two layers to check before use: the outer result says whether the read worked, the inner
  // optional whether the link has usable credentials. The values below show that the sealed tokens
  // open again to exactly what was given.
  auto credentials = cloud_sync_credentials(test::db_of(app), "u1");
  ASSERT_TRUE(credentials && *credentials);
  EXPECT_EQ((*credentials)->api_base, "https://cloud.example");
  EXPECT_EQ((*credentials)->access_token, "plain-access");
  EXPECT_EQ((*credentials)->refresh_token, "plain-refresh");
  EXPECT_EQ((*credentials)->expires_at, 1700000000000);
}

// `why` becomes the test's name, so it must be unique and made of letters, digits and underscores.
// `stored` is the address expected in the reply; it is null for refused cases, where it is not
// read.
struct AddressCase {
  const char* why;
  const char* given;
  bool accepted;
  const char* stored;
};

class CloudAddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CloudAddressRule, AcceptsHttpsAndLoopbackHttpOnly) {
  const auto& c = GetParam();
  test::TestApp app;
  sign_in(app, "u1");
  const Reply reply = set_link(app, link_args("u1", c.given, "A", "R"));
  if (c.accepted) {
    EXPECT_EQ(test::ok_value(reply)["apiBaseUrl"], c.stored);
  } else {
    // A refused address must leave no trace: no row is written and no change is announced.
    EXPECT_EQ(test::err_text(reply), "URL API non autorisée (localhost http(s) ou https public uniquement).");
    EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM cloud_link"), std::vector<std::string>{"0"});
    EXPECT_TRUE(db_changes(app).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloudAddressRule,
    ::testing::Values(
        AddressCase{"https_any_host", "https://cloud.example.org/api", true, "https://cloud.example.org/api"},
        AddressCase{"capitals_kept_space_trimmed", "HTTPS://Cloud.Example ", true, "HTTPS://Cloud.Example"},
        AddressCase{"loopback_address_with_port", "http://127.0.0.1:8787", true, "http://127.0.0.1:8787"},
        AddressCase{"loopback_name_with_path", "http://LOCALHOST/kb", true, "http://LOCALHOST/kb"},
        AddressCase{"loopback_name_alone", "http://localhost", true, "http://localhost"},
        AddressCase{"white_space_only", " \t ", true, ""},
        AddressCase{"empty", "", true, ""},
        AddressCase{"longer_host_on_loopback_name", "http://localhost.evil.example", false, nullptr},
        AddressCase{"longer_host_on_loopback_address", "http://127.0.0.10:80", false, nullptr},
        AddressCase{"plain_http_elsewhere", "http://cloud.example", false, nullptr},
        AddressCase{"at_sign", "https://user@cloud.example", false, nullptr},
        AddressCase{"backslash", "https://cloud.example\\x", false, nullptr},
        AddressCase{"too_short", "https:/", false, nullptr},
        AddressCase{"other_scheme", "ftp://cloud.example", false, nullptr}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(CollectionsCloudLink, LaterSetsKeepWhatIsNotGivenAndTheFirstLinkTime) {
  test::TestApp app;
  sign_in(app, "u1");
  const Json first = test::ok_value(set_link(app, link_args("u1", "https://a.example", "A", "R")));
  // Null has two meanings in a later set. For the address, the tokens and the expiry it keeps the
  // stored value; for the account and the email it overwrites with null, as the checks below show.
  Json again = link_args("u1", nullptr, nullptr, nullptr);
  again["accountId"] = nullptr;
  again["email"] = nullptr;
  again["expiresAt"] = nullptr;
  const Json kept = test::ok_value(set_link(app, again));
  EXPECT_EQ(kept["accountId"], nullptr);
  EXPECT_EQ(kept["email"], nullptr);
  EXPECT_EQ(kept["apiBaseUrl"], "https://a.example");
  EXPECT_EQ(kept["hasTokens"], true);
  EXPECT_EQ(kept["linkedAt"], first["linkedAt"]);
  EXPECT_EQ(test::sql_column(app, "SELECT expires_at FROM cloud_link"), std::vector<std::string>{"1700000000000"});

  // An empty string, unlike null, erases a token. It is stored as an empty text and not sealed, so
  // the two columns joined give just "|"; a NULL in either would make the whole expression NULL.
  const Json emptied = test::ok_value(set_link(app, link_args("u1", nullptr, "", "")));
  EXPECT_EQ(emptied["hasTokens"], false);
  EXPECT_EQ(test::sql_column(app, "SELECT access_token || '|' || refresh_token FROM cloud_link"),
            std::vector<std::string>{"|"});
  EXPECT_FALSE(*cloud_sync_credentials(test::db_of(app), "u1"));
}

TEST(CollectionsCloudLink, SyncCredentialsUseTheDefaultOrTrimmedAddressWithoutTrailingSlashes) {
  test::TestApp app;
  sign_in(app, "u1");
  DbState& db = test::db_of(app);
  // Having no link is not an error: the read succeeds and holds no credentials.
  EXPECT_FALSE(*cloud_sync_credentials(db, "u1"));

  // The trailing slashes go when the credentials are read, so that a path such as /auth/logout can
  // be appended without doubling the slash.
  ASSERT_TRUE(set_link(app, link_args("u1", "https://kb.example///", "A", "R")).ok);
  EXPECT_EQ((*cloud_sync_credentials(db, "u1"))->api_base, "https://kb.example");
  // A row stored before addresses were trimmed still reaches the service.
  test::sql_exec(app, "UPDATE cloud_link SET api_base_url = 'https://kb.example/ '");
  EXPECT_EQ((*cloud_sync_credentials(db, "u1"))->api_base, "https://kb.example");
  ASSERT_TRUE(set_link(app, link_args("u1", "  ", "A", "R")).ok);
  EXPECT_EQ((*cloud_sync_credentials(db, "u1"))->api_base, "http://127.0.0.1:8787");

  // Tokens sealed under a key this run does not know: no credentials, yet the link says it has tokens.
  test::sql_exec(app, "UPDATE cloud_link SET access_token = 'tg1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', "
                      "refresh_token = 'tg1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'");
  // `hasTokens` tells that something is stored, not that it can be opened, so it stays true while
  // the sync gets no credentials.
  EXPECT_FALSE(*cloud_sync_credentials(db, "u1"));
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}}))["hasTokens"], true);
}

TEST(CollectionsCloudLink, TokenUpdateSyncStampAndClear) {
  test::TestApp app;
  sign_in(app, "u1");
  DbState& db = test::db_of(app);
  // The clear revokes the session, so the link names a service on this machine.
  test::EchoServer cloud;
  ASSERT_TRUE(set_link(app, link_args("u1", cloud.base(), "A", "R")).ok);
  // Drops the event of the set above, so that the list compared at the end starts with the sync
  // stamp.
  app.events.clear();

  ASSERT_TRUE(update_cloud_tokens(*app.app, db, "u1", "new-access", "new-refresh", 42));
  auto credentials = *cloud_sync_credentials(db, "u1");
  EXPECT_EQ(credentials->access_token, "new-access");
  EXPECT_EQ(credentials->refresh_token, "new-refresh");
  EXPECT_EQ(credentials->expires_at, 42);
  EXPECT_TRUE(test::sql_column(app, "SELECT access_token FROM cloud_link")[0].starts_with("tg1:"));
  // New tokens are sealed and stored without an event, unlike a set, a stamp or a clear.
  EXPECT_TRUE(db_changes(app).empty());

  auto synced = mark_cloud_synced(*app.app, db, "u1");
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}}))["lastSyncAt"], *synced);

  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  // Clearing twice is allowed: the second call finds no row, still answers null and still
  // announces a clear, which is why the event list below ends with two.
  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}})), nullptr);
  EXPECT_EQ(mark_cloud_synced(*app.app, db, "u1").error(), "Lien cloud introuvable.");
  // With no row the token update succeeds but creates nothing, so a refresh that finishes after a
  // clear cannot bring the link back. The sync stamp in the same state is an error.
  EXPECT_TRUE(update_cloud_tokens(*app.app, db, "u1", "x", "y", 1));
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM cloud_link"), std::vector<std::string>{"0"});
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("cloud_link", "sync", "u1"), change("cloud_link", "clear", "u1"),
                                                      change("cloud_link", "clear", "u1")}));

  // The token update checks the gate even when there is no link to change.
  lock_session_gate(*app.app);
  EXPECT_EQ(update_cloud_tokens(*app.app, db, "u1", "x", "y", 1).error(),
            "Profil verrouillé — saisis le PIN / mot de passe.");
}

TEST(CollectionsCloudLink, ClearRevokesTheStoredRefreshTokenAndAFailingServiceDoesNotBlockIt) {
  test::TestApp app;
  sign_in(app, "u1");
  test::EchoServer cloud([](const test::SeenRequest&) {
    test::EchoReply reply;
    reply.status = 500;
    return reply;
  });
  // The trailing slash and the quotes are deliberate: the target must still be /auth/logout with
  // one slash, and the token must come through JSON escaping unchanged.
  ASSERT_TRUE(set_link(app, link_args("u1", cloud.base() + "/", "A", "refresh \"R\"")).ok);

  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  const auto seen = requests_once(cloud, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/auth/logout");
  // The logout carries no access token; the refresh token in the body is all that names the
  // session to revoke.
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
  EXPECT_EQ(Json::parse(seen[0].body), (Json{{"refreshToken", "refresh \"R\""}}));
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}})), nullptr);

  // A service that is not there: the link goes all the same.
  ASSERT_TRUE(set_link(app, link_args("u1", "http://127.0.0.1:1", "A", "R")).ok);
  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  EXPECT_EQ(test::ok_value(app.call("db_get_cloud_link", {{"userId", "u1"}})), nullptr);

  // Without a refresh token nothing is posted: the next logout is the next clear's.
  ASSERT_TRUE(set_link(app, link_args("u1", cloud.base(), "A", nullptr)).ok);
  // Forces the column to SQL NULL, whatever the set stored for a missing token.
  test::sql_exec(app, "UPDATE cloud_link SET refresh_token = NULL");
  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  ASSERT_TRUE(set_link(app, link_args("u1", cloud.base(), "A", "R2")).ok);
  EXPECT_EQ(test::ok_value(app.call("db_clear_cloud_link", {{"userId", "u1"}})), nullptr);
  // The first request is the one from the start of the test. Were the clear without a token to
  // post as well, its logout would come before R2's, or make a third request.
  const auto later = requests_once(cloud, 2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(Json::parse(later[1].body), (Json{{"refreshToken", "R2"}}));
}

TEST(CollectionsCloudLink, ClearAnswersWhileTheServiceHoldsTheLogout) {
  using namespace std::chrono_literals;
  test::TestApp app;
  // Declared after the application: it stops first, and its stop ends the held logout.
  test::FakeCloud cloud;
  // The reply is held for 120 s, longer than both the 3 s and the 20 s waits in this test, so
  // neither can succeed because the service answered.
  cloud.answer("/auth/logout", test::CloudReply(200, "{}", {}, 120s));
  sign_in(app, "u1");
  ASSERT_TRUE(set_link(app, link_args("u1", cloud.base(), "A", "R")).ok);
  app.events.clear();

  // The command runs on another thread so that this one can time it. If the assertion below fails,
  // the future's destructor waits for the call to end, so the captured `app` is still alive while
  // it runs.
  auto answer = std::async(std::launch::async, [&] { return app.call("db_clear_cloud_link", {{"userId", "u1"}}); });
  // Waiting on the service would hold the answer for the logout's 5 s limit.
  ASSERT_EQ(answer.wait_for(3s), std::future_status::ready) << "the clear waited on the service";
  EXPECT_EQ(test::ok_value(answer.get()), nullptr);
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM cloud_link"), std::vector<std::string>{"0"});
  EXPECT_EQ(db_changes(app), std::vector<std::string>{change("cloud_link", "clear", "u1")});
  // The revocation still went out, on its own.
  const auto seen = requests_once(cloud, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/auth/logout");
  EXPECT_EQ(Json::parse(seen[0].body), (Json{{"refreshToken", "R"}}));
}

TEST(CollectionsCloudLink, BrokenLockRefusesEveryCommand) {
  test::TestApp app;
  sign_in(app, "u1");
  // The user is signed in and unlocked, so the refusals below come from the broken lock and not
  // from the session guards.
  test::poison_database(app);
  EXPECT_EQ(test::err_text(app.call("db_get_cloud_link", {{"userId", "u1"}})), "Base de données verrouillée.");
  EXPECT_EQ(test::err_text(set_link(app, link_args("u1", nullptr, "A", "R"))), "Base de données verrouillée.");
  EXPECT_EQ(test::err_text(app.call("db_clear_cloud_link", {{"userId", "u1"}})), "Base de données verrouillée.");
  // The direct read reports an error here, which its caller can tell from the empty success given
  // when there is no link.
  EXPECT_EQ(cloud_sync_credentials(test::db_of(app), "u1").error(), "Base de données verrouillée.");
  EXPECT_TRUE(db_changes(app).empty());
}

}  // namespace
}  // namespace tg
