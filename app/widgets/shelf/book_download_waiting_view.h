#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace maralen {

class PeriodicTimer;
class SettingsController;

// The page shown while a book downloads: a floating book card ringed by an
// orbiting progress ring, the title and status, a bar with its percentage,
// the speed and size chips, and after a failure the failure text with
// "Артқа" and "Қайталау". It only presents what its creator gives it.
class BookDownloadWaitingView final : public QWidget {
  Q_OBJECT
 public:
  struct Values {
    QString title;
    QString status;
    double progress = 0;
    QString speedText;
    std::optional<QString> sizeText;
    std::optional<QString> errorText;
    bool indeterminate = false;
    std::function<void()> onBack;
    std::function<void()> onRetry;
  };

  static constexpr qint64 kMotionPeriodMs = 6'000;
  static constexpr qint64 kProgressAnimationMs = 450;
  static constexpr int kCardMaxWidth = 440;
  static constexpr int kHeroSize = 204;

  explicit BookDownloadWaitingView(SettingsController* settings = nullptr, QWidget* parent = nullptr);

  void setValues(Values values);
  const Values& values() const { return values_; }
  // No motion: the hero stands, progress changes show at once.
  void setReduceMotion(bool reduce);
  bool reduceMotion() const { return reduceMotion_; }
  bool isMoving() const;
  // The progress the hero and the bar show now (animated towards the value).
  double shownProgress() const;
  // The motion's phase in radians, 0 while standing.
  double phase() const;
  QString percentText() const;
  QPushButton* backButton() const { return back_; }
  QPushButton* retryButton() const { return retry_; }

  QSize sizeHint() const override { return QSize(720, 720); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateMotion();
  void placeButtons();
  QRect cardRect() const;
  QString shown(const QString& text) const;

  QPointer<SettingsController> settings_;
  Values values_;
  bool reduceMotion_ = false;
  PeriodicTimer* motion_;
  qint64 motionStartedMs_ = 0;
  double fromProgress_ = 0;
  double toProgress_ = 0;
  qint64 progressStartedMs_ = 0;
  QPushButton* back_;
  QPushButton* retry_;
};

}  // namespace maralen
