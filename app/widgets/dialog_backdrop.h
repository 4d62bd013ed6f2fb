#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

namespace maralen {

class SettingsController;

// The dimmed backdrop under a dialog window: it covers the dialog's parent
// window while the dialog is shown and keeps the dialog centred over that
// window, whatever the window manager or the dialog's own late resizing
// would do. install() gives every dialog of the application one:
//
//   DialogBackdrop::install();           // once, at start-up
//   DialogBackdrop::dress(dialog, settings);  // the theme's look, the script's direction
class DialogBackdrop final : public QWidget {
  Q_OBJECT
 public:
  // Watches the application for dialogs being shown; idempotent.
  static void install();
  // The backdrop now covering `window`, if any.
  static DialogBackdrop* over(const QWidget* window);
  // Gives `dialog` the current reading theme's fill, inks, buttons and
  // fields, and the direction of the script `settings` (or the process's)
  // reads in.
  static void dress(QDialog* dialog, SettingsController* settings = nullptr);

  explicit DialogBackdrop(QDialog* dialog);

  QWidget* dialog() const { return dialog_; }
  // Covers the window and centres the dialog over it.
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A widget pointer: the dialog's last events come while it is being
  // destroyed, no longer a dialog.
  QPointer<QWidget> dialog_;
  QPointer<QWidget> window_;
};

}  // namespace maralen
