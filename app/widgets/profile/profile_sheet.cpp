/*
 * Builds the bottom sheet of the profile, from its scrim and panel to the title and the list over
 * the model it takes over. showAndWait places and shows the sheet, then waits for the closed
 * signal, which dismiss or the destructor emits once, with closed_ guarding it. Taps and keys
 * leave as row signals, so removing or opening is up to the listener. One event filter serves the
 * window, the panel and the list's viewport, and drags change fraction_, from which place computes
 * the geometry. prepareFacesSoon warms fonts and glyphs ahead of a first opening.
 */
#include "widgets/profile/profile_sheet.h"

#include "controllers/profile/profile_sheet_list_model.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/material_glyph.h"
#include "widgets/model_list_view.h"
#include "widgets/profile/profile_sheet_row_delegate.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace maralen {
namespace {

// The panel: the theme's sheet fill with rounded top corners and the grab
// handle.
class SheetPanel final : public QWidget {
 public:
  explicit SheetPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ProfileSheetPanel")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    QPainterPath shape;
    const QRectF box(rect());
    // The shape runs 24 pixels past the bottom edge, as much as the corner radius, so the lower
    // arcs are clipped away and only the top corners look round.
    shape.addRoundedRect(box.adjusted(0, 0, 0, 24), 24, 24);
    // The sheet's own surround is transparent; its body is the dialogs' fill.
    painter.fillPath(shape, theme.components.dialogFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.inks.divider);
    painter.drawRoundedRect(QRectF(box.center().x() - 22, 10, 44, 5), 2.5, 2.5);
  }
  // A press on the panel is not one on the scrim.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// The mark beside the title; the reading bookshelf's is a book.
class Mark final : public QWidget {
 public:
  // With `book` set the glyph is drawn and `icon` is kept but not used.
  Mark(ProfileIcon icon, QColor color, bool book, QWidget* parent)
      : QWidget(parent), icon_(icon), color_(color), book_(book) {
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (book_) {
      material_glyphs::paint(painter, MaterialGlyph::MenuBook, QRectF(rect()), 22, color_);
    } else {
      paintProfileIcon(painter, icon_, QRectF(rect()).adjusted(1, 1, -1, -1), color_);
    }
  }

 private:
  ProfileIcon icon_;
  QColor color_;
  bool book_;
};

// Shared by the title view and the probe in prepareFacesSoon, so that the font prepared is the one
// shown.
TextStyle titleStyle() {
  TextStyle style = AppTheme::current().textTheme.titleMedium;
  style.fontWeight = 700;
  style.color = AppTheme::current().inks.ink.rgba();
  return style;
}

// Draws just one line; the direction has to be set before the layout begins, as it decides how the
// text is ordered.
void touchLine(const QFont& font, const QString& text, Qt::LayoutDirection direction, QImage& scratch) {
  QPainter painter(&scratch);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  layout.draw(&painter, QPointF(0, 0));
}

// Lays out and draws `text` once in `font`: the face's engines for the
// text's scripts, its fallbacks and its glyphs' pictures are made then.
void touchFace(const QFont& font, const QString& text, Qt::LayoutDirection direction) {
  static QImage scratch(48, 48, QImage::Format_ARGB32_Premultiplied);
  // Metrics and a text of digits alone ask for the face of no script in
  // particular, which is an engine of its own.
  (void)QFontMetrics(font).height();
  touchLine(font, QStringLiteral("0123456789%"), direction, scratch);
  touchLine(font, text, direction, scratch);
}
}  // namespace

void ProfileSheet::prepareFacesSoon(QObject* owner) {
  // A script is marked when its work is queued, not when it is finished, so a second call while
  // the timer still runs adds nothing. Without a settings controller the script counts as not
  // tote.
  static QSet<bool> prepared;
  SettingsController* settings = SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  if (prepared.contains(tote)) return;
  prepared.insert(tote);
  // A sample of what the rows show: letters of both alphabets, digits,
  // the bullet and the percent sign.
  const QString sample = ToteTextTransformer::transform(
      QStringLiteral("Ұнатылды • Оқу прогресі: 0123456789% Абай жолы, Мұхтар Әуезов (Кітап) «Қазақ»"));
  const Qt::LayoutDirection direction = tote ? Qt::RightToLeft : Qt::LeftToRight;
  // Held by shared pointer because the timer's lambda keeps a const copy of its captures and must
  // still take steps off the list.
  auto steps = std::make_shared<QList<std::function<void()>>>();
  for (const QFont& font : ProfileSheetRowDelegate::faces())
    *steps << [font, sample, direction] { touchFace(font, sample, direction); };
  *steps << [sample] {
    // The title, as the sheet's own text view lays it out.
    ToteText probe;
    probe.setTextStyle(titleStyle());
    probe.setText(sample);
    (void)probe.sizeHint();
  };
  *steps << [] {
    QImage scratch(48, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    material_glyphs::paint(painter, MaterialGlyph::MenuBook, QRectF(0, 0, 24, 24), 22, Qt::black);
    material_glyphs::paint(painter, MaterialGlyph::MenuBook, QRectF(0, 0, 24, 24), 20, Qt::black);
    material_glyphs::paint(painter, MaterialGlyph::Article, QRectF(0, 0, 24, 24), 20, Qt::black);
  };
  // One face per turn, the first once the screen has drawn and settled;
  // the timer goes with its owner.
  constexpr int kAfterShownMs = 400;
  auto* runner = new QTimer(owner);
  runner->setInterval(kAfterShownMs);
  // Each timeout runs one step and returns to the event loop, so input and painting get their turn
  // in between. After the first wait the interval drops to 0. The runner is deleted later, not at
  // once, because this is its own signal.
  QObject::connect(runner, &QTimer::timeout, runner, [runner, steps] {
    runner->setInterval(0);
    if (!steps->isEmpty()) steps->takeFirst()();
    if (steps->isEmpty()) {
      runner->stop();
      runner->deleteLater();
    }
  });
  runner->start();
}

// A null context gives a sheet without parent or window; place then does nothing and no window
// filter is installed.
ProfileSheet::ProfileSheet(ProfileSheetListModel* model, ProfileIcon mark, QColor markColor, QWidget* context)
    : QWidget(context ? context->window() : nullptr),
      model_(model),
      delegate_(new ProfileSheetRowDelegate(model)),
      window_(parentWidget()) {
  setObjectName(QStringLiteral("ProfileSheet"));
  // A plain close() bypasses dismiss; the deletion it causes still reports closed through the
  // destructor.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  model_->setParent(this);
  SettingsController* settings = SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);

  panel_ = new SheetPanel(this);
  // The panel's events can arrive before list_ is made, which is why eventFilter tests list_
  // first.
  panel_->installEventFilter(this);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, kHandleArea, 0, 0);
  column->setSpacing(6);
  auto* heading = new QHBoxLayout;
  heading->setContentsMargins(20, 0, 20, 0);
  heading->setSpacing(10);
  heading->addWidget(new Mark(mark, markColor, model_->sheet() == ProfileSheetListModel::Sheet::ReadingBooks, panel_));
  title_ = new ToteText(panel_);
  title_->setObjectName(QStringLiteral("ProfileSheetTitle"));
  title_->setTextStyle(titleStyle());
  heading->addWidget(title_, 1);
  column->addLayout(heading);

  list_ = new ModelListView(panel_);
  list_->setObjectName(QStringLiteral("ProfileSheetList"));
  ModelListView::Spacing spacing;
  spacing.side = 16;
  spacing.between = 10;
  spacing.top = 6;
  spacing.bottom = 20;
  list_->setSpacing(spacing);
  list_->setDelegate(delegate_);
  list_->setModel(model_);
  list_->viewport()->installEventFilter(this);
  column->addWidget(list_, 1);
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int region) {
    if (region == ProfileSheetRowDelegate::Remove)
      emit removeRequested(row);
    else if (region == ProfileSheetRowDelegate::Card)
      emit openRequested(row);
  });
  connect(model_, &QAbstractItemModel::modelReset, this, &ProfileSheet::refreshTitle);
  refreshTitle();
  if (window_) window_->installEventFilter(this);
  hide();
}

// The view lets go of the model and the delegate before the delegate is deleted, as the view
// itself lives on until the base class deletes the children. A sheet destroyed with its window,
// without dismiss, still emits closed here, so a waiting showAndWait can finish.
ProfileSheet::~ProfileSheet() {
  list_->setModel(nullptr);
  list_->setDelegate(nullptr);
  delete delegate_;
  if (!closed_) {
    closed_ = true;
    emit closed();
  }
}

void ProfileSheet::refreshTitle() {
  title_->setText(model_->title());
}

void ProfileSheet::setHeightFraction(double fraction) {
  fraction_ = std::clamp(fraction, kMinFraction, kMaxFraction);
  place();
}

// The sheet covers the whole window while the panel is centred at the bottom, at most 860 wide. In
// a window of 1000 by 800 with fraction 0.5 the panel is 860 by 400 at (70, 400).
void ProfileSheet::place() {
  if (!window_) return;
  setGeometry(window_->rect());
  const int height = int(window_->height() * fraction_);
  const int width = std::min(window_->width(), 860);
  panel_->setGeometry((window_->width() - width) / 2, window_->height() - height, width, height);
}

QCoro::Task<void> ProfileSheet::showAndWait() {
  Completion<void> done(Resume::FromEventLoop);
  connect(this, &ProfileSheet::closed, [done]() mutable { done.complete(); });
  // Must be read before the list takes the focus; dismiss gives it back if that widget still
  // exists.
  if (window_) focusBefore_ = window_->focusWidget();
  place();
  show();
  raise();
  list_->setFocus(Qt::OtherFocusReason);
  const Completion<void> waiting = done;
  // No member is touched after the wait, since the sheet may be deleted by then.
  co_await waiting;
}

void ProfileSheet::dismiss() {
  if (closed_) return;
  // Set before the signal, so a listener that calls dismiss again, or the destructor later, does
  // not emit a second time.
  closed_ = true;
  hide();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  emit closed();
  // Deferred because dismiss is called from the sheet's own event handlers; listeners of closed
  // can also still read the sheet.
  deleteLater();
}

bool ProfileSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  if (list_ && watched == list_->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    int region = 0;
    const int row = list_->rowAt(help->pos(), &region);
    if (row >= 0 && region == ProfileSheetRowDelegate::Remove) {
      QToolTip::showText(help->globalPos(),
                         ToteTextTransformer::transform(delegate_->removeTooltip(model_->index(row))), list_);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  // The handle drags the sheet.
  if (list_ && watched == panel_) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->position().y() <= kHandleArea + 20) {
        // Global coordinates, because the panel moves under the pointer during the drag and local
        // ones would shift with it.
        dragStartY_ = int(mouse->globalPosition().y());
        dragStartFraction_ = fraction_;
        return true;
      }
    } else if (event->type() == QEvent::MouseMove && dragStartY_ && window_ && window_->height() > 0) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const double moved = (mouse->globalPosition().y() - *dragStartY_) / window_->height();
      // Dragging down by 80 in a window 800 high takes 0.1 off the starting fraction. The lower
      // bound is 0.30, under kMinFraction, so the panel can follow the pointer into the range
      // where release closes it.
      fraction_ = std::clamp(dragStartFraction_ - moved, kCloseBelowFraction - 0.05, kMaxFraction);
      place();
      return true;
    } else if (event->type() == QEvent::MouseButtonRelease && dragStartY_) {
      dragStartY_.reset();
      // Released at 0.32 the sheet closes; at 0.40 setHeightFraction brings it back up to 0.45.
      if (fraction_ < kCloseBelowFraction) {
        dismiss();
      } else {
        setHeightFraction(fraction_);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ProfileSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  // Delete removes the card the keyboard is on, as its button does.
  if (event->key() == Qt::Key_Delete && list_->currentRow() >= 0) {
    const QModelIndex index = model_->index(list_->currentRow());
    // An empty tooltip marks a row that has no remove action, so the key is swallowed without a
    // signal.
    if (!delegate_->removeTooltip(index).isEmpty()) emit removeRequested(list_->currentRow());
    return;
  }
  QWidget::keyPressEvent(event);
}

void ProfileSheet::mousePressEvent(QMouseEvent* event) {
  // A press on the scrim beside the panel closes the sheet.
  event->accept();
  dismiss();
}

void ProfileSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Also shows in the panel's top corners, outside its rounded shape.
  painter.fillRect(rect(), AppTheme::current().surfaces.scrim);
}

}  // namespace maralen
