#pragma once
// The artist dictionary of the active Spotify profile, in memory.

namespace tg {

class App;

/// Setup step 8: settles the active Spotify profile and loads its dictionary.
void load_active_knowledge(App& app);

}  // namespace tg
