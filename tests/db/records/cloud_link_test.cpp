// The cloud link's written form: the page's view of the link, never read back.

#include <gtest/gtest.h>

#include "db/records/cloud_link.hpp"

namespace tg {
namespace {

TEST(DbCloudLinkWrite, OptionalValuesAsNullAndTheTokenFlagLast) {
  const DbCloudLink bare{"u_1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(to_json_text(bare),
            R"({"userId":"u_1","accountId":null,"email":null,"apiBaseUrl":null,"lastSyncAt":null,"linkedAt":null,"hasTokens":false})");
  const DbCloudLink linked{"u_1", "acc", "a@b.c", "https://cloud.example", 5, -3, true};
  std::string out;
  append_json(out, linked);
  EXPECT_EQ(out,
            R"({"userId":"u_1","accountId":"acc","email":"a@b.c","apiBaseUrl":"https://cloud.example","lastSyncAt":5,"linkedAt":-3,"hasTokens":true})");
  static_assert(!ReadableRecord<DbCloudLink>, "the cloud link is never read back from JSON");
}

}  // namespace
}  // namespace tg
