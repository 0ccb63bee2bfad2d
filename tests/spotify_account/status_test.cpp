// The Spotify status and disconnection: the exact JSON of an empty profile, a profile never
// linked, stored tokens that no longer open, and what a disconnection clears, keeps, refuses
// and reports.

#include <gtest/gtest.h>

#include "dictionary/active_knowledge.hpp"
#include "support/collections_fixtures.hpp"
#include "spotify_profiles/profiles.hpp"
#include "accounts/session_gate.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_account/status.hpp"

namespace tg {
namespace {

// The knowledge part expected when nothing has been synced. The tests compare whole strings, so
// the order of the keys and the nulls are checked along with the values.
constexpr const char* empty_summary =
    R"({"syncedAt":null,"displayName":null,"likedCount":0,"artistCount":0,"classifiedArtists":0,"groups":[]})";

// A linked, active profile "p1" with a name and an avatar.
void link_profile(test::TestApp& app) {
  // A fatal assertion in a helper returns only from the helper: if the save fails, the calling
  // test goes on with no active profile set here.
  ASSERT_TRUE(save_profile_tokens(*app.app, "p1", "cid-1", "access-token-1", "refresh-token-1", 4000000000, "Ana",
                                  "https://i.example/a.png"));
  set_active_spotify_profile_id(*app.app, "p1");
}

// With no profile at all, a disconnection is answered like a status, not as an error, and none of
// the three calls may make a profile active.
TEST(SpotifyStatus, NothingActiveNothingStored) {
  test::TestApp app;
  const std::string empty = std::string(R"({"connected":false,"hasStoredAuth":false,"clientId":null,"avatarUrl":null,)") +
                            R"("knowledge":)" + empty_summary + "}";
  EXPECT_EQ(app.call("spotify_status").json, empty);
  EXPECT_EQ(app.call("spotify_status_summary").json, empty);
  EXPECT_EQ(app.call("spotify_disconnect").json, empty);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), std::nullopt);
}

TEST(SpotifyStatus, ProfileWithAClientIdButNeverLinked) {
  test::TestApp app;
  // The spaces around the client id are deliberate: the status below must give it back as "cid-9".
  // An id without tokens is reported, yet counts neither as connected nor as stored authorisation.
  test::ok_value(app.call("db_upsert_spotify_profile",
                          {{"profile",
                            {{"id", "p1"}, {"userId", "u1"}, {"name", "Moi"}, {"clientId", "  cid-9 "}, {"createdAt", 1},
                             {"lastUsedAt", 1}, {"likedCount", 0}, {"artistCount", 0}, {"groupCount", 0},
                             {"isActive", true}}}}));
  const Json status = test::ok_value(app.call("spotify_status"));
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["hasStoredAuth"], false);
  EXPECT_EQ(status["clientId"], "cid-9");
}

TEST(SpotifyStatus, LinkedProfileAndTokensThatNoLongerOpen) {
  test::TestApp app;
  link_profile(app);
  set_active_spotify_profile_id(*app.app, "p1");
  // One artist with 12 likes, classified under Rock, so the status must show one classified artist
  // and a single group of 12 likes. That group's artist list stays empty although its artistCount
  // is 1.
  ASSERT_TRUE(save_active_knowledge(*app.app, Knowledge{1, 12, {{"a", {"A", "s", 12, {}, "Rock", "Rock"}}}, "17", "Ana"}));
  const Reply linked = app.call("spotify_status");
  EXPECT_EQ(linked.json, std::string(R"({"connected":true,"hasStoredAuth":true,"clientId":"cid-1",)") +
                             R"("avatarUrl":"https://i.example/a.png","knowledge":{"syncedAt":"17","displayName":"Ana",)" +
                             R"("likedCount":12,"artistCount":1,"classifiedArtists":1,"groups":[{"genre":"Rock",)" +
                             R"("folder":"Rock","artistCount":1,"likes":12,"artists":[]}]}})");
  // The summary leaves out the groups even though the full status has just listed one.
  EXPECT_EQ(test::ok_value(app.call("spotify_status_summary"))["knowledge"]["groups"], Json::array());

  // Written straight to the row, bypassing save_profile_tokens, so that a token is present but
  // cannot be opened. This separates the two flags: hasStoredAuth stays true while connected turns
  // false.
  test::sql_exec(app, "UPDATE spotify_profiles SET access_token = 'tg1:AAAAnotsealedhere', refresh_token = ''");
  const Json broken = test::ok_value(app.call("spotify_status"));
  EXPECT_EQ(broken["connected"], false);
  EXPECT_EQ(broken["hasStoredAuth"], true);
  EXPECT_EQ(broken["clientId"], "cid-1");  // from the row: the record could not be read
}

TEST(SpotifyStatus, ResumableProfileBecomesActive) {
  test::TestApp app;
  link_profile(app);
  // The tokens stay stored and only the active choice is dropped. The status call is therefore
  // more than a read: it must pick p1 again and record it in the meta table.
  set_active_spotify_profile_id(*app.app, std::nullopt);
  EXPECT_EQ(test::ok_value(app.call("spotify_status"))["connected"], true);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p1");
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'active_spotify_profile'"),
            std::vector<std::string>{"p1"});
}

TEST(SpotifyDisconnect, ClearsTokensKeepsNameAndAvatar) {
  test::TestApp app;
  link_profile(app);
  // Drops what the linking recorded, so that the list compared at the end holds the
  // disconnection's change alone.
  app.events.clear();
  const Reply status = app.call("spotify_disconnect");
  EXPECT_EQ(status.json, std::string(R"({"connected":false,"hasStoredAuth":false,"clientId":null,"avatarUrl":null,)") +
                             R"("knowledge":)" + empty_summary + "}");
  // Columns are joined by bars: three cleared texts, an expiry of 0, then the name and avatar. The
  // row keeps the avatar even though the status just answered avatarUrl null.
  EXPECT_EQ(test::sql_rows(app, "SELECT client_id, access_token, refresh_token, expires_at, display_name, avatar_url "
                                "FROM spotify_profiles"),
            std::vector<std::string>{"|||0|Ana|https://i.example/a.png"});
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{test::change("spotify_profiles", "auth", "p1")});
}

TEST(SpotifyDisconnect, RefusedForALockedSessionUser) {
  test::TestApp app;
  link_profile(app);
  // Names u1 as the session's user without unlocking anything. Unlocking u2 next only changes the
  // refusal's text; the disconnection passes once the unlocked user is the session's own.
  test::sql_exec(app, "INSERT INTO session (id, user_id) VALUES (1, 'u1')");
  EXPECT_EQ(test::err_text(app.call("spotify_disconnect")), "Profil verrouillé — saisis le PIN / mot de passe.");
  ASSERT_TRUE(unlock_session_gate(*app.app, "u2"));
  EXPECT_EQ(test::err_text(app.call("spotify_disconnect")), "Profil verrouillé — déverrouille d’abord ce compte.");
  ASSERT_TRUE(unlock_session_gate(*app.app, "u1"));
  EXPECT_EQ(test::ok_value(app.call("spotify_disconnect"))["connected"], false);
}

TEST(SpotifyDisconnect, AClearThatFailsIsReportedNotAnsweredAsDisconnected) {
  test::TestApp app;
  link_profile(app);
  // Created after the linking, since it aborts each later update of the table. The text it raises
  // must reach the caller unchanged.
  test::sql_exec(app, "CREATE TRIGGER keep_tokens BEFORE UPDATE ON spotify_profiles "
                      "BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
  EXPECT_EQ(test::err_text(app.call("spotify_disconnect")), "disque plein");
  test::poison_database(app);
  EXPECT_EQ(test::err_text(app.call("spotify_disconnect")), "Base de données verrouillée.");
}

}  // namespace
}  // namespace tg
