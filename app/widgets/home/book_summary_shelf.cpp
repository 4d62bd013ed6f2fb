/*
 * A heading and a centred row of cards for the book summaries a state object holds. Each
 * summariesChanged signal throws the cards away and builds new ones, six at most. Clicks take two
 * paths: an upload's card carries its own opener, while a course's card is watched by the shelf's
 * event filter, which finds the course again in the state by the id stored on the card. Both paths
 * start an asynchronous navigation and do not wait for it.
 */
#include "widgets/home/book_summary_shelf.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "services/network_region_service.h"
#include "theme/app_theme.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace maralen {
namespace {

constexpr int kCardWidth = 180;
// The row shows this many; the rest wait for the media hub.
constexpr int kShownCards = 6;

// A card that opens its entry when clicked.
class ShelfCard final : public QFrame {
 public:
  // An empty `open` gives a card that ignores clicks and keeps the plain cursor.
  ShelfCard(std::function<void(QWidget*)> open, QWidget* parent) : QFrame(parent), open_(std::move(open)) {
    if (open_) setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The release must fall inside the card, so a press can be called off by dragging away. The card
  // hands itself over as the context for the navigation.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (open_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_(this);
  }

 private:
  std::function<void(QWidget*)> open_;
};

// Uploads open in their watch screens; courses wait for their own screens.
std::function<void(QWidget*)> openerFor(const MediaBookSummary& summary) {
  const UploadedMediaItem* upload = summary.upload();
  if (!upload) return {};
  // Item and subtitle are copied into the opener: `summary` refers into a list that is gone by the
  // time of a click. The country code is read at the click, so a later change of region counts.
  const UploadedMediaItem item = *upload;
  const QString subtitle = BookSummaryShelfState::subtitleFor(summary);
  return [item, subtitle](QWidget* card) {
    spawn(MediaCatalogNavigation::openUpload(card, item, NetworkRegionService::cachedCountryCode(), subtitle),
          QStringLiteral("book-summary shelf upload"));
  };
}

QWidget* cardFor(const MediaBookSummary& summary, const AppTheme& theme, QWidget* parent) {
  auto* card = new ShelfCard(openerFor(summary), parent);
  card->setObjectName(QStringLiteral("BookSummaryCard"));
  // eventFilter() finds the course by this property, so its name and value must agree with the
  // lookup there.
  card->setProperty("summaryId", summary.id());
  card->setFixedWidth(kCardWidth);
  card->setStyleSheet(style_sheets::roundedBox(QStringLiteral("#BookSummaryCard"), theme.components.cardFill,
                                               theme.components.cardBorder, 12));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);
  // Titles come from the server: shown as plain text, two lines at most.
  auto* title = new ToteText(summary.title(), card);
  title->setObjectName(QStringLiteral("BookSummaryTitle"));
  TextStyle titleStyle = theme.textTheme.titleSmall;
  titleStyle.color = theme.inks.ink.rgba();
  title->setTextStyle(titleStyle);
  title->setMaxLines(2);
  title->setOverflow(TextOverflow::Ellipsis);
  column->addWidget(title);
  auto* subtitle = new ToteText(BookSummaryShelfState::subtitleFor(summary), card);
  subtitle->setObjectName(QStringLiteral("BookSummarySubtitle"));
  TextStyle subtitleStyle = theme.textTheme.bodySmall;
  subtitleStyle.color = theme.inks.secondary.rgba();
  subtitle->setTextStyle(subtitleStyle);
  column->addWidget(subtitle);
  column->addStretch(1);
  return card;
}

}  // namespace

BookSummaryShelf::BookSummaryShelf(BookSummaryShelfState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("BookSummaryShelf"));
  const AppTheme theme = AppTheme::light();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  heading_ = new ToteText(QStringLiteral("Кітапбаяндар"), this);
  heading_->setObjectName(QStringLiteral("BookSummaryHeading"));
  TextStyle headingStyle = theme.textTheme.titleMedium;
  headingStyle.color = theme.inks.ink.rgba();
  heading_->setTextStyle(headingStyle);
  heading_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(heading_);
  row_ = new QHBoxLayout;
  row_->setSpacing(10);
  column->addLayout(row_);
  // A null state is allowed: nothing is connected, and the first rebuild() leaves the shelf empty
  // and hidden.
  if (state_) connect(state_, &BookSummaryShelfState::summariesChanged, this, &BookSummaryShelf::rebuild);
  rebuild();
}

// The stretches at both ends of the row are layout items without a widget and are skipped.
QList<QWidget*> BookSummaryShelf::cards() const {
  QList<QWidget*> out;
  for (int i = 0; i < row_->count(); ++i)
    if (QWidget* card = row_->itemAt(i)->widget()) out << card;
  return out;
}

void BookSummaryShelf::rebuild() {
  // takeAt() hands over the item, which is deleted here, but not its widget. The card goes through
  // deleteLater(), since the rebuild may be running inside that card's own event.
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (QWidget* card = item->widget()) card->deleteLater();
    delete item;
  }
  const QList<MediaBookSummary> summaries = state_ ? state_->summaries() : QList<MediaBookSummary>();
  const AppTheme theme = AppTheme::light();
  row_->addStretch(1);
  for (qsizetype i = 0; i < summaries.size() && i < kShownCards; ++i) {
    QWidget* card = cardFor(summaries[i], theme, this);
    // A course opens its page.
    if (summaries[i].course()) {
      card->setCursor(Qt::PointingHandCursor);
      // The filter sees the release before the card does.
      card->installEventFilter(this);
    }
    row_->addWidget(card);
  }
  row_->addStretch(1);
  setVisible(!summaries.isEmpty());
}

// The course is looked up in the state as it is now, so a card whose course has left the list
// opens nothing. A state that has been destroyed reads as null and ends the search early.
bool BookSummaryShelf::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease || !state_) return QWidget::eventFilter(watched, event);
  const auto* card = qobject_cast<QWidget*>(watched);
  if (!card || !card->rect().contains(static_cast<QMouseEvent*>(event)->pos()))
    return QWidget::eventFilter(watched, event);
  const QString id = card->property("summaryId").toString();
  for (const MediaBookSummary& summary : state_->summaries()) {
    if (summary.id() != id || !summary.course()) continue;
    // The shelf is the context here, not the card, because a rebuild can delete the card while the
    // page is opening.
    spawn(Routes::current().openCourse(this, CourseRoute{summary.course()->courseId, *summary.course()}),
          QStringLiteral("course page"));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace maralen
