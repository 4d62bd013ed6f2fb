/*
 * While a capture lives, Qt's process-wide message handler is replaced by one that appends
 * warnings to the capture's list under a static mutex and then passes the message, whatever its
 * type, to the handler found at construction. Destruction puts that handler back.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

namespace maralen::testing {

// Collects the warnings logged while it lives (from any thread), and still
// hands them on to the previous handler.
class WarningCapture {
 public:
  WarningCapture() {
    // Held across both steps: a message logged by another thread in between waits in handle()
    // until previous_ and active() are set.
    QMutexLocker lock(&mutex());
    previous_ = qInstallMessageHandler(&WarningCapture::handle);
    outer_ = std::exchange(active(), this);
  }
  ~WarningCapture() {
    QMutexLocker lock(&mutex());
    active() = outer_;
    qInstallMessageHandler(previous_);
  }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  QStringList messages() const {
    QMutexLocker lock(&mutex());
    return messages_;
  }
  // The warnings that contain `text`.
  QStringList matching(const QString& text) const { return messages().filter(text); }

 private:
  static QMutex& mutex() {
    static QMutex value;
    return value;
  }
  static WarningCapture*& active() {
    static WarningCapture* value = nullptr;
    return value;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Read under the lock but called after it is released, so a previous handler may call
    // messages() without deadlocking.
    QtMessageHandler previous = nullptr;
    {
      QMutexLocker lock(&mutex());
      if (WarningCapture* capture = active()) {
        if (type == QtWarningMsg) capture->messages_.append(message);
        previous = capture->previous_;
      }
    }
    if (previous) previous(type, context, message);
  }

  QtMessageHandler previous_ = nullptr;
  WarningCapture* outer_ = nullptr;
  QStringList messages_;
};

}  // namespace maralen::testing
