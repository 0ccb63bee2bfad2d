#include "cloud_knowledge/knowledge.hpp"

namespace tg {

void load_active_knowledge(App&) {
  // The dictionary arrives with the genre lookup.
}

}  // namespace tg
