/*
 * Implements the credential store with a fresh entry handle for each read or write. The secret
 * lives inside that handle, so a write's value is wiped as the call returns and a read starts from
 * an empty handle.
 */
#include "security/credential_store.hpp"

#include <openssl/crypto.h>

#include <optional>
#include <utility>

namespace tg {

namespace {

constexpr std::string_view no_entry_text = "No matching entry found in secure storage";

/// One handle of an entry; its secret is wiped when the handle goes.
class EntryHandle {
 public:
  EntryHandle(std::string_view service, std::string_view account) : service_(service), account_(account) {}
  ~EntryHandle() {
    // OPENSSL_cleanse is used because a plain memset just before destruction may be optimised
    // away.
    if (secret_) OPENSSL_cleanse(secret_->data(), secret_->size());
  }
  EntryHandle(const EntryHandle&) = delete;
  EntryHandle& operator=(const EntryHandle&) = delete;

  Result<std::string> secret() const {
    if (!secret_) return fail(std::string(no_entry_text));
    // The caller receives a copy, which the wipe in the destructor does not reach.
    return *secret_;
  }
  void set_secret(std::string_view secret) { secret_.emplace(secret); }

 private:
  std::string service_;
  std::string account_;
  std::optional<std::string> secret_;
};

class HandleScopedStore final : public CredentialStore {
 public:
  Result<std::string> read_secret(std::string_view service, std::string_view account) override {
    const EntryHandle entry(service, account);
    return entry.secret();
  }
  Result<void> write_secret(std::string_view service, std::string_view account, std::string_view secret) override {
    EntryHandle entry(service, account);
    entry.set_secret(secret);
    return {};
  }
};

}  // namespace

CredentialStore& shipped_credential_store() {
  // Built on the first call and shared by every caller afterwards.
  static HandleScopedStore store;
  return store;
}

}  // namespace tg
