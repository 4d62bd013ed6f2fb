#pragma once

#include "widgets/dialog_overlay.h"

#include <QPointer>

class QProgressBar;
class QPushButton;

namespace maralen {

class SettingsController;
class ToteText;

// The modal card of the desktop update's download, over the window of its
// context on a dimmed backdrop: the title "Жаңа нұсқа жүктелуде", a bar that
// runs indeterminate until the first progress, the percentage (or
// "Дайындалуда…") under it, and "Болдырмау". A click beside the card does
// nothing; Escape is "Болдырмау".
class UpdateDownloadDialog final : public DialogOverlay {
  Q_OBJECT
 public:
  static const QString kTitle;      // "Жаңа нұсқа жүктелуде"
  static const QString kPreparing;  // "Дайындалуда…"
  static const QString kCancel;     // "Болдырмау"
  static constexpr int kCardWidth = 420;

  UpdateDownloadDialog(QWidget* context, SettingsController* settings);

  void open();
  // 0 to 1; 0 and below runs the bar indeterminate.
  void setProgress(double fraction);
  double progress() const { return progress_; }
  // "NN%" for a progress above 0, else "Дайындалуда…".
  static QString progressLine(double fraction);
  // Closes the dialog once; later calls do nothing. True when this call
  // closed it.
  bool closeOnce();
  bool isClosed() const { return closed_; }

  ToteText* titleView() const { return title_; }
  ToteText* lineView() const { return line_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  // "Болдырмау" or Escape, before the dialog closes.
  void cancelRequested();

 protected:
  // A click on the backdrop does nothing: the download goes on.
  void escapePressed() override { cancel(); }
  QColor scrimColor() const override;

 private:
  void cancel();

  QPointer<SettingsController> settings_;
  ToteText* title_;
  QProgressBar* bar_;
  ToteText* line_;
  QPushButton* cancel_;
  double progress_ = 0;
  bool closed_ = false;
};

}  // namespace maralen
