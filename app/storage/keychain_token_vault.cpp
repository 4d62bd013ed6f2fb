#include "storage/keychain_token_vault.h"

#include "utils/app_error.h"
#include "utils/async.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace maralen {
namespace {

// Waits for a job's finished signal. The connection is made before the job
// starts, so a job that finishes at once is not missed, and the waiter is
// resumed from the event loop, after the signal has returned.
QCoro::Task<void> runJob(QKeychain::Job& job, const QString& key) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(key);
  Completion<void> finished;
  QObject::connect(&job, &QKeychain::Job::finished, &job, [finished]() mutable { finished.complete(); });
  job.start();
  co_await finished;
}

[[noreturn]] void fail(const char* operation, const QKeychain::Job& job) {
  // The error text names the failure, never the secret.
  throw AppError(QStringLiteral("secure store %1 failed (%2): %3")
                     .arg(QString::fromLatin1(operation))
                     .arg(int(job.error()))
                     .arg(job.errorString()));
}

}  // namespace

KeychainTokenVault::KeychainTokenVault(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainTokenVault::read(QString key) {
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
  co_await runJob(*job, key);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail("read", *job);
  co_return job->textData();
}

QCoro::Task<void> KeychainTokenVault::write(QString key, QString value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
  job->setTextData(value);
  co_await runJob(*job, key);
  if (job->error() != QKeychain::NoError) fail("write", *job);
}

QCoro::Task<void> KeychainTokenVault::remove(QString key) {
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
  co_await runJob(*job, key);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail("delete", *job);
}

}  // namespace maralen
