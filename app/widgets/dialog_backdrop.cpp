/*
 * Dims a window while a dialog is open over it and keeps that dialog centred. An application-wide
 * event filter notices a dialog being shown and creates a backdrop as a child of the parent's
 * window; the backdrop then filters the events of both to follow their size, position and
 * lifetime. `install` needs a running application object. `dress` is separate and gives a dialog
 * the theme and layout direction.
 */
#include "widgets/dialog_backdrop.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QScreen>

namespace maralen {

namespace {

// Gives a backdrop to each dialog window with a parent as it is shown.
class DialogWatcher final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || !dialog->parentWidget()) return false;
    QWidget* window = dialog->parentWidget()->window();
    if (!window || !window->isVisible()) return false;
    const DialogBackdrop* existing = DialogBackdrop::over(window);
    // A dialog can receive Show again while its backdrop is still up; a second one would darken
    // the window twice.
    if (existing && existing->dialog() == dialog) return false;
    (new DialogBackdrop(dialog))->place();
    return false;
  }
};

}  // namespace

void DialogBackdrop::install() {
  const QString name = QStringLiteral("DialogWatcher");
  // The watcher is found by object name, so repeated calls install one filter only.
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* watcher = new DialogWatcher(qApp);
  watcher->setObjectName(name);
  qApp->installEventFilter(watcher);
}

DialogBackdrop* DialogBackdrop::over(const QWidget* window) {
  if (!window) return nullptr;
  // The newest one is on top.
  const QList<DialogBackdrop*> all = window->findChildren<DialogBackdrop*>(QString(), Qt::FindDirectChildrenOnly);
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->dialog_ && (*it)->dialog_->isVisible()) return *it;
  return nullptr;
}

void DialogBackdrop::dress(QDialog* dialog, SettingsController* settings) {
  if (!dialog) return;
  // Without any settings object the theme falls back to `isDarkNow` and the layout to left to
  // right.
  if (!settings) settings = SettingsController::existing();
  const AppTheme& theme = AppTheme::forMode(settings ? settings->isDarkMode() : AppTheme::isDarkNow());
  dialog->setPalette(theme.palette());
  dialog->setStyleSheet(theme.dialogStyleSheet());
  dialog->setLayoutDirection(settings && settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
}

// The dialog must have a parent widget, which the watcher checks beforehand. The window owns the
// backdrop.
DialogBackdrop::DialogBackdrop(QDialog* dialog)
    : QWidget(dialog->parentWidget()->window()), dialog_(dialog), window_(parentWidget()) {
  setObjectName(QStringLiteral("DialogBackdrop"));
  // Clicks beside a modal dialog are the toolkit's to refuse; this only dims.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  window_->installEventFilter(this);
  dialog->installEventFilter(this);
  connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
  // A child added to a visible window stays hidden until shown explicitly.
  show();
  raise();
}

void DialogBackdrop::place() {
  if (!window_ || !dialog_) return;
  setGeometry(window_->rect());
  raise();
  // Centred over the window's inside; kept on the window's screen.
  const QRect over(window_->mapToGlobal(QPoint(0, 0)), window_->size());
  const QSize size = dialog_->frameGeometry().size().expandedTo(dialog_->size());
  QPoint topLeft = over.center() - QPoint(size.width() / 2, size.height() / 2);
  if (const QScreen* screen = window_->screen()) {
    const QRect available = screen->availableGeometry();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // forbids. A dialog 2200 wide on a screen from 0 to 1919 gets bounds 0 and 0, so its left edge
    // stays visible.
    topLeft.setX(
        std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - size.width())));
    topLeft.setY(
        std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
  }
  // A window's move places its frame.
  if (dialog_->pos() != topLeft) dialog_->move(topLeft);
}

bool DialogBackdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dialog_) {
    switch (event->type()) {
      case QEvent::Hide:
        // Deferred, because the backdrop is still handling this event; hiding it removes the dim
        // at once. Showing the dialog again makes the watcher build a new one.
        deleteLater();
        hide();
        break;
      case QEvent::Resize:
      case QEvent::Show: place(); break;
      default: break;
    }
  } else if (watched == window_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move: place(); break;
      // Whatever the window gains later stays under the dim.
      case QEvent::ChildAdded:
        if (isVisible()) raise();
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DialogBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::current().surfaces.scrim);
}

}  // namespace maralen
