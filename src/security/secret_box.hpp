#pragma once
// The secret box: stored access and refresh tokens are sealed with AES-256-GCM.

#include <filesystem>

namespace tg {

/// Setup step 3: chooses or makes the token key from the credential store and ".token-key".
void init_token_key(const std::filesystem::path& data_dir);

}  // namespace tg
