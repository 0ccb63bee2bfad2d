/*
 * Locks a mutex kept in the app's states; it is not recursive, so a holder must not take it again.
 */
#include "dictionary/dictionary_turn.hpp"

#include "app/app.hpp"

namespace tg {

namespace {

struct DictionaryTurn {
  std::mutex mutex;
};

}  // namespace

std::unique_lock<std::mutex> take_dictionary_turn(App& app) {
  return std::unique_lock(app.states.get_or_create<DictionaryTurn>().mutex);
}

}  // namespace tg
