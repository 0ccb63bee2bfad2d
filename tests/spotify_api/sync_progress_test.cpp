// The "spotify-sync-progress" payload: its members in order, large counts as plain integers,
// labels with non-ASCII characters unchanged, and an emission that nobody receives.

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/headless_shell.hpp"
#include "spotify_api/sync_progress.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

TEST(SpotifySyncProgress, PayloadMembersInOrderWithLabelUnchanged) {
  test::TestApp app;
  const std::string label = "Parallèle Spotify ×28 — 3 fiches restantes… l’été";
  emit_sync_progress(*app.app, "artists", 0, 0, label);
  emit_sync_progress(*app.app, "likes", 5000000000ull, 18446744073709551615ull, "Titres likés 1/2");
  const auto events = app.events.named("spotify-sync-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, R"({"phase":"artists","done":0,"total":0,"label":")" + label + "\"}");
  EXPECT_EQ(events[1].payload,
            R"({"phase":"likes","done":5000000000,"total":18446744073709551615,"label":"Titres likés 1/2"})");
}

// A sink that refuses every event, as a window still loading may.
class RefusingEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string) override { throw std::runtime_error("no listener"); }
};

TEST(SpotifySyncProgress, FailedEmissionIsDropped) {
  RefusingEvents events;
  HeadlessShell shell;
  App app(events, shell);
  EXPECT_NO_THROW(emit_sync_progress(app, "done", 1, 1, "Base de savoir enregistrée"));
}

}  // namespace
}  // namespace tg
