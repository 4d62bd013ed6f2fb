#pragma once

#include "utils/clock.h"

#include <QPoint>
#include <QWidget>

#include <optional>

namespace maralen {

// Wraps one view and reports taps, double taps and long presses on it and on
// everything inside it, without taking the events: they still reach the
// views inside and behind. A right click counts as a long press, as desktop
// users expect a context action there.
class SegmentGestureArea final : public QWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kLongPressMs = 500;
  static constexpr int kSlopPixels = 8;

  explicit SegmentGestureArea(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 signals:
  void tapped();
  void doubleTapped();
  void longPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QObject* object);
  bool handle(QEvent* event);

  struct Seen {
    const QEvent* event = nullptr;
    int type = 0;
    quint64 timestamp = 0;
    bool operator==(const Seen&) const = default;
  };

  QWidget* content_;
  Seen lastSeen_;
  SingleShotTimer longPress_;
  std::optional<QPoint> pressedAt_;
  bool longPressFired_ = false;
};

}  // namespace maralen
