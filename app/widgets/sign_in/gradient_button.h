#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLinearGradient>

namespace maralen {

// The full-width main button of the sign-in screens: a green gradient while
// enabled, a grey one while disabled. Its label is a fixed Cyrillic text
// shown in the chosen script; while busy it shows a small white spinner.
class GradientButton final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr qreal kCornerRadius = 18;
  // Below the button, for its shadow.
  static constexpr int kShadowRoom = 20;

  struct Look {
    QLinearGradient fill;
    QColor border;  // transparent when disabled
    bool shadow = false;
    QColor text;
  };
  static Look lookFor(bool enabled);

  GradientButton(const QString& label, int height, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  QString label() const { return label_; }
  // The spinner instead of the label.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void refresh();

  QString label_;
  QString shown_;
  int height_;
  bool busy_ = false;
  int spinnerTimer_ = 0;
  int spinnerAngle_ = 0;
};

}  // namespace maralen
