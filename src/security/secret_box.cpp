#include "security/secret_box.hpp"

namespace tg {

void init_token_key(const std::filesystem::path&) {
  // The token key arrives with the secret box.
}

}  // namespace tg
