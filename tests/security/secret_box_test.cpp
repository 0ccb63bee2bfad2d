// The secret box: the sealed form and its lengths, the error texts, the key file and the choice
// of key at start (with a credential store that remembers, to reach every row of the choice),
// checked against an AES-GCM computation made here with the library directly.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "security/credential_store.hpp"
#include "security/secret_box.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Tests compare the whole of standard error with these three lines, final newline included, so an
// extra or missing line fails as surely as a changed word.
constexpr const char* created_line = "[tunegrove] clé tokens : créée (trousseau + fichier du dossier de données)\n";
constexpr const char* two_keys_line = "[tunegrove] deux clés tokens détectées (trousseau ≠ fichier) — fallback actif\n";
constexpr const char* fallback_line = "[tunegrove] token déchiffré via clé fallback\n";
// Unlike the three lines above, this one is returned as an error and not printed, so it has no
// prefix and no newline.
constexpr const char* cannot_open = "Impossible de déchiffrer le token (clé différente ?).";

/// A store that keeps what it is given, as a lasting system keyring would.
class RememberingStore final : public CredentialStore {
 public:
  Result<std::string> read_secret(std::string_view service, std::string_view account) override {
    // Service and account are joined with a slash into one map key. key_text looks up the same
    // joined form, so a change to the separator here must be made there and in write_secret too.
    auto it = entries.find(std::string(service) + "/" + std::string(account));
    if (it == entries.end()) return fail("no entry");
    return it->second;
  }
  Result<void> write_secret(std::string_view service, std::string_view account, std::string_view secret) override {
    entries[std::string(service) + "/" + std::string(account)] = secret;
    return {};
  }
  // Reads the map directly instead of through read_secret, so a test can tell what the key
  // start-up left in the store. An absent entry gives nullopt, which never equals a key text.
  std::optional<std::string> key_text() const {
    auto it = entries.find("com.orvel.tunegrove/token-encryption-key");
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> entries;
};

// Refuses reads and writes alike. The word "locked" comes back in the line expected by
// AnUnusableStoreLeavesTheFileInCharge, so the two must stay the same.
class BrokenStore final : public CredentialStore {
 public:
  Result<std::string> read_secret(std::string_view, std::string_view) override { return fail("locked"); }
  Result<void> write_secret(std::string_view, std::string_view, std::string_view) override { return fail("locked"); }
};

// Fills every byte with the same character, which gives repeatable keys: two different characters
// always make two different keys.
TokenKey key_of(char fill) {
  TokenKey key;
  key.fill(static_cast<unsigned char>(fill));
  return key;
}

std::string key_file_text(const fs::path& dir) { return test::read_file(dir / ".token-key"); }

// The token keys outlive a single test because they are held outside the fixture, while the folder
// is new for each test. Resetting on both sides keeps a key from one test from reaching the next,
// whatever the order in which they run.
class SecretBox : public ::testing::Test {
 protected:
  void SetUp() override { reset_token_keys(); }
  void TearDown() override { reset_token_keys(); }

  /// init_token_key with its standard-error output.
  std::string start(CredentialStore& store) {
    // The capture must open before the key is chosen, and only one capture of standard error can
    // be open at a time. A test must therefore not call start or restart between its own
    // CaptureStderr and GetCapturedStderr.
    CaptureStderr();
    init_token_key(dir.path(), store);
    return GetCapturedStderr();
  }
  std::string start() { return start(shipped_credential_store()); }
  /// A new process: the cells forgotten, then started again.
  std::string restart(CredentialStore& store) {
    // Only the keys in memory are dropped. The folder and the given store keep their contents,
    // which is what lets a test see how a later start treats what an earlier one left.
    reset_token_keys();
    return start(store);
  }
  std::string restart() { return restart(shipped_credential_store()); }

  test::TempDir dir;
};

// ---------------------------------------------------------------- the sealed form

TEST_F(SecretBox, PassThroughsAndErrorsBeforeAnyKey) {
  // These five calls succeed with no key chosen: empty text, text already carrying the prefix on
  // the way in, and text without the prefix on the way out are handed back unchanged. Sealing does
  // not check what follows the prefix, as "tg1:anything" shows.
  EXPECT_EQ(encrypt_token("").value(), "");
  EXPECT_EQ(encrypt_token("tg1:anything").value(), "tg1:anything");
  EXPECT_EQ(decrypt_token("").value(), "");
  EXPECT_EQ(decrypt_token("BQD-plain-token").value(), "BQD-plain-token");
  // Without its colon the prefix does not count, so this is plain text and is returned as it is.
  EXPECT_EQ(decrypt_token("tg1").value(), "tg1");
  // From here on a key is truly needed, and its absence is reported before the content is looked
  // at: "AAAA" decodes to three bytes, yet the answer is not the one for a blob that is too short.
  EXPECT_EQ(encrypt_token("secret").error(), "Chiffrement non initialisé.");
  EXPECT_EQ(decrypt_token("tg1:AAAA").error(), "Chiffrement non initialisé.");
  EXPECT_EQ(load_token_cipher().error(), "Chiffrement non initialisé.");
}

TEST_F(SecretBox, SealsWithAFreshNonceAndTheStatedLength) {
  start();
  const std::string token = "BQDx-access-token";
  const std::string first = encrypt_token(token).value();
  const std::string second = encrypt_token(token).value();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("tg1:"));
  EXPECT_EQ(first.find(token), std::string::npos);
  EXPECT_EQ(decrypt_token(first).value(), token);
  EXPECT_EQ(decrypt_token(second).value(), token);
  EXPECT_EQ(encrypt_token(first).value(), first);  // never sealed twice

  // A sealed token holds 28 bytes beyond the text: a 12-byte nonce and a 16-byte tag. For 100
  // characters that makes 128 bytes, 43 base64 groups, 172 characters, and 176 with the prefix.
  // One character gives 29 bytes, 10 groups and 44 characters.
  EXPECT_EQ(encrypt_token(std::string(100, 'a')).value().size(), 176u);
  EXPECT_EQ(encrypt_token("a").value().size(), 44u);
  // The sizes cover each remainder modulo 3, so each padding length occurs. With 20 the blob is 48
  // bytes, exactly 16 groups and 68 characters in all; with 21 it is 49 bytes, which opens a 17th
  // group and gives 72.
  for (std::size_t n : {1u, 2u, 3u, 20u, 21u, 22u, 255u, 4096u}) {
    const std::string text(n, 'z');
    const std::string sealed = encrypt_token(text).value();
    EXPECT_EQ(sealed.size(), 4 + 4 * ((n + 28 + 2) / 3)) << n;
    EXPECT_EQ(decrypt_token(sealed).value(), text);
  }
  const std::string unicode = "é — ’ token";
  EXPECT_EQ(decrypt_token(encrypt_token(unicode).value()).value(), unicode);
}

TEST_F(SecretBox, RefusesWhatItCannotOpen) {
  start();
  // Twelve bytes are a nonce with nothing after it and are refused by length. Thirteen pass that
  // check and fail only when opened. Twenty-eight have the exact shape of a sealed empty token, so
  // only the tag check can refuse them.
  const std::string twelve = base64_encode(std::string(12, '\x01'));
  const std::string thirteen = base64_encode(std::string(13, '\x01'));
  const std::string twenty_eight = base64_encode(std::string(28, '\x01'));
  struct Case {
    const char* why;
    std::string stored;
    std::string error;
  };
  // Offsets in the decoder's errors count from after the prefix, and 64 is the character code of
  // "@". In the last case 13 bytes encode to 20 characters, and the newline makes 21, a length
  // that base64 cannot have.
  const Case cases[] = {
      {"prefix_alone", "tg1:", "Blob chiffré invalide."},
      {"twelve_bytes", "tg1:" + twelve, "Blob chiffré invalide."},
      {"thirteen_bytes", "tg1:" + thirteen, cannot_open},
      {"empty_token_forged", "tg1:" + twenty_eight, cannot_open},
      {"not_base64", "tg1:@@@@", "Invalid symbol 64, offset 0."},
      {"line_end", "tg1:" + thirteen + "\n", "Invalid input length."},
  };
  for (const auto& c : cases) EXPECT_EQ(decrypt_token(c.stored).error(), c.error) << c.why;

  // Opened bytes that are not UTF-8 are refused with the decoder's text.
  const std::string not_utf8 = encrypt_token("ab\xff").value();
  // Sealing accepts any bytes; the UTF-8 check is made after opening. The two letters are valid,
  // so the first bad byte is at index 2.
  EXPECT_EQ(decrypt_token(not_utf8).error(), "invalid utf-8 sequence from index 2");
}

TEST_F(SecretBox, AnyChangedCharacterIsRefusedNeverAnotherToken) {
  start();
  const std::string sealed = encrypt_token("refresh-token-value").value();
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  // Starts after the four prefix characters. A change inside the prefix would turn the value into
  // plain text, which decrypt_token returns without an error.
  for (std::size_t i = 4; i < sealed.size(); ++i) {
    std::string changed = sealed;
    // Takes the next character of the alphabet, and "=" wraps round to "A". The padding sign is in
    // the list so that changing "/" also tests a misplaced "=".
    changed[i] = alphabet[(alphabet.find(sealed[i]) + 1) % alphabet.size()];
    auto opened = decrypt_token(changed);
    ASSERT_FALSE(opened.has_value()) << "position " << i;
    // Two kinds of refusal are right here: the tag does not match, or the base64 is no longer well
    // formed. The second happens, for instance, when the last symbol before the padding gains a
    // stray low bit.
    if (opened.error() != cannot_open) {
      EXPECT_TRUE(opened.error().starts_with("Invalid")) << opened.error();
    }
  }
}

// An AES-256-GCM opening written here with the library, sharing nothing with the secret box.
std::string open_independently(const std::string& key_text, const std::string& sealed) {
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is taken off for each "=". A key
  // text of 44 characters with one "=" decodes to 33 bytes and is cut to 32.
  auto decode = [](const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<std::size_t>(n) - std::count(text.begin(), text.end(), '='));
    return out;
  };
  const std::string key = decode(key_text);
  const std::string blob = decode(sealed.substr(4));
  EXPECT_EQ(key.size(), 32u);
  // The blob is nonce, ciphertext, tag. A 25-character token gives 53 bytes: 12, then 25, then 16.
  // The subtraction needs at least 28 bytes, which holds because callers pass only freshly sealed
  // tokens.
  const std::string nonce = blob.substr(0, 12);
  std::string tag = blob.substr(blob.size() - 16);
  const std::string body = blob.substr(12, blob.size() - 28);
  std::string plain(body.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  // No nonce length is set because 12 bytes is the library's default for GCM. EXPECT is used
  // throughout since ASSERT cannot be used in a function that returns a value, and it also lets
  // the context reach its free call.
  EXPECT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k, iv), 1);
  EXPECT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                              reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size())),
            1);
  // The tag has to be set before the final call, which is the step that compares it. Until that
  // call succeeds, the bytes already written to plain are unverified.
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
  EXPECT_GT(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len), 0);
  EVP_CIPHER_CTX_free(ctx);
  return plain;
}

TEST_F(SecretBox, ASealedTokenOpensWithAPlainAesGcmComputation) {
  start();
  const std::string token = "AQBk-refresh/token+value=";
  // The key is taken from the file on disk, so this also shows that the text in the file is the
  // key in use, not just a copy of the right length.
  EXPECT_EQ(open_independently(key_file_text(dir.path()), encrypt_token(token).value()), token);
}

TEST_F(SecretBox, OpensTheStandardGcmVector) {
  // AES-256, zero key and nonce, 16 zero bytes.
  const std::string ciphertext("\xce\xa7\x40\x3d\x4d\x60\x6b\x6e\x07\x4e\xc5\xd3\xba\xf3\x9d\x18", 16);
  const std::string tag("\xd0\xd1\xc8\xa7\x99\x99\x6b\xf0\x26\x5b\x98\xb5\xd4\x8a\xb9\x19", 16);
  // Builds the cipher from a given key, so this test needs no start and leaves the process-wide
  // keys alone.
  const TokenCipher zero(key_of('\0'));
  const std::string stored = "tg1:" + base64_encode(std::string(12, '\0') + ciphertext + tag);
  EXPECT_EQ(decrypt_with_key(zero, stored).value(), std::string(16, '\0'));
  // The same blob under another key must give the error, not sixteen wrong bytes.
  EXPECT_EQ(decrypt_with_key(TokenCipher(key_of('\1')), stored).error(), cannot_open);
  EXPECT_EQ(decrypt_with_key(zero, "plain").value(), "plain");
}

// ---------------------------------------------------------------- the key at start

TEST_F(SecretBox, FirstStartMakesTheKeyFileAndTheNextStartFindsIt) {
  EXPECT_EQ(start(), created_line);
  const std::string text = key_file_text(dir.path());
  // 32 key bytes make 44 base64 characters, so this length also rules out a trailing newline.
  EXPECT_EQ(text.size(), 44u);
  EXPECT_TRUE(decode_token_key_text(text).has_value());
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / ".token-key").c_str(), &info), 0);
  // The mask drops the file-type bits that stat returns along with the permissions. What is left
  // must be read and write for the owner and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string sealed = encrypt_token("token").value();

  EXPECT_EQ(restart(), "");
  EXPECT_EQ(key_file_text(dir.path()), text);
  EXPECT_EQ(decrypt_token(sealed).value(), "token");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(SecretBox, AnInvalidKeyFileIsSetAsideNeverOverwritten) {
  start();
  const std::string sealed = encrypt_token("token").value();
  const std::string good = key_file_text(dir.path());
  // The key text is matched strictly: a trailing newline, a leading space, a missing last
  // character and non-UTF-8 bytes are all refused. The 31-byte key also encodes to 44 characters,
  // so counting characters alone would let it through.
  const std::string invalid[] = {good + "\n", " " + good, good.substr(0, 43), base64_encode(std::string(31, 'k')),
                                 "\xff\xfe"};
  for (const auto& content : invalid) {
    // Clears the key file and the set-aside file of the round before; otherwise the count of
    // exactly one set-aside file would fail from the second round on.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    test::write_file(dir.path() / ".token-key", content);
    const std::string err = restart();

    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with(".token-key.invalid-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), content);
    EXPECT_EQ(err, "[tunegrove] clé tokens : fichier .token-key invalide, conservé sous " +
                       aside[0].filename().string() + "\n" + created_line);
    EXPECT_EQ(err.find(good.substr(0, 20)), std::string::npos);  // no key text in a log line
    const std::string fresh = key_file_text(dir.path());
    EXPECT_TRUE(decode_token_key_text(fresh).has_value());
    EXPECT_NE(fresh, good);
    // The new key is not derived from the invalid text, even when that text was the good key plus
    // a newline, so tokens sealed earlier no longer open.
    EXPECT_EQ(decrypt_token(sealed).error(), cannot_open);
  }
}

// The steps share one folder and one store, and each relies on what the step before left there.
// Moving or removing one changes the starting state of those after it.
TEST_F(SecretBox, ChoosesByTheDecisionTable) {
  const std::string f = token_key_text(key_of('F'));
  const std::string k = token_key_text(key_of('K'));

  // Only a file key: it is used and offered to the store.
  test::write_file(dir.path() / ".token-key", f);
  RememberingStore store;
  EXPECT_EQ(start(store), "");
  EXPECT_EQ(store.key_text(), f);
  const std::string sealed_under_f = encrypt_token("old").value();

  // Both, different: the store's key leads, the file's opens older tokens; nothing is written.
  store.entries.clear();
  store.write_secret("com.orvel.tunegrove", "token-encryption-key", k);
  EXPECT_EQ(restart(store), two_keys_line);
  EXPECT_EQ(key_file_text(dir.path()), f);
  EXPECT_EQ(store.key_text(), k);
  const std::string sealed_under_k = encrypt_token("new").value();
  // Opening with the store's key alone, outside the secret box, proves which key seals.
  // decrypt_token could not show this, since it would also succeed through the fallback.
  EXPECT_EQ(open_independently(k, sealed_under_k), "new");
  CaptureStderr();
  EXPECT_EQ(decrypt_token(sealed_under_f).value(), "old");
  EXPECT_EQ(GetCapturedStderr(), fallback_line);
  CaptureStderr();
  EXPECT_EQ(decrypt_token(sealed_under_k).value(), "new");
  EXPECT_EQ(GetCapturedStderr(), "");

  // Only the store's key: it is written to the file.
  fs::remove(dir.path() / ".token-key");
  EXPECT_EQ(restart(store), "");
  EXPECT_EQ(key_file_text(dir.path()), k);
  // With the file gone, the older key exists nowhere, so tokens sealed under it are lost to this
  // start.
  EXPECT_EQ(decrypt_token(sealed_under_f).error(), cannot_open);

  // Equal keys: no line, no fallback.
  EXPECT_EQ(restart(store), "");
  EXPECT_EQ(decrypt_token(sealed_under_k).value(), "new");

  // An invalid file with a valid store key: set aside, then replaced by the store's key.
  test::write_file(dir.path() / ".token-key", k + "\n");
  EXPECT_TRUE(restart(store).starts_with("[tunegrove] clé tokens : fichier .token-key invalide, conservé sous "));
  EXPECT_EQ(key_file_text(dir.path()), k);

  // Neither: one new key in both places.
  fs::remove(dir.path() / ".token-key");
  store.entries.clear();
  EXPECT_EQ(restart(store), created_line);
  EXPECT_EQ(store.key_text(), key_file_text(dir.path()));
}

TEST_F(SecretBox, AnUnusableStoreLeavesTheFileInCharge) {
  BrokenStore broken;
  // The refusal is expected once per start and ahead of the creation line; the full comparison
  // below would fail if it were printed twice.
  const std::string refused = "[tunegrove] token key in the credential store: locked\n";
  EXPECT_EQ(start(broken), refused + created_line);
  const std::string text = key_file_text(dir.path());
  const std::string sealed = encrypt_token("t").value();
  // The store's refusal is only noted: the file stays the copy that counts.
  EXPECT_EQ(restart(broken), refused);
  EXPECT_EQ(key_file_text(dir.path()), text);
  EXPECT_EQ(decrypt_token(sealed).value(), "t");
}

TEST_F(SecretBox, TheShippedStoreKeepsNothingBetweenTwoHandles) {
  auto& store = shipped_credential_store();
  // The write reports success although nothing can be read back, so with this store a success does
  // not mean that the key was kept. Only the key file carries it to the next start.
  ASSERT_TRUE(store.write_secret("com.orvel.tunegrove", "token-encryption-key", "x").has_value());
  EXPECT_FALSE(store.read_secret("com.orvel.tunegrove", "token-encryption-key").has_value());
}

TEST_F(SecretBox, AKeyChosenInThisRunIsKept) {
  start();
  const std::string sealed = encrypt_token("t").value();
  test::TempDir other;
  CaptureStderr();
  init_token_key(other.path());
  // The text is not checked, but the call is still needed to end the capture.
  GetCapturedStderr();
  EXPECT_NE(key_file_text(other.path()), key_file_text(dir.path()));
  // The second call used another folder without a reset. The token still opens, so the key chosen
  // first stays in use.
  EXPECT_EQ(decrypt_token(sealed).value(), "t");
}

TEST_F(SecretBox, MakesTheMissingDataFolder) {
  const fs::path nested = dir.path() / "a" / "b";
  CaptureStderr();
  init_token_key(nested);
  EXPECT_EQ(GetCapturedStderr(), created_line);
  EXPECT_EQ(key_file_text(nested).size(), 44u);
}

// ---------------------------------------------------------------- base64

TEST_F(SecretBox, CreatingTheKeyFileNeverReplacesOne) {
  const TokenKey ours = key_of('o');
  const TokenKey theirs = key_of('t');
  struct Case {
    const char* why;
    std::optional<std::string> before;  // the key file's text before; none: no file
    // What create_token_key_file returns: the key now in the file, which may be another's, or
    // nothing if the text there is not a valid key. The caller must go on with this key and not
    // with the one it offered.
    std::optional<TokenKey> kept;
    std::string after;
  };
  const Case cases[] = {
      {"no_file_gets_ours", std::nullopt, ours, token_key_text(ours)},
      {"another_start_made_it_first", token_key_text(theirs), theirs, token_key_text(theirs)},
      {"an_invalid_file_stays", token_key_text(theirs) + "\n", std::nullopt, token_key_text(theirs) + "\n"},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    if (c.before) test::write_file(folder / ".token-key", *c.before);
    EXPECT_EQ(create_token_key_file(folder.path(), ours), c.kept) << c.why;
    EXPECT_EQ(key_file_text(folder.path()), c.after) << c.why;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    // Comparing the full list of names shows that no temporary file is left, even when the key
    // file already existed.
    EXPECT_EQ(names, std::vector<std::string>{".token-key"}) << c.why;
  }
}

TEST(Base64, BothFormsRoundTripAndDecodeOnlyCanonicalText) {
  // The last pair reaches the two symbols that differ between the forms: bytes fb ff split into
  // the values 62, 63 and 60, written "+/8" here and "-_8" in the URL form.
  const std::pair<std::string, std::string> standard[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : standard) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text).value(), bytes);
  }
  EXPECT_EQ(base64url_encode_unpadded("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode_unpadded("-_8").value(), "\xfb\xff");
  EXPECT_EQ(base64url_encode_unpadded("foob"), "Zm9vYg");

  // Numbers in the errors are character codes, such as 104 for "h". "Zh==" fails because one byte
  // uses only two bits of the second symbol, and "h" (33, binary 100001) sets a bit among the four
  // unused ones. Accepting it would give one byte two spellings.
  const std::pair<std::string, std::string> refused[] = {
      {"Zg", "Invalid padding"},          {"Zg=", "Invalid padding"},
      {"Zm9vY", "Invalid input length."}, {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zg=A", "Invalid symbol 61, offset 2."}, {"Z===", "Invalid symbol 61, offset 1."},
      {"-_8=", "Invalid symbol 45, offset 0."}, {"Zm9v\n", "Invalid input length."},
  };
  for (const auto& [text, error] : refused) EXPECT_EQ(base64_decode(text).error(), error) << text;
  // The unpadded form has no padding sign, so "=" is refused like any other foreign symbol.
  EXPECT_EQ(base64url_decode_unpadded("Zg==").error(), "Invalid symbol 61, offset 2.");
  EXPECT_EQ(base64url_decode_unpadded("+/8").error(), "Invalid symbol 43, offset 0.");
  EXPECT_EQ(base64url_decode_unpadded("Zh").error(), "Invalid last symbol 104, offset 1.");
}

}  // namespace
}  // namespace tg
