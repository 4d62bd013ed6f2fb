#pragma once

#include <QPointer>
#include <QWidget>

class QPainter;
class QStackedLayout;

namespace maralen {

class SettingsController;
class ToteText;

// The splash shown until the reading settings are known: the product name
// above a spinner, centred on a light diagonal gradient.
class StartupSplash final : public QWidget {
  Q_OBJECT
 public:
  explicit StartupSplash(QWidget* parent = nullptr);

  static constexpr int kTitleSize = 32;
  static constexpr int kGap = 24;

  // The light diagonal gradient behind it.
  static void paintGround(QPainter& painter, const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Hides its child behind the splash until the settings say they are loaded,
// so the first screen never shows in the wrong script or direction; then
// shows the child for good. Everything beneath it runs right to left while
// the tote script is on. The splash follows the script as well.
class ScriptStartupGate final : public QWidget {
  Q_OBJECT
 public:
  // `settings` null: the process's controller.
  explicit ScriptStartupGate(QWidget* child, SettingsController* settings = nullptr, QWidget* parent = nullptr);

  // The view it hides; it may be given after construction, once.
  void setChild(QWidget* child);

  bool isShowingSplash() const;
  QWidget* child() const { return child_; }
  StartupSplash* splash() const { return splash_; }

 private:
  void follow();

  QPointer<SettingsController> settings_;
  QStackedLayout* stack_;
  StartupSplash* splash_;
  QWidget* child_ = nullptr;
  bool opened_ = false;
};

}  // namespace maralen
