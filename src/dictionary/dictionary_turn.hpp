#pragma once
// The long dictionary work (a likes import, an enrichment, a cloud sync, the merge of what a local
// lookup found) copies the dictionary, works for a long while and stores the whole copy back.
// Two of them at once would let the later store overwrite the earlier one's result with an older
// copy, so they take turns: the command that starts second waits for the first to end. The
// command bodies take the turn; the steps they call one another through do not.

#include <mutex>

namespace tg {

class App;

/// Waits for the dictionary's turn and holds it until the lock is dropped.
[[nodiscard]] std::unique_lock<std::mutex> take_dictionary_turn(App& app);

}  // namespace tg
