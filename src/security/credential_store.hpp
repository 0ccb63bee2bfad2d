#pragma once
// The system's credential store, as the secret box uses it: one secret text per (service, account)
// entry. The secret box relies on it only as a second copy of the token key.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  /// The secret of the entry; fails when there is none (a missing entry included) or it cannot be read.
  virtual Result<std::string> read_secret(std::string_view service, std::string_view account) = 0;
  /// Sets the secret of the entry.
  virtual Result<void> write_secret(std::string_view service, std::string_view account, std::string_view secret) = 0;
};

/// The store the program ships with. Each operation opens its own handle of the entry, and a handle
/// keeps its secret only while it lives: nothing lasts between two handles, so a read never finds
/// what an earlier write set, and the key file stays the only lasting copy of the token key.
CredentialStore& shipped_credential_store();

}  // namespace tg
