/*
 * Shows the home's lists as a column of named rows on one rounded card: books and articles as
 * strips of clickable tiles, the remaining lists as a line of joined titles. A change in the home
 * state queues a rebuild, which derives the rows afresh, compares a text signature of them with
 * the last one and replaces the widgets only when it differs. A theme or script change clears that
 * signature first, because the styles are fixed when the widgets are made. Clicks go to the
 * state's open calls, and the screens the state then asks for come back through the opener
 * registered here, which hands them to the routes.
 */
#include "screens/root/home_rows_list.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/article_thumbnail.h"
#include "widgets/routes.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace maralen {

namespace {

// Titles a line shows before it ends; the rest would not fit anyway.
constexpr int kTitlesPerRow = 8;
// Items a strip holds; the rest is for the full lists.
constexpr int kItemsPerStrip = 12;

// Blank titles are skipped before the limit is checked, so ten records of which two are blank
// still give eight titles. A list with nothing but blank titles gives an empty result, and rowsOf
// drops such a row.
template <typename Record, typename Title>
QStringList titlesOf(const QList<Record>& records, Title title) {
  QStringList out;
  for (const Record& record : records) {
    const QString text = title(record).simplified();
    if (!text.isEmpty()) out << text;
    if (out.size() == kTitlesPerRow) break;
  }
  return out;
}

// A tile that answers a click with its action; its children let clicks
// through.
class TapTile final : public QWidget {
 public:
  TapTile(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The widget that took the press also gets the release, so the bounds check makes a press that
  // is dragged off the tile and let go elsewhere do nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// A horizontal strip that scrolls sideways when its items do not fit. It
// starts at the leading edge and lets the card behind it show through.
QScrollArea* stripArea(QWidget* content, int height, Qt::LayoutDirection direction, QWidget* parent) {
  // Takes ownership of `content`, which must already have its final size: with resizing off the
  // area leaves that size alone, and anything wider than the viewport is reached by scrolling.
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(false);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  area->setLayoutDirection(direction);
  content->setLayoutDirection(direction);
  area->setWidget(content);
  // Has to come after setWidget, which turns the content's background filling on; done earlier,
  // the content would paint over the card again.
  for (QWidget* clear : {static_cast<QWidget*>(area), area->viewport(), content}) {
    QPalette palette = clear->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    clear->setPalette(palette);
    clear->setAutoFillBackground(false);
  }
  area->setFixedHeight(height);
  return area;
}

// Without settings the strips run left to right. The direction is read once per strip, so a script
// change takes effect only through a rebuild.
Qt::LayoutDirection directionOf(const SettingsController* settings) {
  return settings && settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight;
}

}  // namespace

// The first rebuild runs directly, so the rows are there when the constructor returns; later state
// changes go through the queued one. Both `state` and `settings` may be null, which leaves an
// empty, hidden list or the default look.
HomeRowsList::HomeRowsList(HomePageState* state, SettingsController* settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings) {
  setObjectName(QStringLiteral("HomeRowsList"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 14, 20, 14);
  column_->setSpacing(4);
  if (state_) {
    connect(state_, &HomePageState::changed, this, &HomeRowsList::scheduleRebuild);
    // The state holds this opener and may call it after the list is destroyed, hence the guarded
    // pointer: openRequested then returns without opening anything.
    state_->setScreenOpener([self = QPointer<QWidget>(this)](HomeScreenRequest request) {
      return openRequested(self, std::move(request));
    });
  }
  if (settings_) {
    // The signature covers neither theme nor script, so without clearing it rebuild would find
    // nothing changed and keep the old colours and direction. With a state the signature is never
    // empty, because it contains the "#" marks, so the cleared value cannot match.
    const auto restyle = [this] {
      signature_.clear();
      rebuild();
    };
    connect(settings_, &SettingsController::themeChanged, this, restyle);
    connect(settings_, &SettingsController::scriptChanged, this, restyle);
  }
  rebuild();
}

// Completes when the opened route's task does. The request is taken by value, so it lives in this
// coroutine's frame for as long as the route runs.
QCoro::Task<void> HomeRowsList::openRequested(QPointer<QWidget> from, HomeScreenRequest request) {
  if (!from) co_return;
  Routes& routes = Routes::current();
  using Kind = HomeScreenRequest::Kind;
  // The lambda is a plain function that picks a route and returns its task; it does not suspend,
  // so its reference captures are used only during this call. The task is kept in a local until it
  // has been awaited.
  QCoro::Task<void> opening = [&]() -> QCoro::Task<void> {
    switch (request.kind) {
      case Kind::Reader: return routes.openReader(from, request.book);
      case Kind::BookDownload: return routes.openBookDownload(from, request.book);
      case Kind::Article:
        // A request without an article still opens the route, with an empty id and title.
        return routes.openArticle(from, ArticleRoute{request.article ? request.article->id : QString(),
                                                     request.article ? request.article->displayTitle() : QString()});
      case Kind::SupportChat: return routes.openSupportChat(from, request.ownerId);
      // The inbox is opened after the switch, which also gives the function a return value on
      // every path.
      case Kind::SupportInbox: break;
    }
    return routes.openSupportInbox(from);
  }();
  co_await opening;
}

// The order here is the order on screen. The keys are matched again in rebuild to choose a strip,
// so renaming one here alone would turn its tiles into a plain line of titles.
QList<HomeRowsList::Row> HomeRowsList::rowsOf(const HomePageState& state) {
  const auto bookTitle = [](const BookModel& book) { return book.title; };
  const auto articleTitle = [](const ArticleModel& article) { return article.displayTitle(); };
  const QList<Row> all = {
      {QStringLiteral("books"), QStringLiteral("Кітаптар"), titlesOf(state.books(), bookTitle)},
      {QStringLiteral("categories"), QStringLiteral("Санаттар"),
       titlesOf(state.categories(), [](const BookCategory& category) { return category.name; })},
      {QStringLiteral("banners"), QStringLiteral("Ұсыныстар"),
       titlesOf(state.banners(), [](const BannerItem& banner) { return banner.title; })},
      {QStringLiteral("continueReading"), QStringLiteral("Оқуды жалғастыру"),
       titlesOf(state.continueReading(), [](const ContinueReadingItem& item) { return item.title; })},
      {QStringLiteral("articles"), QStringLiteral("Мақалалар"), titlesOf(state.articles(), articleTitle)},
      {QStringLiteral("authorArticles"), QStringLiteral("Авторлар мен кітаптар"),
       titlesOf(state.authorArticles(), articleTitle)},
      {QStringLiteral("storyArticles"), QStringLiteral("Әңгімелер"), titlesOf(state.storyArticles(), articleTitle)},
      {QStringLiteral("currentAffairsArticles"), QStringLiteral("Өзекті"),
       titlesOf(state.currentAffairsArticles(), articleTitle)},
  };
  QList<Row> shown;
  for (const Row& row : all)
    if (!row.titles.isEmpty()) shown << row;
  return shown;
}

// Several changes signalled before the event loop runs again lead to one rebuild. Waiting also
// matters because rebuild deletes the tiles: a change signalled straight from a tile's click would
// otherwise delete that tile while it is still handling the event.
void HomeRowsList::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change signalled during it queues another one instead of
    // being lost.
    rebuildPending_ = false;
    rebuild();
  });
}

// Reads rows_, so rebuild must fill that first. Books count with id, title and cover path, so a
// cover that arrives later redraws the strip; article ids are added because a strip holds up to
// twelve items while the row's titles stop at eight.
QString HomeRowsList::signatureOf() const {
  if (!state_) return {};
  QStringList parts;
  for (const BookModel& book : state_->books())
    parts << book.id + u'|' + book.title + u'|' + book.localCoverPath.value_or(QString());
  parts << QStringLiteral("#");
  for (const Row& row : rows_) parts << row.key + u':' + row.titles.join(u'\x1f');
  for (const QList<ArticleModel>* list :
       {&state_->articles(), &state_->authorArticles(), &state_->storyArticles(), &state_->currentAffairsArticles()}) {
    // The mark keeps the lists apart: a, b followed by c gives "# a b # c", while a followed by b,
    // c gives "# a # b c". Without it, an article moving between neighbouring lists could go
    // unnoticed.
    parts << QStringLiteral("#");
    for (const ArticleModel& article : *list) parts << article.id;
  }
  return parts.join(u'\n');
}

// Each tile keeps its own copy of the book and a guarded pointer to the state, so a click does not
// depend on the state's list, which may have been replaced since, and does nothing once the state
// is gone.
QWidget* HomeRowsList::bookStrip(const QList<BookModel>& books) {
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  TextStyle titleStyle = theme.textTheme.bodySmall;
  titleStyle.color = theme.inks.ink.rgba();
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(12);
  int shown = 0;
  for (const BookModel& book : books) {
    // Compares before counting: twelve books get a tile, and the thirteenth finds the count at 12
    // and ends the loop.
    if (shown++ == kItemsPerStrip) break;
    const QPointer<HomePageState> state = state_;
    const auto open = [state, book] {
      if (state) spawn(state->openBook(book), QStringLiteral("home book"));
    };
    auto* tile = new TapTile(open, content);
    tile->setObjectName(QStringLiteral("HomeBookTile"));
    tile->setProperty("bookId", book.id);
    tile->setFixedWidth(kBookCoverWidth + 16);
    auto* stack = new QVBoxLayout(tile);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* cover = new BookThumbnail(book, BookThumbnail::kDefaultCornerRadius, tile);
    cover->setFixedSize(kBookCoverWidth, kBookCoverHeight);
    // Mouse events pass through to the tile, which is what lets a click on the cover or the title
    // count as a click on the tile.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(cover, 0, Qt::AlignHCenter);
    // A server title: shown as the plain text it is.
    auto* title = new ToteText(book.title.simplified(), tile);
    title->setObjectName(QStringLiteral("HomeRowItemTitle"));
    title->setSettings(settings_);
    title->setTextStyle(titleStyle);
    title->setTextAlignment(Qt::AlignHCenter);
    title->setMaxLines(2);
    title->setOverflow(TextOverflow::Ellipsis);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(title);
    stack->addStretch(1);
    line->addWidget(tile, 0, Qt::AlignTop);
  }
  line->addStretch(1);
  // The strip area does not resize its content, so the size is settled here, after the last tile
  // is in.
  content->adjustSize();
  // Of the 56 pixels beyond the cover, 8 are the line's top and bottom margins and 6 the gap under
  // the cover, which leaves 42 for the title's two lines.
  return stripArea(content, kBookCoverHeight + 56, directionOf(settings_), this);
}

// Works as bookStrip does, with the picture beside the title instead of above it; the tile's
// height is the picture's, and the title gets the remaining width.
QWidget* HomeRowsList::articleStrip(const QList<ArticleModel>& articles) {
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  TextStyle titleStyle = theme.textTheme.bodyMedium;
  titleStyle.color = theme.inks.ink.rgba();
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(12);
  int shown = 0;
  for (const ArticleModel& article : articles) {
    if (shown++ == kItemsPerStrip) break;
    const QPointer<HomePageState> state = state_;
    auto* tile = new TapTile(
        [state, article] {
          if (state) spawn(state->openArticle(article), QStringLiteral("home article"));
        },
        content);
    tile->setObjectName(QStringLiteral("HomeArticleTile"));
    tile->setProperty("articleId", article.id);
    tile->setFixedSize(kArticleTileWidth, kArticlePicture);
    auto* beside = new QHBoxLayout(tile);
    beside->setContentsMargins(0, 0, 0, 0);
    beside->setSpacing(10);
    ArticleThumbnail::Config config;
    config.article = article;
    config.sources = article.getThumbnailUrlCandidates();
    auto* picture = new ArticleThumbnail(config, tile);
    picture->setFixedSize(kArticlePicture, kArticlePicture);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    beside->addWidget(picture);
    auto* title = new ToteText(article.displayTitle().simplified(), tile);
    title->setObjectName(QStringLiteral("HomeRowItemTitle"));
    title->setSettings(settings_);
    title->setTextStyle(titleStyle);
    title->setMaxLines(3);
    title->setOverflow(TextOverflow::Ellipsis);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    beside->addWidget(title, 1, Qt::AlignVCenter);
    line->addWidget(tile);
  }
  line->addStretch(1);
  content->adjustSize();
  // The extra 10 pixels cover the line's 4 above and 4 below, with 2 to spare.
  return stripArea(content, kArticlePicture + 10, directionOf(settings_), this);
}

void HomeRowsList::rebuild() {
  rows_ = state_ ? rowsOf(*state_) : QList<Row>();
  const QString signature = signatureOf();
  // The counter lets the first run through even when there is no state and both signatures are
  // empty, so that the list still gets hidden below.
  if (signature == signature_ && rebuilds_ > 0) return;
  signature_ = signature;
  ++rebuilds_;
  // Deleting a layout item does not delete its widget, so both are deleted; for the spacing
  // between rows the widget is null, which delete accepts.
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  TextStyle nameStyle = theme.textTheme.titleSmall;
  nameStyle.fontWeight = 700;
  nameStyle.color = theme.inks.ink.rgba();
  TextStyle titlesStyle = theme.textTheme.bodyMedium;
  titlesStyle.color = theme.inks.secondary.rgba();
  for (const Row& row : std::as_const(rows_)) {
    auto* name = new ToteText(row.name, this);
    name->setObjectName(QStringLiteral("HomeRowName"));
    name->setProperty("rowKey", row.key);
    name->setSettings(settings_);
    name->setTextStyle(nameStyle);
    column_->addWidget(name);
    // Stays null for categories, banners and continueReading, which then fall through to the line
    // of joined titles.
    QWidget* items = nullptr;
    if (state_ && row.key == u"books") items = bookStrip(state_->books());
    if (state_ && row.key == u"articles") items = articleStrip(state_->articles());
    if (state_ && row.key == u"authorArticles") items = articleStrip(state_->authorArticles());
    if (state_ && row.key == u"storyArticles") items = articleStrip(state_->storyArticles());
    if (state_ && row.key == u"currentAffairsArticles") items = articleStrip(state_->currentAffairsArticles());
    if (items) {
      items->setObjectName(QStringLiteral("HomeRowItems"));
      items->setProperty("rowKey", row.key);
      column_->addWidget(items);
    } else {
      // Server titles: shown as the plain text they are.
      auto* titles = new ToteText(row.titles.join(QStringLiteral(" · ")), this);
      titles->setObjectName(QStringLiteral("HomeRowTitles"));
      titles->setProperty("rowKey", row.key);
      titles->setSettings(settings_);
      titles->setTextStyle(titlesStyle);
      titles->setMaxLines(2);
      titles->setOverflow(TextOverflow::Ellipsis);
      column_->addWidget(titles);
    }
    column_->addSpacing(8);
  }
  // Hides the whole card when no row has a title. It also shows the list again when rows return,
  // so hiding it from outside lasts only until the next rebuild that gets this far.
  setVisible(!rows_.isEmpty());
  updateGeometry();
  update();
}

void HomeRowsList::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset puts the one-pixel outline on whole pixels: at a width of 100 the path
  // runs from 0.5 to 99.5 and the pen covers 0 to 1 and 99 to 100, so no side is cut off or
  // blurred.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(card, theme.surfaces.card);
  painter.setPen(QPen(theme.inks.divider, 1));
  painter.drawPath(card);
}

}  // namespace maralen
