/*
 * Turns random bytes and SHA-256 digests into URL-safe text, and chains the two into the verifier
 * and challenge of one sign-in.
 */
#include "spotify_api/pkce.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

#include "core/base64.hpp"

namespace tg {

Result<std::string> random_base64url(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of zero skips the generator and gives the encoding of no bytes; otherwise anything but
  // 1 from RAND_bytes means the buffer must not be used.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    return fail("Générateur aléatoire sûr indisponible.");
  return base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(bytes.data()), count));
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<PkcePair> make_pkce_pair() {
  auto verifier = random_base64url(32);
  if (!verifier) return fail(std::move(verifier.error()));
  // Must run before the next line moves the verifier out.
  std::string challenge = pkce_challenge(*verifier);
  return PkcePair{std::move(*verifier), std::move(challenge)};
}

}  // namespace tg
