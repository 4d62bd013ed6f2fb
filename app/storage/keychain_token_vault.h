#pragma once

#include "storage/token_vault.h"

#include <QDeadlineTimer>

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

  // Keyring jobs of the process whose answer has not reached the UI thread.
  static int jobsInFlight();
  // Runs the UI thread's events until every job in flight has answered and
  // its waiters have gone on, or until `deadline`; answers whether none is
  // left. At exit, so that no work waiting on the keyring is cut off midway.
  static bool waitForJobs(QDeadlineTimer deadline);

 private:
  QString service_;
};

}  // namespace maralen
