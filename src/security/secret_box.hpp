#pragma once
// The secret box: stored access and refresh tokens are sealed with AES-256-GCM under one 32-byte
// key, kept in ".token-key" in the application data folder (and offered to the credential store).
// A sealed token is "tg1:" and the standard padded base64 of nonce (12 bytes), ciphertext and tag
// (16 bytes). No key and no token ever reaches a log line, an error text or a reply.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

class CredentialStore;

inline constexpr std::string_view sealed_token_prefix = "tg1:";
inline constexpr std::string_view token_key_file_name = ".token-key";
inline constexpr std::string_view token_key_account = "token-encryption-key";

using TokenKey = std::array<unsigned char, 32>;

/// Setup step 3: chooses the primary key (and a fallback key when the store and the file hold two
/// different keys) from the shipped credential store and ".token-key", making a new key when
/// neither holds a valid one; a new key's file is created exclusively, so that starts running at
/// once on an empty folder all end with the first one's key. Never fails. A key already chosen in
/// this process is kept.
void init_token_key(const std::filesystem::path& data_dir);
/// The same with another credential store.
void init_token_key(const std::filesystem::path& data_dir, CredentialStore& store);

/// The key as its text: standard padded base64, 44 characters, no line end.
std::string token_key_text(const TokenKey& key);
/// The key of a valid key text (canonical base64 of exactly 32 bytes, nothing trimmed), or none.
std::optional<TokenKey> decode_token_key_text(std::string_view text);

/// Creates ".token-key" in `folder` holding `key` unless something already bears that name: the
/// file is written whole under a temporary name, then given its name without replacing. Gives
/// the key the file holds then (`key`, or the one another start wrote first), or none when no
/// valid key file could be made or read.
std::optional<TokenKey> create_token_key_file(const std::filesystem::path& folder, const TokenKey& key);

/// AES-256-GCM under one key; the key is wiped when the cipher goes.
class TokenCipher {
 public:
  explicit TokenCipher(const TokenKey& key) : key_(key) {}
  ~TokenCipher();
  TokenCipher(const TokenCipher& other) : key_(other.key_) {}
  TokenCipher& operator=(const TokenCipher&) = delete;

  const TokenKey& key() const { return key_; }

 private:
  TokenKey key_;
};

/// A cipher under the primary key; "Chiffrement non initialisé." before init_token_key.
Result<TokenCipher> load_token_cipher();

/// The sealed form of `token`. The empty text stays empty; a text that already begins with "tg1:" is
/// returned unchanged. Errors: "Chiffrement non initialisé.", "chiffrement: " and the cipher's text.
Result<std::string> encrypt_token(std::string_view token);

/// The token of a stored text: the empty text and a text without "tg1:" come back unchanged; a
/// sealed text is opened with the primary key, then with the fallback key when one is set.
Result<std::string> decrypt_token(std::string_view stored);

/// Opens a stored text with one cipher. Errors: the base64 decoder's text, "Blob chiffré invalide.",
/// "Impossible de déchiffrer le token (clé différente ?).", the UTF-8 decoder's text.
Result<std::string> decrypt_with_key(const TokenCipher& cipher, std::string_view stored);

/// Tests only: forgets both keys, as in a new process.
void reset_token_keys();

}  // namespace tg
