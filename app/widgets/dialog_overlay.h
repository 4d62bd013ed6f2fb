#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace maralen {

class AppTheme;

// The frame of the application's modal cards: a dimmed backdrop over the
// whole window of its context and, centred on it, a rounded card that a
// subclass fills through card(). The backdrop follows the window's size and
// stays above whatever the window gains later; the keyboard focus comes
// back to where it was when the card leaves.
class DialogOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMargin = 24;

  QWidget* card() const { return card_; }

 protected:
  DialogOverlay(QWidget* context, const AppTheme& theme, int cardWidth, const QString& cardName);

  // Covers the window and hands the keyboard focus to `focus`.
  void showOver(QWidget* focus);
  // Hides, gives the focus back and deletes itself later.
  void leave();

  // Escape.
  virtual void escapePressed() = 0;
  // A press on the backdrop beside the card; nothing by default.
  virtual void backdropPressed() {}
  virtual QColor scrimColor() const;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  QPointer<QWidget> window_;
  QWidget* card_;
  int cardWidth_;
  QPointer<QWidget> focusBefore_;
};

}  // namespace maralen
