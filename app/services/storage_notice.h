#pragma once

#include <QObject>

namespace maralen {

// Whether the device limits the application's storage, for the banner at
// the top of every screen. Nothing on the desktop limits it, so it stays
// false unless set.
class StorageNotice final : public QObject {
  Q_OBJECT
 public:
  // The process's notice, in the application context.
  static StorageNotice& instance();

  bool limited() const { return limited_; }
  // Announces a change; setting the same value again does nothing.
  void setLimited(bool limited);

 signals:
  void limitedChanged(bool limited);

 private:
  bool limited_ = false;
};

}  // namespace maralen
