#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace maralen {

class LessonPageState;
class ToteText;

// The card in the player's place when the set-up failed: a red error
// icon, the failure told to the user (scrolling inside the card when long),
// "Қайталау" and "Толығы" side by side.
class LessonErrorCard final : public QWidget {
  Q_OBJECT
 public:
  explicit LessonErrorCard(LessonPageState* state, QWidget* parent = nullptr);

  // Reads the state again.
  void refresh();
  ToteText* messageView() const { return message_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* detailsButton() const { return details_; }
  // The whole message, unscrolled: the card grows to it within its bounds.
  QSize sizeHint() const override;

 signals:
  void detailsRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<LessonPageState> state_;
  ToteText* message_;
  QPushButton* retry_;
  QPushButton* details_;
};

// The failure's details: what they are for, the details themselves in a
// dark selectable box, and "Есеп жіберу", "Көшіру" and "Жабу".
class LessonErrorDetailsDialog final : public QDialog {
  Q_OBJECT
 public:
  LessonErrorDetailsDialog(LessonPageState* state, QWidget* parent);

  QPushButton* reportButton() const { return report_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* closeButton() const { return close_; }
  QString shownDetails() const;

 private:
  QPointer<LessonPageState> state_;
  QWidget* detailsView_ = nullptr;
  QPushButton* report_;
  QPushButton* copy_;
  QPushButton* close_;
};

}  // namespace maralen
