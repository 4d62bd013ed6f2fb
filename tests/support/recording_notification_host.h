/*
 * Keeps two records of notification traffic: calls is the history, scheduled is what remains after
 * cancels and replacements. Initializations are only counted, not written to calls. The public
 * switches are read when a call runs, so a test can change them between calls.
 */
#pragma once

#include "platform/local_notification_host.h"
#include "support/gate.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>

namespace maralen::testing {

// Local notifications that only record: every call in order ("cancel
// 715003", "schedule 715004 2026-03-02T06:30:00.000Z"), what is scheduled
// now, and switches for the platform's answers.
class RecordingNotificationHost final : public LocalNotificationHost {
 public:
  QStringList calls;
  QMap<int, Notification> scheduled;
  bool failInitialize = false;
  bool grantPermission = true;
  bool failSchedule = false;
  // While set, cancels wait for it to open.
  std::shared_ptr<Gate> cancelGate;
  int initializations = 0;

  QCoro::Task<void> initialize() override {
    ++initializations;
    if (failInitialize) throw AppError(QStringLiteral("no notifications here"));
    co_return;
  }
  QCoro::Task<bool> requestPermission() override {
    calls << QStringLiteral("permission");
    co_return grantPermission;
  }
  QCoro::Task<void> cancel(int id) override {
    // The local copy keeps the gate alive while this coroutine is suspended, even if the test
    // resets cancelGate. Nothing is recorded or removed until it opens.
    if (std::shared_ptr<Gate> gate = cancelGate) co_await gate->wait();
    calls << QStringLiteral("cancel %1").arg(id);
    scheduled.remove(id);
  }
  QCoro::Task<void> schedule(Notification notification) override {
    if (failSchedule) throw AppError(QStringLiteral("schedule refused"));
    // A due time equal to now is refused too. Both refusals come before the recording, so a failed
    // schedule leaves no trace.
    if (notification.due <= Clock::current().nowUtc()) throw AppError(QStringLiteral("due in the past"));
    calls << QStringLiteral("schedule %1 %2")
                 .arg(notification.id)
                 .arg(notification.due.toUTC().toString(Qt::ISODateWithMs));
    // Scheduling an id again replaces its entry here, while calls keeps both lines.
    scheduled.insert(notification.id, notification);
    co_return;
  }

  // Matches by prefix, so "cancel 7" also counts "cancel 71".
  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& call : calls) n += call.startsWith(prefix) ? 1 : 0;
    return n;
  }
  void open(const QString& payload) { emit opened(payload); }
};

}  // namespace maralen::testing
