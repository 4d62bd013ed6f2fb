#pragma once

#include "widgets/dialog_overlay.h"

#include <QString>

#include <QCoroTask>

class QPushButton;

namespace maralen {

class SettingsController;
class ToteText;

// The one yes-or-no question of the application: a card centred over its
// window on a dimmed backdrop, with a title, a text and two buttons. No is
// the answer to Escape, to a click beside the card and to the window going
// away; the destructive look paints yes in the danger colour.
//
//   if (co_await ConfirmDialog::ask(this, {.title = ..., .text = ..., .yesLabel = QStringLiteral("Өшіру"),
//                                          .destructive = true}))
//     ...
class ConfirmDialog : public DialogOverlay {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString text;
    QString yesLabel = QStringLiteral("Иә");
    QString noLabel = QStringLiteral("Болдырмау");
    bool destructive = false;
    // The settings whose script the texts follow; none: the process's.
    SettingsController* settings = nullptr;
  };

  static constexpr int kCardWidth = 460;

  // Covers the window of `context` and takes the keyboard focus; it is shown
  // by open() and goes once answered.
  ConfirmDialog(Options options, QWidget* context);
  ~ConfirmDialog() override;

  // Asks over the window of `context`; true only for yes.
  static QCoro::Task<bool> ask(QWidget* context, Options options);

  void open();
  // Answers and goes; a second answer is ignored.
  void answer(bool yes);
  bool isAnswered() const { return answered_; }

  const Options& options() const { return options_; }
  ToteText* titleView() const { return title_; }
  ToteText* textView() const { return text_; }
  QPushButton* yesButton() const { return yes_; }
  QPushButton* noButton() const { return no_; }

 signals:
  void answered(bool yes);

 protected:
  void escapePressed() override { answer(false); }
  // A click on the backdrop beside the card is a no.
  void backdropPressed() override { answer(false); }

 private:
  Options options_;
  ToteText* title_;
  ToteText* text_;
  QPushButton* yes_;
  QPushButton* no_;
  bool answered_ = false;
};

}  // namespace maralen
