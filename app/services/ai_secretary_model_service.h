#pragma once

#include "utils/clock.h"

#include <QObject>

namespace maralen {

// The speech-model catalogue of the AI secretary: a check every 900 s
// while the application is in the foreground. The desktop has no speech
// runtime yet and so no installed models: each check finds nothing to
// verify. The models themselves come with the secretary, behind this same
// interface.
class AiSecretaryModelService final : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kCheckIntervalMs = 900'000;

  AiSecretaryModelService();

  // The process's service, in the application context.
  static AiSecretaryModelService& instance();

  // Unless disposed: starts the periodic check when it is not running, and
  // runs one check of the installed models at once (also when it was).
  void start();
  // Cancels the periodic check; does nothing when none runs.
  void stop();
  // Stops for good: start() does nothing afterwards.
  void dispose();

  bool isRunning() const { return timer_.isActive(); }
  bool isDisposed() const { return disposed_; }
  // Checks run so far, both kinds.
  int checkCount() const { return checks_; }

 signals:
  void checked(bool installedOnly);

 private:
  void check(bool installedOnly);

  PeriodicTimer timer_;
  bool disposed_ = false;
  int checks_ = 0;
};

}  // namespace maralen
