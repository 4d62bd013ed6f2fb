#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "controllers/screen_state.h"

#include <functional>
#include <optional>

class QPushButton;

namespace maralen {

class ToteText;

// The floating notices of every screen: errors, information and success. A
// window shows one at a time; a new one takes the place of the one shown.
class MessageBar final : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Error, Info, Success };

  static constexpr qint64 kErrorDurationMs = 4'000;
  static constexpr qint64 kInfoDurationMs = 3'000;
  static constexpr qint64 kSuccessDurationMs = 3'000;
  static constexpr qreal kCornerRadius = 18;

  // The action offered by an information bar ("Қайта көру").
  struct Action {
    QString label;
    std::function<void()> onPressed;
  };

  static QColor background(Kind kind);
  // The text a bar of this kind shows for `message`: errors are cleaned by
  // the user-visible sanitizer, the others are shown as given.
  static QString textFor(Kind kind, const QString& message);
  // How long a bar stays: none means until dismissed.
  static std::optional<qint64> durationFor(Kind kind, bool hasAction, std::optional<qint64> duration);

  MessageBar(Kind kind, const QString& message, std::optional<Action> action, std::optional<qint64> durationMs,
             QWidget* window);

  Kind kind() const { return kind_; }
  // The message after cleaning, before any script conversion.
  QString message() const { return message_; }
  ToteText* textView() const { return text_; }
  QPushButton* actionButton() const { return actionButton_; }
  std::optional<qint64> durationMs() const { return duration_; }
  // A plain bar of its own colour rather than its kind's.
  void setBackground(const QColor& color);
  QColor shownBackground() const { return background_.value_or(background(kind_)); }

  // Hides the bar and lets it go.
  void dismiss();

  // The bar the window shows now, if any.
  static MessageBar* current(const QWidget* window);

  // The screen the bar speaks for. The bar goes when another screen covers
  // that one; when the screen closes, a timed bar (news of how it ended)
  // stays its time and a bar that waits for an answer goes with it.
  QWidget* owner() const { return owner_; }
  void setOwner(QWidget* owner);
  // The page of the window's screen stack that holds `context`, else
  // `context` itself.
  static QWidget* ownerOf(QWidget* context);
  // Whether `owner` is covered: hidden on a shown window while still on its
  // screen stack.
  static bool isCovered(const QWidget* owner);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class MessageBarHost;
  void place();
  void ownerHidden();
  void ownerClosed();

  Kind kind_;
  QString message_;
  std::optional<qint64> duration_;
  std::optional<QColor> background_;
  ToteText* text_;
  QPushButton* actionButton_ = nullptr;
  QPointer<QWidget> owner_;
};

// Show a bar on the window of `context`.
MessageBar* showErrorSnackBar(QWidget* context, const QString& message);
MessageBar* showInfoSnackBar(QWidget* context, const QString& message,
                             std::optional<MessageBar::Action> action = std::nullopt,
                             std::optional<qint64> durationMs = std::nullopt);
MessageBar* showSuccessSnackBar(QWidget* context, const QString& message);
// A plain bar in `background`: for 4 s, or until dismissed when it carries
// an action.
MessageBar* showMessageBar(QWidget* context, const QString& message, const QColor& background,
                           std::optional<MessageBar::Action> action = std::nullopt,
                           std::optional<qint64> durationMs = std::nullopt);

// Shows a screen state's notice on the window of `context` as a bar of its
// kind, with its action and duration; a notice with its own colour is a
// plain bar of that colour, a warning one of the warning colour.
MessageBar* showNotice(QWidget* context, const ScreenNotice& notice);

}  // namespace maralen
