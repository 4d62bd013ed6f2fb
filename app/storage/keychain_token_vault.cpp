#include "storage/keychain_token_vault.h"

#include "utils/app_error.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace maralen {
namespace {

// Finding the keyring (loading its library, reaching the session bus, or
// learning that there is none, which under X11 means trying to start a bus)
// takes tens to hundreds of milliseconds, so no job runs on the UI thread.
// QtKeychain queues every job through one executor that belongs to the
// thread its first job ran on, and jobs on any other thread wait forever:
// so all jobs of the process run on this one thread, which lives as long as
// the process (it holds no state of ours; an unfinished job dies with it).
QObject* keyringThreadAnchor() {
  static QObject* const anchor = [] {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("keyring"));
    auto* object = new QObject;
    object->moveToThread(thread);
    thread->start();
    return object;
  }();
  return anchor;
}

// Counted on the UI thread: from the job's start until its answer is handed
// to its waiter.
int& inFlight() {
  static int count = 0;
  return count;
}

// What a finished job left, copied on the keyring thread.
struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

// Makes the job with `make` on the keyring thread, runs it there and
// resumes the caller on the UI thread with its outcome.
QCoro::Task<JobOutcome> runJob(std::function<QKeychain::Job*()> make, QString key) {
  // The answer goes back through the application object, on the UI thread.
  QPointer<QCoreApplication> back = QCoreApplication::instance();
  if (!back) throw StateError(QStringLiteral("the secure store needs an application object"));
  Completion<JobOutcome> finished;
  ++inFlight();
  QMetaObject::invokeMethod(
      keyringThreadAnchor(),
      [make = std::move(make), key, finished, back]() {
        QKeychain::Job* job = make();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(key);
        // Connected before the job starts, so a job that finishes at once
        // is not missed.
        QObject::connect(job, &QKeychain::Job::finished, job, [job, finished, back]() mutable {
          JobOutcome outcome;
          outcome.error = job->error();
          outcome.errorString = job->errorString();
          if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) outcome.text = read->textData();
          job->deleteLater();
          if (back)
            QMetaObject::invokeMethod(
                back.data(),
                [finished, outcome]() mutable {
                  --inFlight();
                  finished.complete(std::move(outcome));
                },
                Qt::QueuedConnection);
        });
        job->start();
      },
      Qt::QueuedConnection);
  co_return co_await finished;
}

[[noreturn]] void fail(const char* operation, const JobOutcome& outcome) {
  // The error text names the failure, never the secret.
  throw AppError(QStringLiteral("secure store %1 failed (%2): %3")
                     .arg(QString::fromLatin1(operation))
                     .arg(int(outcome.error))
                     .arg(outcome.errorString));
}

}  // namespace

int KeychainTokenVault::jobsInFlight() {
  return inFlight();
}

bool KeychainTokenVault::waitForJobs(QDeadlineTimer deadline) {
  // A waiter that goes on may start the next job (a write after a read).
  while (inFlight() > 0 && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&loop, &deadline]() {
      if (inFlight() == 0 || deadline.hasExpired()) loop.quit();
    });
    tick.start(10);
    loop.exec();
    // The waiters of the last answers go on before the count is read again.
    QCoreApplication::sendPostedEvents();
  }
  return inFlight() == 0;
}

KeychainTokenVault::KeychainTokenVault(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainTokenVault::read(QString key) {
  // Named, not built inside the co_await: g++ 12 destroys temporaries of a
  // co_await expression twice.
  std::function<QKeychain::Job*()> make = [service = service_]() { return new QKeychain::ReadPasswordJob(service); };
  auto running = runJob(std::move(make), key);
  const JobOutcome outcome = co_await running;
  if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
  if (outcome.error != QKeychain::NoError) fail("read", outcome);
  co_return outcome.text;
}

QCoro::Task<void> KeychainTokenVault::write(QString key, QString value) {
  std::function<QKeychain::Job*()> make = [service = service_, value]() {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setTextData(value);
    return job;
  };
  auto running = runJob(std::move(make), key);
  const JobOutcome outcome = co_await running;
  if (outcome.error != QKeychain::NoError) fail("write", outcome);
}

QCoro::Task<void> KeychainTokenVault::remove(QString key) {
  std::function<QKeychain::Job*()> make = [service = service_]() { return new QKeychain::DeletePasswordJob(service); };
  auto running = runJob(std::move(make), key);
  const JobOutcome outcome = co_await running;
  if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) fail("delete", outcome);
}

}  // namespace maralen
