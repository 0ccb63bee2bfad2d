#include "security/secret_box.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/identity.hpp"
#include "core/base64.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "security/credential_store.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
// A key text is 44 characters; anything much longer is not worth reading to refuse it.
constexpr std::size_t longest_key_file_read = 4096;

constexpr std::string_view not_initialised_text = "Chiffrement non initialisé.";
constexpr std::string_view invalid_blob_text = "Blob chiffré invalide.";
constexpr std::string_view cannot_open_text = "Impossible de déchiffrer le token (clé différente ?).";

// ---------------------------------------------------------------- the key cells

/// Each cell is set at most once in a run; the lock makes the reads of other threads safe.
struct TokenKeySet {
  std::mutex mutex;
  std::optional<TokenKey> primary;
  std::optional<TokenKey> fallback;
};

TokenKeySet& key_set() {
  static TokenKeySet cells;
  return cells;
}

void wipe(std::optional<TokenKey>& key) {
  if (key) OPENSSL_cleanse(key->data(), key->size());
  key.reset();
}

std::optional<TokenKey> fallback_key() {
  auto& cells = key_set();
  std::lock_guard lock(cells.mutex);
  return cells.fallback;
}

// ---------------------------------------------------------------- AES-256-GCM

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

/// The library's latest error, without the queue's other entries; never any data.
std::string openssl_error_text() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "erreur AES-GCM";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

/// Nonce, ciphertext and tag, in that sequence.
Result<std::string> seal(const TokenCipher& cipher, std::string_view nonce, std::string_view plain) {
  if (plain.size() > static_cast<std::size_t>(INT_MAX - 16)) return fail("texte trop long");
  CipherContext ctx(EVP_CIPHER_CTX_new());
  std::string out(nonce);
  out.resize(nonce_size + plain.size() + tag_size);
  auto* body = reinterpret_cast<unsigned char*>(out.data()) + nonce_size;
  int written = 0;
  int final_written = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, cipher.key().data(), bytes_of(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &written, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), body + plain.size()) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return fail(openssl_error_text());
  }
  return out;
}

/// The plain bytes of nonce, ciphertext and tag; none when the key or the text is wrong.
std::optional<std::string> open_sealed(const TokenCipher& cipher, std::string_view blob) {
  const std::string_view nonce = blob.substr(0, nonce_size);
  const std::string_view rest = blob.substr(nonce_size);
  if (rest.size() < tag_size || rest.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const std::string_view ciphertext = rest.substr(0, rest.size() - tag_size);
  std::string tag(rest.substr(ciphertext.size()));

  CipherContext ctx(EVP_CIPHER_CTX_new());
  std::string plain(ciphertext.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  int final_written = 0;
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, cipher.key().data(), bytes_of(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &written, bytes_of(ciphertext), static_cast<int>(ciphertext.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + written, &final_written) > 0;
  ERR_clear_error();
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

/// Where the bytes stop being UTF-8, in the decoder's words; none when they are UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes) {
  constexpr std::string_view encoded_replacement = "\xEF\xBF\xBD";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    if (next_scalar(bytes, pos) == replacement_character && bytes.substr(start, 3) != encoded_replacement)
      return "invalid utf-8 sequence from index " + std::to_string(start);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the key copies

std::optional<TokenKey> read_key_file(const fs::path& file) {
  std::error_code ec;
  (void)fs::status(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(longest_key_file_read + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto key = is_valid_utf8(text) ? decode_token_key_text(text) : std::nullopt;
  OPENSSL_cleanse(text.data(), text.size());
  return key;
}

std::optional<TokenKey> read_store_key(CredentialStore& store) {
  auto secret = store.read_secret(app_identifier, token_key_account);
  if (!secret) return std::nullopt;
  auto key = decode_token_key_text(*secret);
  OPENSSL_cleanse(secret->data(), secret->size());
  return key;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// A key file that holds no valid key is kept aside rather than overwritten: one stray line end
/// must not destroy every stored token. False when it could not be moved (then it is not replaced).
/// A file that turns out valid once moved was made meanwhile by another start: it is given back
/// in `made_meanwhile` (when asked) instead of being kept aside.
bool set_aside_invalid_key_file(const fs::path& folder, std::optional<TokenKey>* made_meanwhile = nullptr) {
  const fs::path file = folder / token_key_file_name;
  std::error_code ec;
  (void)fs::symlink_status(file, ec);
  if (ec) return true;  // nothing there
  const std::string aside = std::string(token_key_file_name) + ".invalid-" + std::to_string(now_ms());
  fs::rename(file, folder / aside, ec);
  if (ec == std::errc::no_such_file_or_directory) return true;  // another start moved it first
  if (ec) {
    diag("clé tokens : fichier " + std::string(token_key_file_name) + " invalide laissé en place (" + ec.message() +
         ")");
    return false;
  }
  if (auto valid = read_key_file(folder / aside)) {
    if (made_meanwhile != nullptr) *made_meanwhile = valid;
    fs::remove(folder / aside, ec);
    return true;
  }
  diag("clé tokens : fichier " + std::string(token_key_file_name) + " invalide, conservé sous " + aside);
  return true;
}

#ifdef TUNEGROVE_DEBUG_BUILD
/// Test builds only: TUNEGROVE_TEST_KEY_PAUSE_MS holds a start that found no key for that long
/// before it makes one, so that a test can line up first starts running at once.
void pause_before_new_key_for_tests() {
  if (const char* ms = std::getenv("TUNEGROVE_TEST_KEY_PAUSE_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}
#endif

TokenKey new_random_key() {
  TokenKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    fatal_stop("secret_box init: source aléatoire indisponible");
  return key;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- key text

std::string token_key_text(const TokenKey& key) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<TokenKey> decode_token_key_text(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  std::optional<TokenKey> key;
  if (bytes->size() == TokenKey{}.size()) {
    key.emplace();
    std::copy(bytes->begin(), bytes->end(), key->begin());
  }
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

namespace {

/// The key text in a new file of `folder` under a temporary name, flushed; none on any failure.
std::optional<fs::path> write_key_temporary(const fs::path& folder, const TokenKey& key) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  static std::atomic<unsigned> counter{0};
  fs::path temporary = folder / (std::string(token_key_file_name) + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  std::string text = token_key_text(key);
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  OPENSSL_cleanse(text.data(), text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return temporary;
}

/// Makes the new name of the key file last across a crash.
void sync_folder(const fs::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

enum class Claim { made, taken, failed };

/// Puts `temporary` at `file` only if nothing bears that name yet.
Claim claim_name(const fs::path& temporary, const fs::path& file) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return Claim::made;
  if (errno == EEXIST) return Claim::taken;
  if (::link(temporary.c_str(), file.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return Claim::made;
  }
  return errno == EEXIST ? Claim::taken : Claim::failed;
}

/// Writes ".token-key" in `folder` (made when missing), mode 0600, through a temporary file and a
/// rename so that a crash never leaves half a key. Failures are ignored.
void write_token_key_file(const fs::path& folder, const TokenKey& key) {
  const auto temporary = write_key_temporary(folder, key);
  if (!temporary) return;
  if (::rename(temporary->c_str(), (folder / token_key_file_name).c_str()) != 0) {
    ::unlink(temporary->c_str());
    return;
  }
  sync_folder(folder);
}

}  // namespace

std::optional<TokenKey> create_token_key_file(const fs::path& folder, const TokenKey& key) {
  const auto temporary = write_key_temporary(folder, key);
  if (!temporary) return std::nullopt;
  const fs::path file = folder / token_key_file_name;
  switch (claim_name(*temporary, file)) {
    case Claim::made:
      sync_folder(folder);
      return key;
    case Claim::taken:
      ::unlink(temporary->c_str());
      // Written whole under another name before it got its own: never half a key here.
      return read_key_file(file);
    case Claim::failed:
      break;
  }
  ::unlink(temporary->c_str());
  return std::nullopt;
}

namespace {

/// Offers the key to the credential store. Failures are ignored.
void store_token_key_in_credential_store(CredentialStore& store, const TokenKey& key) {
  std::string text = token_key_text(key);
  best_effort(store.write_secret(app_identifier, token_key_account, text), "token key in the credential store");
  OPENSSL_cleanse(text.data(), text.size());
}

}  // namespace

// ---------------------------------------------------------------- choosing the key

namespace {

/// The key of a start that found none. Starts running at once on an empty folder all get here:
/// the first key file made wins and the others take its key, so that whatever any of them seals
/// opens after a restart. `made` tells whether the key is this start's own new one.
TokenKey settle_new_key(const fs::path& folder, bool& made) {
#ifdef TUNEGROVE_DEBUG_BUILD
  pause_before_new_key_for_tests();
#endif
  made = false;
  if (auto meanwhile = read_key_file(folder / token_key_file_name)) return *meanwhile;
  std::optional<TokenKey> moved_meanwhile;
  (void)set_aside_invalid_key_file(folder, &moved_meanwhile);
  TokenKey candidate = moved_meanwhile ? *moved_meanwhile : new_random_key();
  const std::optional<TokenKey> kept = create_token_key_file(folder, candidate);
  made = !moved_meanwhile && (!kept || *kept == candidate);
  const TokenKey chosen = kept.value_or(candidate);
  OPENSSL_cleanse(candidate.data(), candidate.size());
  return chosen;
}

}  // namespace

void init_token_key(const fs::path& data_dir) { init_token_key(data_dir, shipped_credential_store()); }

void init_token_key(const fs::path& data_dir, CredentialStore& store) {
  std::optional<TokenKey> file_key = read_key_file(data_dir / token_key_file_name);
  std::optional<TokenKey> store_key = read_store_key(store);

  std::optional<TokenKey> primary;
  std::optional<TokenKey> fallback;
  if (file_key && store_key && *file_key != *store_key) {
    primary = store_key;
    fallback = file_key;
    diag("deux clés tokens détectées (trousseau ≠ fichier) — fallback actif");
  } else if (store_key) {
    primary = store_key;
    if (file_key || set_aside_invalid_key_file(data_dir)) write_token_key_file(data_dir, *primary);
  } else if (file_key) {
    primary = file_key;
    store_token_key_in_credential_store(store, *primary);
    write_token_key_file(data_dir, *primary);
  } else {
    bool made = false;
    primary = settle_new_key(data_dir, made);
    store_token_key_in_credential_store(store, *primary);
    if (made) diag("clé tokens : créée (trousseau + fichier du dossier de données)");
  }

  {
    auto& cells = key_set();
    std::lock_guard lock(cells.mutex);
    if (!cells.primary) cells.primary = primary;
    if (!cells.fallback && fallback) cells.fallback = fallback;
  }
  wipe(file_key);
  wipe(store_key);
  wipe(primary);
  wipe(fallback);
}

void reset_token_keys() {
  auto& cells = key_set();
  std::lock_guard lock(cells.mutex);
  wipe(cells.primary);
  wipe(cells.fallback);
}

// ---------------------------------------------------------------- sealing and opening

TokenCipher::~TokenCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<TokenCipher> load_token_cipher() {
  auto& cells = key_set();
  std::lock_guard lock(cells.mutex);
  if (!cells.primary) return fail(std::string(not_initialised_text));
  return TokenCipher(*cells.primary);
}

Result<std::string> encrypt_token(std::string_view token) {
  if (token.empty()) return std::string();
  if (token.starts_with(sealed_token_prefix)) return std::string(token);
  auto cipher = load_token_cipher();
  if (!cipher) return fail(std::move(cipher.error()));

  unsigned char nonce[nonce_size];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return fail("chiffrement: " + openssl_error_text());
  auto sealed = seal(*cipher, std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce), token);
  if (!sealed) return fail("chiffrement: " + sealed.error());
  return std::string(sealed_token_prefix) + base64_encode(*sealed);
}

Result<std::string> decrypt_token(std::string_view stored) {
  if (stored.empty()) return std::string();
  if (!stored.starts_with(sealed_token_prefix)) return std::string(stored);
  auto cipher = load_token_cipher();
  if (!cipher) return fail(std::move(cipher.error()));

  auto token = decrypt_with_key(*cipher, stored);
  if (token) return token;
  if (auto fallback = fallback_key()) {
    const TokenCipher fallback_cipher(*fallback);
    OPENSSL_cleanse(fallback->data(), fallback->size());
    if (auto opened = decrypt_with_key(fallback_cipher, stored)) {
      diag("token déchiffré via clé fallback");
      return opened;
    }
  }
  return token;
}

Result<std::string> decrypt_with_key(const TokenCipher& cipher, std::string_view stored) {
  if (!stored.starts_with(sealed_token_prefix)) return std::string(stored);
  auto blob = base64_decode(stored.substr(sealed_token_prefix.size()));
  if (!blob) return fail(std::move(blob.error()));
  if (blob->size() <= nonce_size) return fail(std::string(invalid_blob_text));
  auto plain = open_sealed(cipher, *blob);
  if (!plain) return fail(std::string(cannot_open_text));
  if (auto bad = utf8_error(*plain)) {
    OPENSSL_cleanse(plain->data(), plain->size());
    return fail(std::move(*bad));
  }
  return std::move(*plain);
}

}  // namespace tg
