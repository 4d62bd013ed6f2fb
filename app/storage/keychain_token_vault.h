#pragma once

#include "storage/token_vault.h"

namespace maralen {

// The vault over the system keyring through QtKeychain (the Secret Service
// on Linux, the credential store on Windows). Its plaintext fallback stays
// off: without a keyring every operation fails. The keyring's work runs on
// a thread of its own and the answers come back to the UI thread.
class KeychainTokenVault final : public TokenVault {
 public:
  static constexpr const char* kDefaultService = "Maralen";

  explicit KeychainTokenVault(QString service = QString::fromLatin1(kDefaultService));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString service_;
};

}  // namespace maralen
