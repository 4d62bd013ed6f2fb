/*
 * Gives each thread its own network manager, since a QNetworkAccessManager may only be used on the
 * thread it lives in. The managers sit in one record held by the current AppContext, and a mutex
 * guards lookups in it, not the use of what they return. Callers borrow the pointer and must
 * neither delete it nor pass it to another thread.
 */
#include "platform/network_access.h"

#include "utils/app_context.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>

namespace maralen {
namespace {

struct Managers {
  std::mutex mutex;
  std::unique_ptr<QNetworkAccessManager> main;
  // Not owning: a worker's manager is deleted when its thread finishes, which turns the entry
  // null.
  std::map<QThread*, QPointer<QNetworkAccessManager>> others;

  ~Managers() {
    // A manager belongs to its thread: it is deleted there, never here.
    for (auto& [thread, manager] : others)
      if (manager) manager->deleteLater();
  }
};

bool onApplicationThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

}  // namespace

QNetworkAccessManager* NetworkAccess::manager() {
  Managers& managers = AppContext::current().get<Managers>();
  std::lock_guard lock(managers.mutex);
  if (onApplicationThread()) {
    if (!managers.main) managers.main = std::make_unique<QNetworkAccessManager>();
    return managers.main.get();
  }
  // Clears entries of finished threads, so the map does not grow with each short-lived worker.
  std::erase_if(managers.others, [](const auto& entry) { return entry.second.isNull(); });
  QThread* thread = QThread::currentThread();
  QPointer<QNetworkAccessManager>& manager = managers.others[thread];
  if (!manager) {
    auto* made = new QNetworkAccessManager;
    // Deferred deletions still run on a finishing thread.
    QObject::connect(thread, &QThread::finished, made, &QObject::deleteLater, Qt::DirectConnection);
    manager = made;
  }
  return manager.data();
}

void NetworkAccess::abortReply(QNetworkReply* reply) {
  // A reply that has finished or already carries an error is left alone.
  if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError) reply->abort();
}

void NetworkAccess::dropConnections() {
  // Looks up without creating, so with no context or managers this does nothing.
  AppContext* context = AppContext::currentOrNull();
  if (!context) return;
  Managers* managers = context->find<Managers>();
  if (!managers) return;
  QNetworkAccessManager* manager = nullptr;
  {
    std::lock_guard lock(managers->mutex);
    if (onApplicationThread()) {
      manager = managers->main.get();
    } else if (auto it = managers->others.find(QThread::currentThread()); it != managers->others.end()) {
      manager = it->second.data();
    }
  }
  // Affects the calling thread's manager only; other threads keep their connections.
  if (manager) manager->clearConnectionCache();
}

}  // namespace maralen
