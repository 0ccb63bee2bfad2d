// The dictionary's sync with the cloud service against a fake service on 127.0.0.1: the guards,
// the refresh rule at its boundary, the mirror's exact text, the pool queries in chunks, the
// merge of what the pool knows (only places of the genre tree), the failures that leave the stamp
// unwritten, a refused redirect, a dictionary that failed to load, and the automatic run.

#include <gtest/gtest.h>

#include <set>

#include "accounts/session_gate.hpp"
#include "cloud/cloud_client.hpp"
#include "cloud/cloud_link.hpp"
#include "cloud/knowledge_sync.hpp"
#include "core/text.hpp"
#include "db/knowledge_store.hpp"
#include "dictionary/active_knowledge.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "support/collections_fixtures.hpp"
#include "support/fake_cloud.hpp"

namespace tg {
namespace {

// The sync's clock is pinned to this value, so an expiry can be placed one millisecond to either
// side of the refresh limit.
constexpr std::int64_t now = 1700000000000;

// With the defaults the artist has no parent and no sub, which makes it pending: left out of the
// mirror and asked for in the pool. The empty text and the zero are its Spotify id and its likes.
KnowledgeArtist artist(std::string name, std::string parent = "", std::string sub = "",
                       std::vector<std::string> raw = {}) {
  return {std::move(name), "", 0, std::move(raw), std::move(parent), std::move(sub)};
}

// Members are destroyed in reverse order, so the application stops while the fake service is still
// there.
struct SyncFixture {
  test::FakeCloud cloud;
  test::TestApp app;

  // Leaves u1 signed in and unlocked, with p_1 as the active profile and its dictionary stored,
  // but with no cloud link: a test that needs one calls `link`. The default dictionary is empty.
  explicit SyncFixture(const Knowledge& knowledge = {}) {
    test::sql_exec(app, "INSERT INTO session (id, user_id) VALUES (1, 'u1')");
    EXPECT_TRUE(unlock_session_gate(*app.app, "u1"));
    test::sql_exec(app, "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, "
                        "liked_count) VALUES ('p_1', 'u1', 'Moi', 'cid', 1, 1, 3)");
    EXPECT_TRUE(write_profile_knowledge(test::db_of(app), "p_1", knowledge));
    set_active_spotify_profile_id(*app.app, "p_1");
    cloud_service(*app.app).now_millis = [] { return now; };
  }

  // Goes through the real command, so the tokens are sealed and the gate must be open. The events
  // are cleared afterwards, so a test sees only what its sync announces.
  void link(const Json& access, const Json& refresh, const Json& expires_at) {
    const Json args{{"userId", "u1"},         {"accountId", "acc"},      {"email", "a@example.com"},
                    {"apiBaseUrl", cloud.base()}, {"accessToken", access}, {"refreshToken", refresh},
                    {"expiresAt", expires_at}};
    (void)test::ok_value(app.call("db_set_cloud_link", args));
    app.events.clear();
  }

  Reply sync() { return app.call("knowledge_cloud_sync", {{"userId", "u1"}}); }

  // A link that was never synced gives one entry, the text "NULL"; without a link the list is
  // empty.
  std::vector<std::string> last_sync() { return test::sql_column(app, "SELECT last_sync_at FROM cloud_link"); }
};

// `expiry_after_now` is an offset in milliseconds from the pinned clock, and no value means that
// the link stores no expiry. `why` names the test, as in the address cases.
struct RefreshCase {
  const char* why;
  const char* access;
  const char* refresh;
  std::optional<std::int64_t> expiry_after_now;
  bool refreshed;
};

class CloudRefreshRule : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(CloudRefreshRule, RefreshesAnEmptyTokenOrOneExpiringWithinThirtySeconds) {
  const RefreshCase& c = GetParam();
  SyncFixture f;
  // An offset of 30000 is sent as 1700000030000. A missing one must go out as JSON null, not as
  // zero, which would count as long expired.
  f.link(c.access, c.refresh, c.expiry_after_now ? Json(now + *c.expiry_after_now) : Json(nullptr));
  (void)test::ok_value(f.sync());

  const auto refreshes = f.cloud.requests_to("/auth/refresh");
  const auto mirrors = f.cloud.requests_to("/knowledge/mirror");
  // The mirror is sent even though this fixture's dictionary is empty, so its authorization header
  // shows which token the sync ended up using.
  ASSERT_EQ(mirrors.size(), 1u);
  if (c.refreshed) {
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].method, "POST");
    EXPECT_EQ(refreshes[0].body, R"({"refreshToken":")" + std::string(c.refresh) + R"("})");
    // The refresh is made without a bearer header, since its access token is empty or about to
    // expire. The mirror that follows must already use the new one.
    EXPECT_EQ(refreshes[0].authorization, "");
    EXPECT_EQ(mirrors[0].authorization, "Bearer fresh-access");
    // The whole new set is stored, refresh token and expiry included, so the next run starts from
    // what the service last issued.
    auto stored = cloud_sync_credentials(test::db_of(f.app), "u1");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->access_token, test::FakeCloud::issued_access);
    EXPECT_EQ((*stored)->refresh_token, test::FakeCloud::issued_refresh);
    EXPECT_EQ((*stored)->expires_at, test::FakeCloud::issued_expiry);
  } else {
    EXPECT_TRUE(refreshes.empty());
    EXPECT_EQ(mirrors[0].authorization, "Bearer " + std::string(c.access));
  }
}

// The limit is inclusive: 30000 ms ahead refreshes, 30001 does not. A token without an expiry is
// taken as still good, unless it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudRefreshRule,
    ::testing::Values(RefreshCase{"no_expiry_stored", "old", "r1", std::nullopt, false},
                      RefreshCase{"expiry_exactly_30000_ms_ahead", "old", "r1", 30000, true},
                      RefreshCase{"expiry_30001_ms_ahead", "old", "r1", 30001, false},
                      RefreshCase{"already_expired", "old", "r1", -5, true},
                      RefreshCase{"empty_access_token_without_expiry", "", "r1", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(CloudSync, ExpiredTokenWithoutRefreshTokenSendsNothing) {
  SyncFixture f;
  // The expiry equals the clock, so a refresh is due, but there is no refresh token to make it
  // with. The stale access token is not tried either.
  f.link("old", "", now);
  EXPECT_EQ(test::err_text(f.sync()), "Session cloud expirée — reconnecte-toi.");
  EXPECT_TRUE(f.cloud.requests().empty());
}

TEST(CloudSync, RefusalsComeBeforeAnyRequest) {
  {
    SyncFixture f;
    EXPECT_EQ(test::err_text(f.sync()), "Compte cloud non lié.");
  }
  {
    SyncFixture f;
    f.link("a", "r", nullptr);
    lock_session_gate(*f.app.app);
    EXPECT_EQ(test::err_text(f.sync()), "Profil verrouillé — saisis le PIN / mot de passe.");
    // The gate is still locked when the session goes, and the answer changes from the locked
    // profile to the missing session: the session is checked first.
    test::sql_exec(f.app, "DELETE FROM session");
    EXPECT_EQ(test::err_text(f.sync()), "Aucune session active.");
    EXPECT_TRUE(f.cloud.requests().empty());
    EXPECT_EQ(f.last_sync(), std::vector<std::string>{"NULL"});
  }
}

TEST(CloudSync, MirrorSortsEveryKeyAndCarriesOnlyClassifiedArtists) {
  Knowledge knowledge;
  knowledge.likedCount = 3;
  knowledge.syncedAt = "2024-01-01T00:00:00Z";
  knowledge.displayName = "Moi";
  // The keys go in as zed, then alpha, so the order in the body below must come from sorting and
  // not from insertion.
  knowledge.artists["zed"] = {"Zed", "s2", 1, {"rock"}, "Rock", "Rock"};
  knowledge.artists["alpha"] = {"Alpha", "s1", 2, {"jazz", "bop"}, "Jazz", "Jazz"};
  knowledge.artists["blank"] = artist("Blank", "  ");
  knowledge.artists["zorglub"] = artist("Zorglub");
  SyncFixture f(knowledge);
  f.link("a", "r", nullptr);

  const Reply reply = f.sync();
  const Json result = test::ok_value(reply);
  const auto mirrors = f.cloud.requests_to("/knowledge/mirror");
  ASSERT_EQ(mirrors.size(), 1u);
  EXPECT_EQ(mirrors[0].method, "PUT");
  EXPECT_EQ(mirrors[0].content_type, "application/json");
  // The body is compared byte for byte: keys sorted at each level, no spaces, and neither blank
  // nor zorglub, since they have no usable parent. Adding, renaming or reordering a field changes
  // this text.
  EXPECT_EQ(mirrors[0].body,
            R"({"artists":{)"
            R"("alpha":{"likes":2,"name":"Alpha","parent":"Jazz","rawGenres":["jazz","bop"],"spotifyId":"s1","sub":"Jazz"},)"
            R"("zed":{"likes":1,"name":"Zed","parent":"Rock","rawGenres":["rock"],"spotifyId":"s2","sub":"Rock"}},)"
            R"("displayName":"Moi","likedCount":3,"profileId":"p_1","syncedAt":"2024-01-01T00:00:00Z","version":1})");

  // A parent of spaces counts as unclassified for the pool (the merge still never fills it).
  const auto pools = f.cloud.requests_to("/knowledge/pool");
  ASSERT_EQ(pools.size(), 1u);
  // The pool is asked only about the two artists that the mirror left out, in sorted order and
  // with plain commas between the keys.
  EXPECT_EQ(pools[0].target, "/knowledge/pool?keys=blank,zorglub&limit=5000");
  EXPECT_EQ(pools[0].authorization, "Bearer a");

  EXPECT_EQ(reply.json, R"({"pushed":2,"filled":0,"lastSyncAt":)" + std::to_string(result["lastSyncAt"].get<std::int64_t>()) +
                            R"(,"profileId":"p_1"})");
  EXPECT_EQ(f.last_sync(), std::vector<std::string>{std::to_string(result["lastSyncAt"].get<std::int64_t>())});
  // Nothing was filled, so the dictionary is not saved again, no second mirror is sent, and the
  // stamp is the only change announced.
  EXPECT_EQ(test::db_changes(f.app), std::vector<std::string>{test::change("cloud_link", "sync", "u1")});
}

TEST(CloudSync, PendingKeysGoInQueriesOfAtMost1500PercentEncoded) {
  Knowledge knowledge;
  // Mixes characters that must be encoded (space, ampersand, the two UTF-8 bytes of é) with the
  // four marks that a URL leaves as they are.
  const std::string odd_key = "a b&\xC3\xA9-._~";
  knowledge.artists[odd_key] = artist("Odd");
  // Three-character keys keep each target under the 8 KiB that the test server reads.
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Counts in base 36: 0 gives "000", 1 gives "001" and 2999 gives "2bb". The digits are in byte
  // order, so the keys are created already sorted, and all of them start with 0, 1 or 2, which
  // puts the odd key last.
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string key{digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
    knowledge.artists[key] = artist(key);
  }
  SyncFixture f(knowledge);
  f.link("a", "r", nullptr);
  (void)test::ok_value(f.sync());

  const auto pools = f.cloud.requests_to("/knowledge/pool");
  ASSERT_EQ(pools.size(), 3u);
  std::vector<std::size_t> sizes;
  std::set<std::string> asked;
  for (const auto& request : pools) {
    EXPECT_TRUE(request.target.ends_with("&limit=5000"));
    const auto keys = test::FakeCloud::pool_keys(request);
    sizes.push_back(keys.size());
    asked.insert(keys.begin(), keys.end());
  }
  // 3000 generated keys and the odd one make 3001: two full queries and one with a single key. The
  // set below has the same total, so no key is asked twice or lost where the list is cut.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1500, 1500, 1}));
  EXPECT_EQ(asked.size(), 3001u);
  EXPECT_TRUE(asked.contains(odd_key));
  EXPECT_TRUE(pools[0].target.starts_with("/knowledge/pool?keys=000,001,")) << pools[0].target.substr(0, 60);
  EXPECT_EQ(pools[2].target, "/knowledge/pool?keys=a%20b%26%C3%A9-._~&limit=5000") << "the last key, encoded";
}

TEST(CloudSync, PoolFailureEndsTheSyncWithoutTheStamp) {
  Knowledge knowledge;
  knowledge.artists["zorglub"] = artist("Zorglub");
  SyncFixture f(knowledge);
  f.link("a", "r", nullptr);
  f.cloud.answer("/knowledge/pool", test::CloudReply(500, "boom"));
  EXPECT_EQ(test::err_text(f.sync()), "Pool échoué: boom");
  // The mirror goes out before the pool is asked, so it has already been sent when the pool fails.
  // Only the stamp and its event are held back.
  EXPECT_EQ(f.cloud.requests_to("/knowledge/mirror").size(), 1u);
  EXPECT_EQ(f.last_sync(), std::vector<std::string>{"NULL"});
  EXPECT_TRUE(test::db_changes(f.app).empty());
}

TEST(CloudSync, FailedAnswersAreQuotedShortAndWithoutCredentials) {
  struct Case {
    const char* name;
    std::string body;
    std::string starts;
  };
  // Both bodies are longer than the quote limit, so each message must end in an ellipsis. The
  // second repeats the request's header, whose token "a" must be replaced before the text is
  // shown.
  const std::vector<Case> cases{
      {"a 2 MB page", "<html>" + std::string(2 << 20, 'x'), "Pool échoué: <html>xxx"},
      {"the request echoed", "GET /knowledge/pool\nAuthorization: Bearer a\n" + std::string(500, '-'),
       "Pool échoué: GET /knowledge/pool\nAuthorization: Bearer …\n---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Knowledge knowledge;
    knowledge.artists["zorglub"] = artist("Zorglub");
    SyncFixture f(knowledge);
    f.link("a", "r", nullptr);
    f.cloud.answer("/knowledge/pool", test::CloudReply(500, c.body));
    const std::string error = test::err_text(f.sync());
    EXPECT_TRUE(error.starts_with(c.starts)) << error.substr(0, 100);
    EXPECT_TRUE(error.ends_with("…"));
    // Counted in characters, not bytes, because the message holds accents; the extra one is the
    // closing ellipsis.
    EXPECT_LE(scalar_count(error), std::string_view("Pool échoué: ").size() + quoted_text_characters + 1);
    EXPECT_EQ(f.last_sync(), std::vector<std::string>{"NULL"});
  }
}

TEST(CloudSync, PoolFillsOnlyPendingKnownArtistsWithPlacesOfTheGenreTree) {
  Knowledge knowledge;
  knowledge.artists["qalbi one"] = artist("Qalbi One");
  knowledge.artists["qalbi two"] = artist("Qalbi Two");
  knowledge.artists["qalbi spaced"] = artist("Qalbi Spaced");
  knowledge.artists["qalbi bad parent"] = artist("Qalbi Bad Parent");
  knowledge.artists["qalbi bad sub"] = artist("Qalbi Bad Sub");
  knowledge.artists["qalbi long"] = artist("Qalbi Long");
  knowledge.artists["qalbi blank"] = artist("Qalbi Blank");
  knowledge.artists["qalbi set"] = artist("Qalbi Set", "Rock", "Rock");
  SyncFixture f(knowledge);
  f.link("a", "r", nullptr);
  // Each pool entry tries one rule: an empty sub, a full place, outer spaces, an unknown parent, a
  // sub outside the tree, an overlong sub, and a blank parent whose sub alone is not enough.
  f.cloud.put_pool("qalbi one", "Jazz", "");
  f.cloud.put_pool("qalbi two", "Hip-Hop", "Rap");
  f.cloud.put_pool("qalbi spaced", " Pop ", " Pop urbaine ");
  f.cloud.put_pool("qalbi bad parent", "Zorglub Core", "");
  f.cloud.put_pool("qalbi bad sub", "Rock", "..\\..\\etc");
  f.cloud.put_pool("qalbi long", "Rock", std::string(200, 'x'));
  f.cloud.put_pool("qalbi blank", "   ", "Rap");
  // These three entries were not asked for in this form: an artist already classified here, a key
  // the dictionary lacks, and a second answer for "qalbi one". None of them may change the
  // dictionary.
  f.cloud.add_extra_entry(R"({"artistKey":"qalbi set","parent":"Jazz","sub":""})");
  f.cloud.add_extra_entry(R"({"artistKey":"not in the dictionary","parent":"Jazz","sub":""})");
  f.cloud.add_extra_entry(R"({"artistKey":"qalbi one","parent":"Rock","sub":""})");

  const Json result = test::ok_value(f.sync());
  // Filled are "qalbi one", "qalbi two" and "qalbi spaced". The single pushed artist is "qalbi
  // set", the only one classified before the merge.
  EXPECT_EQ(result["filled"], 3);
  EXPECT_EQ(result["pushed"], 1) << "the first upload's count";
  const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p_1");
  auto place = [&](const std::string& key) { return stored.artists.at(key).parent + "/" + stored.artists.at(key).sub; };
  EXPECT_EQ(place("qalbi one"), "Jazz/Jazz") << "an empty sub is the parent; the first entry wins";
  EXPECT_EQ(place("qalbi two"), "Hip-Hop/Rap");
  EXPECT_EQ(place("qalbi spaced"), "Pop/Pop urbaine");
  EXPECT_EQ(place("qalbi set"), "Rock/Rock");
  // A place of "/" means that parent and sub are both still empty: a bad sub rejects the whole
  // entry, and its valid parent is not kept.
  for (const char* skipped : {"qalbi bad parent", "qalbi bad sub", "qalbi long", "qalbi blank"})
    EXPECT_EQ(place(skipped), "/") << skipped;
  EXPECT_EQ(stored.artists.count("not in the dictionary"), 0u);

  const auto mirrors = f.cloud.requests_to("/knowledge/mirror");
  // A merge that filled something is followed by a second mirror, so the service also gets the new
  // places. The filled dictionary is saved before the stamp is written, as the order of the events
  // shows.
  ASSERT_EQ(mirrors.size(), 2u);
  EXPECT_NE(mirrors[1].body.find(R"("qalbi two":{"likes":0,"name":"Qalbi Two","parent":"Hip-Hop")"), std::string::npos);
  EXPECT_EQ(test::db_changes(f.app), (std::vector<std::string>{test::change("knowledge", "save", "p_1"),
                                                              test::change("cloud_link", "sync", "u1")}));
}

TEST(CloudSync, RedirectsAreNotFollowed) {
  SyncFixture f;
  // The empty access token makes the refresh the first request. A 307 asks the client to repeat
  // the same method and body at the new address, so following it would send the refresh token
  // there.
  f.link("", "r1", nullptr);
  f.cloud.answer("/auth/refresh", test::CloudReply(307, "moved", {{"Location", f.cloud.base() + "/elsewhere"}}));
  EXPECT_EQ(test::err_text(f.sync()), "Refresh cloud échoué: moved");
  EXPECT_EQ(f.cloud.requests().size(), 1u) << "nothing went to the redirect's target";
}

TEST(CloudSync, DictionaryThatFailedToLoadIsNeitherSentNorStored) {
  Knowledge knowledge;
  knowledge.artists["alpha"] = artist("Alpha", "Jazz", "Jazz");
  SyncFixture f(knowledge);
  f.link("a", "r", nullptr);
  // Puts text where the reader expects a number, so the stored dictionary can no longer be loaded.
  test::sql_exec(f.app, "UPDATE knowledge_artists SET likes = 'many'");
  const auto unreadable = read_profile_knowledge(test::db_of(f.app), "p_1");
  ASSERT_FALSE(unreadable);
  // A French sentence for the person; the database library's own text goes to the log.
  EXPECT_EQ(test::err_text(f.sync()), std::string(knowledge_unread_text));
  EXPECT_NE(unreadable.error(), std::string(knowledge_unread_text));
  // A failed load must not pass for an empty dictionary, which would be uploaded in place of the
  // real one.
  EXPECT_TRUE(f.cloud.requests_to("/knowledge/mirror").empty());
  EXPECT_TRUE(test::db_changes(f.app).empty());
}

TEST(CloudSync, UnreadableLinkAnswersInFrench) {
  SyncFixture f;
  f.link("a", "r", nullptr);
  // Breaks the link row in the same way. The service's address is in that row too, so the sync
  // stops before any request.
  test::sql_exec(f.app, "UPDATE cloud_link SET expires_at = 'soon'");
  EXPECT_EQ(test::err_text(f.sync()), std::string(cloud_link_storage_text));
  EXPECT_TRUE(f.cloud.requests().empty());
}

TEST(CloudSync, AbsurdTokenSizesAreRefusedAndTheStoredTokensKept) {
  const std::string huge(3 << 20, 'x');
  struct Case {
    const char* why;
    std::string access, refresh;
  };
  // Only one token is oversized in each case, so both need their own size check; a check on the
  // access token alone would let the second case through.
  const std::vector<Case> cases{{"access token of 3 MB", huge, "r2"}, {"refresh token of 3 MB", "a2", huge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SyncFixture f;
    f.link("", "r1", nullptr);
    // The row is compared in its sealed form together with the expiry, so a partial write, such as
    // the reply's expiry of 1 beside the old tokens, would show.
    const auto before = test::sql_rows(f.app, "SELECT access_token, refresh_token, expires_at FROM cloud_link");
    f.cloud.answer("/auth/refresh", test::CloudReply(200, R"({"accessToken":")" + c.access + R"(","refreshToken":")" +
                                                              c.refresh + R"(","expiresAt":1})"));
    EXPECT_EQ(test::err_text(f.sync()), std::string(cloud_token_refused_text));
    EXPECT_EQ(test::sql_rows(f.app, "SELECT access_token, refresh_token, expires_at FROM cloud_link"), before);
    EXPECT_TRUE(f.cloud.requests_to("/knowledge/mirror").empty());
  }
}

TEST(CloudSync, AutoSyncRunsOnlyForALinkedUnlockedSessionUser) {
  {
    SyncFixture f;
    // The automatic run is finished when the call returns, so the requests can be counted at once,
    // with no waiting as for the background logout.
    auto_cloud_sync(*f.app.app);
    EXPECT_TRUE(f.cloud.requests().empty()) << "no link";
  }
  {
    SyncFixture f;
    f.link("a", "r", nullptr);
    lock_session_gate(*f.app.app);
    auto_cloud_sync(*f.app.app);
    EXPECT_TRUE(f.cloud.requests().empty()) << "not unlocked";
    // A skipped automatic run is silent: it announces nothing at all, not even the refusal that
    // the command would answer.
    EXPECT_TRUE(f.app.events.events().empty());
  }
  {
    SyncFixture f;
    f.link("a", "r", nullptr);
    auto_cloud_sync(*f.app.app);
    EXPECT_EQ(f.cloud.requests_to("/knowledge/mirror").size(), 1u);
    EXPECT_NE(f.last_sync(), std::vector<std::string>{"NULL"});
  }
}

// The sub must belong to its own parent: Drill is accepted under Hip-Hop and refused under Rock.
// The parent must match exactly, so "rock" fails, while the sub "rock" passes under "Rock". An
// empty sub is fine, an empty parent is not, and "Sans genre" does not count as a place.
TEST(CloudSync, PoolGenresMustBePlacesOfTheGenreTree) {
  struct Case {
    const char* parent;
    const char* sub;
    bool accepted;
  };
  for (const Case& c : {Case{"Rock", "", true}, Case{"Rock", "Rock", true}, Case{"Rock", "rock", true},
                        Case{"Hip-Hop", "Drill", true}, Case{"rock", "", false}, Case{"Rock", "Drill", false},
                        Case{"Sans genre", "", false}, Case{"Rock", "../x", false}, Case{"", "", false}})
    EXPECT_EQ(acceptable_pool_genre(c.parent, c.sub), c.accepted) << c.parent << " / " << c.sub;
}

}  // namespace
}  // namespace tg
