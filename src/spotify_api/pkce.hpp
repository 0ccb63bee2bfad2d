#pragma once
// The proof key of the browser sign-in (S256 code challenge) and the random texts it needs,
// drawn from OpenSSL's secure generator and written as URL-safe base64 without padding.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

struct PkcePair {
  std::string verifier;   // 43 characters: 32 random bytes
  std::string challenge;  // 43 characters: SHA-256 of the verifier's ASCII bytes
};

/// `count` fresh random bytes as URL-safe base64 without padding (32 give 43 characters, 16
/// give 22); fails only when the system has no secure random source.
Result<std::string> random_base64url(std::size_t count);

/// The S256 challenge of `verifier`.
std::string pkce_challenge(std::string_view verifier);

/// A new verifier and its challenge.
Result<PkcePair> make_pkce_pair();

}  // namespace tg
