// Eight first starts of the real binary at once on one empty data folder: every one of them
// seals its tokens under the one key that the key file keeps, so all open after a restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "security/credential_store.hpp"
#include "security/secret_box.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

/// The shipped store's behaviour: nothing lasts, so a restart has only the key file.
class ForgettingStore final : public CredentialStore {
 public:
  Result<std::string> read_secret(std::string_view, std::string_view) override { return fail("no entry"); }
  Result<void> write_secret(std::string_view, std::string_view, std::string_view) override { return {}; }
};

Json user_record(const std::string& id) {
  return {{"id", id},        {"name", id},   {"color", "#112233"},      {"avatarUrl", nullptr},
          {"createdAt", 1},  {"lastUsedAt", 1}};
}

TEST(TokenKeyStdio, ParallelFirstStartsAllSealUnderTheKeptKey) {
  constexpr int starts = 8;
  test::TempDir home;
  std::vector<std::unique_ptr<test::StdioProcess>> processes;
  for (int i = 0; i < starts; ++i)
    processes.push_back(std::make_unique<test::StdioProcess>(
        std::map<std::string, std::string>{{"XDG_DATA_HOME", home.path().string()}, {"TUNEGROVE_TEST_KEY_PAUSE_MS", "1500"}}));

  // Each seals tokens of its own user, one after the other (they share one session row).
  for (int i = 0; i < starts; ++i) {
    test::StdioProcess& p = *processes[static_cast<std::size_t>(i)];
    const std::string id = "u_start_" + std::to_string(i);
    ASSERT_TRUE(p.request(1, "db_upsert_user", {{"user", user_record(id)}}).contains("ok")) << p.stderr_text();
    ASSERT_TRUE(p.request(2, "db_set_session", {{"userId", id}}).contains("ok")) << p.stderr_text();
    const Json linked = p.request(3, "db_set_cloud_link",
                                  {{"userId", id},
                                   {"accountId", "acc-" + id},
                                   {"email", id + "@example.org"},
                                   {"apiBaseUrl", "https://cloud.example.org"},
                                   {"accessToken", "access-" + id},
                                   {"refreshToken", "refresh-" + id},
                                   {"expiresAt", 1}});
    ASSERT_TRUE(linked.contains("ok")) << linked.dump() << p.stderr_text();
  }
  for (auto& p : processes) EXPECT_EQ(p->wait_exit(), 0) << p->stderr_text();

  const fs::path data = home / "com.orvel.tunegrove";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with(".token-key")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".token-key"}) << "a temporary key file was left behind";

  // The restart: the key comes from the file alone.
  reset_token_keys();
  ForgettingStore store;
  init_token_key(data, store);
  auto db = open_database_file(data / "tunegrove.db");
  ASSERT_TRUE(db) << db.error();
  auto rows = with_db(**db, [](Connection& conn) -> Result<std::vector<std::vector<std::string>>> {
    auto stmt = conn.prepare("SELECT user_id, access_token, refresh_token FROM cloud_link ORDER BY user_id");
    if (!stmt) return fail(std::move(stmt.error()));
    std::vector<std::vector<std::string>> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return out;
      out.push_back({stmt->text(0), stmt->text(1), stmt->text(2)});
    }
  });
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), static_cast<std::size_t>(starts));
  for (const auto& row : *rows) {
    EXPECT_TRUE(row[1].starts_with("tg1:")) << row[0];
    auto access = decrypt_token(row[1]);
    auto refresh = decrypt_token(row[2]);
    EXPECT_EQ(access.value_or("(" + (access ? std::string() : access.error()) + ")"), "access-" + row[0]);
    EXPECT_EQ(refresh.value_or("(" + (refresh ? std::string() : refresh.error()) + ")"), "refresh-" + row[0]);
  }
  reset_token_keys();
}

}  // namespace
}  // namespace tg
