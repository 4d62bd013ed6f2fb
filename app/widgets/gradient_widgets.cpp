/*
 * Floating notice bars along the bottom of a window, at most one current per window. The show
 * functions turn a context widget and a message into a MessageBar, name the screen it speaks for
 * and hand it to the window's MessageBarHost, which is made on first need. The host dismisses the
 * bar before it, places the new one and starts its timer. A bar ends through dismiss(), reached
 * from the timer, its action button, a newer bar or the hiding or closing of its screen. dismiss()
 * tells the host first, so the host's pointer and timer match the bar on show.
 */
#include "widgets/gradient_widgets.h"

#include "services/diagnostic_sanitizer.h"
#include "theme/fixed_colors.h"
#include "utils/clock.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

namespace maralen {

// Keeps the window's one bar in place and ends it when its time is up.
class MessageBarHost final : public QObject {
 public:
  // The host is a child of the window and ends with it, so the raw window pointer stays valid for
  // as long as the filter can run. The object name set here is what of() searches by.
  explicit MessageBarHost(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("MessageBarHost"));
    window->installEventFilter(this);
  }

  // The class has no Q_OBJECT of its own, so the type argument alone would match any QObject; the
  // name picks out the host. With `make` false a window without a host gives null and gains none.
  static MessageBarHost* of(QWidget* window, bool make) {
    if (auto* host = window->findChild<MessageBarHost*>(QStringLiteral("MessageBarHost"), Qt::FindDirectChildrenOnly))
      return host;
    return make ? new MessageBarHost(window) : nullptr;
  }

  void show(MessageBar* bar) {
    // Dismissing calls back into forget(), which clears current_ and the timer, so it has to come
    // before the new bar is stored.
    if (current_) current_->dismiss();
    current_ = bar;
    // Still needed when current_ was already null: a bar deleted without dismiss() empties the
    // QPointer but leaves its timer running, and that must not carry over to this bar.
    timer_.cancel();
    bar->place();
    bar->show();
    bar->raise();
    // Tests whether a duration is set, not its value: 0 starts a timer too, while no value means
    // no timer at all.
    if (bar->durationMs()) {
      // The bar may be deleted before the time is up, so the callback holds a guarded pointer and
      // not the bar itself.
      QPointer<MessageBar> shown(bar);
      timer_.start(*bar->durationMs(), [shown] {
        if (shown) shown->dismiss();
      });
    }
  }

  MessageBar* current() const { return current_; }
  // Does nothing for a bar that has already been replaced; a late dismiss() of the old bar would
  // otherwise stop the timer of its successor.
  void forget(MessageBar* bar) {
    if (current_ == bar) {
      current_ = nullptr;
      timer_.cancel();
    }
  }

 protected:
  // Keeps the bar centred at the bottom when the window changes size, and above children added
  // after it, which Qt stacks on top. The event is passed on in every case, so the window still
  // handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize && current_) current_->place();
    if (watched == window_ && event->type() == QEvent::ChildAdded && current_) current_->raise();
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  QPointer<MessageBar> current_;
  SingleShotTimer timer_;
};

namespace {

QColor onNotice() {
  return QColor::fromRgba(fixed_colors::kOnNotice);
}

// The information icon is painted with the brand gradient.
class BarIcon final : public QWidget {
 public:
  BarIcon(MessageBar::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (kind_) {
      case MessageBar::Kind::Error: paintAppIcon(painter, AppIcon::ErrorOutline, rect(), onNotice()); break;
      case MessageBar::Kind::Success: paintAppIcon(painter, AppIcon::CheckCircle, rect(), onNotice()); break;
      case MessageBar::Kind::Info: {
        // The colours run from the top left corner to the bottom right. The disc is inset by 1 on
        // each side, 20 across in the box of 22, and the outline glyph is painted over it.
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor::fromRgba(fixed_colors::kNoticeInfoMarkStart));
        gradient.setColorAt(1, QColor::fromRgba(fixed_colors::kNoticeInfoMarkEnd));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintAppIcon(painter, AppIcon::InfoOutline, rect(), onNotice());
        break;
      }
    }
  }

 private:
  MessageBar::Kind kind_;
};

}  // namespace

QColor MessageBar::background(Kind kind) {
  switch (kind) {
    case Kind::Error: return QColor::fromRgba(fixed_colors::kNoticeError);
    case Kind::Info: return QColor::fromRgba(fixed_colors::kNoticeInfo);
    case Kind::Success: return QColor::fromRgba(fixed_colors::kNoticeSuccess);
  }
  // Reached just for a value outside the enum; the colour is then an invalid QColor.
  return {};
}

QString MessageBar::textFor(Kind kind, const QString& message) {
  return kind == Kind::Error ? sanitizeUserVisibleError(message) : message;
}

// Errors and successes have fixed times, whatever duration or action comes with them. For
// information a given duration wins, then an action makes the bar wait, and what is left gets 3000
// ms. So an action with 5000 ms stays 5000 ms, and an action alone gives no duration.
std::optional<qint64> MessageBar::durationFor(Kind kind, bool hasAction, std::optional<qint64> duration) {
  switch (kind) {
    case Kind::Error: return kErrorDurationMs;
    case Kind::Success: return kSuccessDurationMs;
    case Kind::Info:
      if (duration) return duration;
      if (hasAction) return std::nullopt;
      return kInfoDurationMs;
  }
  return kInfoDurationMs;
}

// The initialisers run in the order the members are declared: message_ must stay declared before
// text_, which is built from it.
MessageBar::MessageBar(Kind kind, const QString& message, std::optional<Action> action,
                       std::optional<qint64> durationMs, QWidget* window)
    : QWidget(window),
      kind_(kind),
      message_(textFor(kind, message)),
      duration_(durationFor(kind, action.has_value(), durationMs)),
      text_(new ToteText(message_, this)) {
  setObjectName(QStringLiteral("MessageBar"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(12);
  row->addWidget(new BarIcon(kind, this), 0, Qt::AlignVCenter);
  TextStyle style;
  style.color = fixed_colors::kOnNotice;
  style.fontSize = 14;
  text_->setTextStyle(style);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  if (action) {
    // QPushButton knows nothing of script conversion, so the label is converted before it is
    // handed over.
    actionButton_ = new QPushButton(ToteTextTransformer::transform(action->label), this);
    actionButton_->setObjectName(QStringLiteral("MessageBarAction"));
    actionButton_->setCursor(Qt::PointingHandCursor);
    actionButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; font-weight: 700; "
                                                "border: none; padding: 4px 8px; }")
                                     .arg(QColor::fromRgba(fixed_colors::kNoticeAction).name()));
    // dismiss() deletes the bar through the event loop, so the bar and this lambda outlive the
    // call to onPressed. The host has let the bar go by then, and the action can show a new one.
    // An empty onPressed leaves a button that just dismisses.
    connect(actionButton_, &QPushButton::clicked, this, [this, onPressed = action->onPressed] {
      dismiss();
      if (onPressed) onPressed();
    });
    row->addWidget(actionButton_, 0, Qt::AlignVCenter);
  }
  // An explicit hide keeps the bar down when its window is shown later; it appears through the
  // host's show(), once it has been placed.
  hide();
}

void MessageBar::setBackground(const QColor& color) {
  background_ = color;
  update();
}

// Looks for a host without making one. deleteLater() is needed because the call may come from the
// bar's own button or event handling; a second call before the deletion does no harm.
void MessageBar::dismiss() {
  if (auto* host = parentWidget() ? MessageBarHost::of(parentWidget(), false) : nullptr) host->forget(this);
  hide();
  deleteLater();
}

MessageBar* MessageBar::current(const QWidget* window) {
  if (!window) return nullptr;
  auto* host = MessageBarHost::of(const_cast<QWidget*>(window), false);
  return host ? host->current() : nullptr;
}

// The width leaves 16 on each side, up to 640: a window of 400 gives 368, one of 1200 gives 640.
// The layout answers -1 when its height does not depend on the width, and the floor of 48 covers
// that as well.
QSize MessageBar::sizeHint() const {
  const QWidget* window = parentWidget();
  const int width = window ? std::min(window->width() - 32, 640) : 480;
  return QSize(width, std::max(48, layout()->heightForWidth(width)));
}

// Centred, 16 above the bottom edge: in a window of 1000 by 700 a bar of 640 by 48 lands at 180,
// 636.
void MessageBar::place() {
  const QWidget* window = parentWidget();
  if (!window) return;
  const QSize hint = sizeHint();
  setGeometry((window->width() - hint.width()) / 2, window->height() - hint.height() - 16, hint.width(), hint.height());
}

namespace {

// The stack of screens that holds `view` as one of its pages.
const QStackedWidget* stackOf(const QWidget* view) {
  const AppNavigator* navigator = view ? AppNavigator::of(view) : nullptr;
  return navigator ? navigator->pages() : nullptr;
}

}  // namespace

// Climbs from `context` to the ancestor whose parent is the stack itself, since that is the widget
// the stack hides and shows. Without a stack, or for a context outside its pages, the context is
// its own owner.
QWidget* MessageBar::ownerOf(QWidget* context) {
  if (!context) return nullptr;
  const QStackedWidget* pages = stackOf(context);
  for (QWidget* view = context; view && pages; view = view->parentWidget())
    if (view->parentWidget() == pages) return view;
  return context;
}

bool MessageBar::isCovered(const QWidget* owner) {
  // On a window that is not shown everything is invisible, which says nothing about covering. The
  // index check below tells a covered page from one already taken off the stack.
  if (!owner || owner->isVisible() || !owner->window()->isVisible()) return false;
  const QStackedWidget* pages = stackOf(owner);
  return pages && pages->indexOf(const_cast<QWidget*>(owner)) >= 0;
}

// The filter and connections of the former owner go first, so the bar follows one screen at a
// time. Nothing is watched when the owner is the window: the bar is its child and ends with it.
void MessageBar::setOwner(QWidget* owner) {
  if (owner_) {
    owner_->removeEventFilter(this);
    disconnect(owner_, nullptr, this, nullptr);
  }
  owner_ = owner;
  if (!owner || owner == parentWidget()) return;
  owner->installEventFilter(this);
  connect(owner, &QObject::destroyed, this, [this] { ownerClosed(); });
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
  // Minimising the window is no change of screen. Whether the screen was
  // covered or closed is known once the stack has settled.
  if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous())
    QMetaObject::invokeMethod(
        this, [this] { ownerHidden(); }, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

// Runs after the hide event, when the owner may be gone, covered, off the stack or visible again.
// Covering dismisses a bar with or without a duration; in the last case the bar stays.
void MessageBar::ownerHidden() {
  if (!owner_) return ownerClosed();
  if (isCovered(owner_)) {
    dismiss();
    return;
  }
  const QStackedWidget* pages = stackOf(owner_);
  if (pages && pages->indexOf(owner_) < 0) ownerClosed();
}

void MessageBar::ownerClosed() {
  if (!duration_) dismiss();
}

void MessageBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(shape, shownBackground());
}

namespace {

// Returns null just for a null context.
MessageBar* showBar(QWidget* context, MessageBar::Kind kind, const QString& message,
                    std::optional<MessageBar::Action> action, std::optional<qint64> duration) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  auto* bar = new MessageBar(kind, message, std::move(action), duration, window);
  QWidget* owner = MessageBar::ownerOf(context);
  // A covered screen says nothing over the one on top: its news would
  // follow the user there.
  if (owner != window && MessageBar::isCovered(owner)) {
    // The caller still gets a bar it can set up, as showMessageBar() does with the colour, but it
    // is good only until control returns to the event loop.
    bar->deleteLater();
    return bar;
  }
  bar->setOwner(owner);
  MessageBarHost::of(window, true)->show(bar);
  return bar;
}

}  // namespace

MessageBar* showErrorSnackBar(QWidget* context, const QString& message) {
  return showBar(context, MessageBar::Kind::Error, message, std::nullopt, std::nullopt);
}

MessageBar* showInfoSnackBar(QWidget* context, const QString& message, std::optional<MessageBar::Action> action,
                             std::optional<qint64> durationMs) {
  return showBar(context, MessageBar::Kind::Info, message, std::move(action), durationMs);
}

MessageBar* showSuccessSnackBar(QWidget* context, const QString& message) {
  return showBar(context, MessageBar::Kind::Success, message, std::nullopt, std::nullopt);
}

// Built on the information kind because that is the one whose duration the caller can set. Without
// an action or a duration the bar gets 4000 ms here, not the 3000 ms durationFor() would choose;
// with an action a missing duration is passed on and means waiting.
MessageBar* showMessageBar(QWidget* context, const QString& message, const QColor& background,
                           std::optional<MessageBar::Action> action, std::optional<qint64> durationMs) {
  const bool withAction = action.has_value();
  MessageBar* bar = showBar(context, MessageBar::Kind::Info, message, std::move(action),
                            withAction ? durationMs : durationMs.value_or(MessageBar::kErrorDurationMs));
  if (bar) bar->setBackground(background);
  return bar;
}

MessageBar* showNotice(QWidget* context, const ScreenNotice& notice) {
  std::optional<MessageBar::Action> action;
  if (notice.hasAction()) action = MessageBar::Action{notice.actionLabel, notice.action};
  // The colour is looked at before the kind, so a coloured notice takes the information icon and
  // showMessageBar()'s durations whatever its kind.
  if (notice.background)
    return showMessageBar(context, notice.text, *notice.background, std::move(action), notice.durationMs);
  switch (notice.kind) {
    case ScreenNotice::Kind::Error:
      return showBar(context, MessageBar::Kind::Error, notice.text, std::move(action), notice.durationMs);
    case ScreenNotice::Kind::Success:
      return showBar(context, MessageBar::Kind::Success, notice.text, std::move(action), notice.durationMs);
    case ScreenNotice::Kind::Warning:
      return showMessageBar(context, notice.text, QColor::fromRgba(fixed_colors::kNoticeWarning), std::move(action),
                            notice.durationMs);
    case ScreenNotice::Kind::Info: break;
  }
  return showBar(context, MessageBar::Kind::Info, notice.text, std::move(action), notice.durationMs);
}

}  // namespace maralen
