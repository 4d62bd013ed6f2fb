#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace maralen {

// The reader activity's gauge: a ring of 184 px with an 11 px stroke on a
// light grey track. With a value the ring fills in green from 0 to the
// value over 850 ms, easing out; without one it stays empty and grey-blue.
// Inside, a dark blue disc of 152 px holds a book, the value (or "--") in
// large white type and "алдасыз" (or "Есептелуде") under it.
class ReaderPercentileGauge final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 184;
  static constexpr int kDisc = 152;
  static constexpr double kStroke = 11;
  static constexpr int kFillMs = 850;

  explicit ReaderPercentileGauge(QWidget* parent = nullptr);

  // A percentage in 0..100, or none. A new value fills again from 0; the
  // same one leaves the ring as it is.
  void setValue(std::optional<double> percent);
  const std::optional<double>& value() const { return value_; }
  // The share of the ring filled now, 0..1.
  double shownFraction() const { return shown_; }
  bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }
  QString valueText() const;
  QString captionText() const;
  // Draws one frame at `fraction` of the ring into `painter`.
  void paintFrame(QPainter& painter, double fraction) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> value_;
  bool hasValueSet_ = false;
  double shown_ = 0;
  QVariantAnimation animation_;
};

}  // namespace maralen
