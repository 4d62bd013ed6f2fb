/*
 * Builds the bookshelf page and keeps it in step with BookshelfScreenState, which holds the books,
 * jobs, categories and flags. Clicks, pulls and keys call methods of the state, and its signals
 * come back to the show and rebuild methods, each of which reads the state afresh and redraws its
 * own part. Views needed only now and then, and the author row, are made late so that the first
 * frame stays light. Work that waits runs as coroutines holding a QPointer to the screen, tested
 * again after a wait before the screen is touched. The helper ShelfScreenshotParts joins scrolled
 * slices of the list into PNG pictures.
 */
#include "screens/bookshelf/bookshelf_screen.h"

#include "controllers/settings_controller.h"
#include "services/gallery_export_service.h"
#include "services/image_cache_manager.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/discovery_colors.h"
#include "theme/shelf_tokens.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/author_circles_section.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/discovery_glass.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/routes.h"
#include "widgets/shelf/bookshelf_list_view.h"
#include "widgets/shelf/shelf_icons.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {
namespace {

// A large icon on its own.
class IconView final : public QWidget {
 public:
  // The fixed square size lets paintEvent hand its whole rect() to the icon, whatever layout holds
  // the view.
  IconView(ShelfIcon icon, QColor color, int size, QWidget* parent) : QWidget(parent), icon_(icon), color_(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintShelfIcon(painter, icon_, rect(), color_);
  }

 private:
  ShelfIcon icon_;
  QColor color_;
};

// An empty shelf answers false. std::all_of alone would say true for no books, and the bulk button
// would then offer to clear a shelf with nothing on it.
bool allDownloaded(const QList<BookModel>& books) {
  return !books.isEmpty() && std::all_of(books.begin(), books.end(), [](const BookModel& b) { return b.isDownloaded; });
}

// A style sheet set only when it differs: setting one re-polishes the
// widget and its children.
void setStyleSheetOnce(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// rgba() carries the alpha along with the colour, so a half-transparent colour stays so in the
// text style.
TextStyle styleOf(int size, int weight, QColor color) {
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color.rgba();
  return style;
}

}  // namespace

// --- The full-length picture -------------------------------------------------

QList<int> ShelfScreenshotParts::sliceOffsets(int maxExtent, int viewport) {
  // Scroll offsets that together cover the content, in order. With maxExtent 1000 and viewport 400
  // the loop gives 0, 400, 800; 800 + 400 is less than 1000 + 400, so 1000 is added and the last
  // slice overlaps the one before it by 200. With maxExtent 800 the loop itself ends on 800 and
  // nothing is added.
  QList<int> offsets;
  if (viewport <= 0) return offsets;
  // Counted in 64 bits: near the top of the int range the last step past maxExtent would overflow
  // an int before the test could end the loop. Offsets that pass the test fit an int again.
  for (qint64 offset = 0; offset <= maxExtent + 0.5; offset += viewport) offsets << int(offset);
  if (offsets.last() + viewport < maxExtent + viewport) offsets << maxExtent;
  return offsets;
}

// A height of at least 1 keeps the first part's canvas from having no rows.
ShelfScreenshotParts::ShelfScreenshotParts(int width, int height) : width_(width), height_(std::max(1, height)) {}

// Encodes the open part as PNG and drops its canvas, so at most one part is held as raw pixels
// while the earlier ones wait compressed in done_. Does nothing when no part is open, which covers
// the first paste and a second finish.
void ShelfScreenshotParts::closePart() {
  if (part_ < 0 || canvas_.isNull()) return;
  const int top = part_ * kMaxPartHeight;
  // Rows of this part that slices have reached. A part whose top is 1000 with bottom_ at 1250
  // keeps 250 rows, and the rest of the white canvas is cut off. A part that was filled to its end
  // is encoded without a copy.
  const int used = std::min(canvas_.height(), std::max(0, bottom_ - top));
  const QImage shown = used < canvas_.height() ? canvas_.copy(0, 0, canvas_.width(), std::max(1, used)) : canvas_;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  shown.save(&buffer, "PNG");
  done_ << bytes;
  canvas_ = QImage();
}

// Draws a slice, given in device pixels, at row y of the whole picture. Slices must come from top
// to bottom, because a part is closed for good once a slice reaches the next one.
void ShelfScreenshotParts::paste(const QImage& slice, int y) {
  if (slice.isNull()) return;
  const int sliceBottom = std::min(height_, y + slice.height());
  // Raised before the loop, so that closePart, called when this slice crosses into the next part,
  // already counts the rows the slice gave to the part being closed.
  bottom_ = std::max(bottom_, sliceBottom);
  // Visits each part the slice touches. If parts were 1000 rows high, a slice of 400 rows at y 900
  // would touch parts 0 and 1: it is drawn at row 900 of the first and at row -100 of the second,
  // and the painter clips what falls outside.
  for (int p = std::max(0, y / kMaxPartHeight); p * kMaxPartHeight < sliceBottom; ++p) {
    if (p < part_) continue;  // already closed; its pixels were pasted before
    if (p > part_) {
      closePart();
      part_ = p;
      // The last part is only as high as what remains: of 2300 rows in parts of 1000, part 2 gets
      // 300.
      const int partHeight = std::min(kMaxPartHeight, height_ - p * kMaxPartHeight);
      canvas_ = QImage(width_, partHeight, QImage::Format_ARGB32_Premultiplied);
      canvas_.fill(Qt::white);
    }
    QPainter painter(&canvas_);
    painter.drawImage(QPoint(0, y - p * kMaxPartHeight), slice);
  }
}

// Closes the open part and hands over the pictures from top to bottom. done_ is left empty, so a
// second call returns an empty list.
QList<QByteArray> ShelfScreenshotParts::finish() {
  closePart();
  return std::exchange(done_, {});
}

// --- The screen -------------------------------------------------------------

BookshelfScreen::BookshelfScreen(BookshelfParams params, BookshelfSeams seams, SettingsController* settings,
                                 QWidget* parent)
    : QWidget(parent), settings_(settings ? settings : SettingsController::existing()) {
  setObjectName(QStringLiteral("BookshelfScreen"));
  // The confirm question is kept by the state and may be asked late, so it holds a guarded
  // pointer; with the screen gone the answer is no, and nothing is deleted.
  const QPointer<BookshelfScreen> self(this);
  if (!seams.confirm)
    seams.confirm = [self](QString title, QString text) -> QCoro::Task<bool> {
      if (!self) co_return false;
      auto asking = ConfirmDialog::ask(self, deletionQuestion(title, text, self->settings_));
      co_return co_await asking;
    };
  // An invalid error colour is read as no colours given, and the whole set is replaced by the
  // shelf's own.
  if (!seams.barColors.error.isValid()) seams.barColors = barColors();
  // Made before the widgets, since the builders below read it: the title from its params, the
  // category filter its visibility, the list its model. As a child of the screen it is deleted
  // with it, after the destructor has called dispose().
  state_ = new BookshelfScreenState(std::move(params), std::move(seams), this);
  model_ = new BookshelfListModel(state_, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // The builders fill the member pointers that connectList, connectState and rebuild use without a
  // null check, so these run after the whole column is built. The body alone has a stretch and
  // takes the height the other rows leave.
  column->addWidget(buildAppBar());
  column->addLayout(padded(buildJobBanner()));
  column->addLayout(padded(buildBulkCard()));
  column->addWidget(buildCategoryFilter());
  column->addWidget(buildBody(), 1);
  connectList();
  // F5 and Ctrl+R reach the screen from whatever inside it has the focus.
  setFocusPolicy(Qt::StrongFocus);
  // Connected before start(), so that a change the state signals while starting is not lost.
  // rebuild() then shows whatever the state holds by now.
  connectState();
  state_->start();
  rebuild();
  built_ = true;
}

// Runs the steps that are left in one go; a caller that wants to spread the cost over several
// turns calls measureStep itself.
void BookshelfScreen::measure() {
  while (!measureStep()) {
  }
}

// Does one share of the first frame's text and size work and returns true once there is no more.
// The counter moves on with each call, so a step is not repeated, and steps already taken
// elsewhere are not done again by measure().
bool BookshelfScreen::measureStep() {
  const auto layOut = [](QWidget* view) {
    view->ensurePolished();
    view->sizeHint();
  };
  switch (measured_++) {
    case 0: {
      // The title is centred on the bar, not between its buttons.
      int trailing = 2 * barRow_->spacing();
      // Width of the three right-hand buttons with the two gaps between them. With 30 px buttons
      // and a spacing of 6 that is 102; a back button of 30 then gets a spacer of 72 beside it, so
      // both sides of the title take 102 and its centre is the bar's centre.
      for (QToolButton* button : {screenshotButton_, cacheButton_, refreshButton_}) {
        button->ensurePolished();
        trailing += button->sizeHint().width();
      }
      // The style sheet and font must be applied before sizeHint() is asked, or the spacer would
      // be worked out from the unstyled width.
      back_->ensurePolished();
      if (trailing > back_->sizeHint().width()) barRow_->insertSpacing(1, trailing - back_->sizeHint().width());
      return false;
    }
    // The texts of the first frame, laid out once here.
    case 1: layOut(title_); return false;
    case 2:
      layOut(bulkCaption_);
      layOut(bulkButton_);
      return false;
    case 3:
      layOut(categoryHeading_);
      for (QPushButton* chip : std::as_const(chips_)) layOut(chip);
      return true;
    // Holds the counter still, so that calls after the last step keep answering true and don't
    // count on without end.
    default: measured_ = kMeasureSteps; return true;
  }
}

void BookshelfScreen::setVisible(bool visible) {
  // Measured before its first layout unless the route measured it in a
  // turn of its own.
  if (visible && built_ && !isMeasured()) measure();
  QWidget::setVisible(visible);
}

// dispose() comes first, while the widgets still exist. The state is deleted later by QObject,
// together with the other children.
BookshelfScreen::~BookshelfScreen() {
  state_->dispose();
}

// For texts handed to plain Qt widgets and message bars. The ToteText views are given the raw text
// and the settings instead.
QString BookshelfScreen::tr2(const QString& text) const {
  return ToteTextTransformer::transform(settings_, text);
}

// Looks up light or dark at the time of the call. The builders store the result in text styles,
// style sheets and icons, so a widget keeps the ink it was built with.
QColor BookshelfScreen::ink() const {
  return ShelfTokens::ink(DiscoveryColors::of(this).isDark());
}

QColor BookshelfScreen::muted() const {
  return ShelfTokens::muted(DiscoveryColors::of(this).isDark());
}

// Gives a widget the page's 16 px side margins. The layout has no parent until the column adds it,
// which then owns it. A hidden banner leaves its holder empty, and the column closes the gap.
QHBoxLayout* BookshelfScreen::padded(QWidget* widget) {
  auto* holder = new QHBoxLayout;
  holder->setContentsMargins(16, 0, 16, 0);
  holder->addWidget(widget);
  return holder;
}

// --- Building ----------------------------------------------------------------

QWidget* BookshelfScreen::buildAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("BookshelfAppBar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 10, 12, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("BookshelfBack"));
  back->setText(QStringLiteral("‹"));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setStyleSheet(ShelfTokens::backButton(ink()));
  connect(back, &QToolButton::clicked, this, [this] { AppNavigator::pop(this); });
  barRow->addWidget(back);
  // The caller's title wins; the general one stands in only when the params have none.
  title_ = new ToteText(state_->params().title.value_or(QStringLiteral("Кітаптар")), bar);
  title_->setObjectName(QStringLiteral("BookshelfTitle"));
  title_->setSettings(settings_);
  title_->setTextStyle(styleOf(20, 700, ink()));
  title_->setTextAlignment(Qt::AlignHCenter);
  barRow->addWidget(title_, 1);
  // Makes one of the right-hand buttons. They join the row in the order of the calls, after the
  // title, and measureStep counts on the same set when it centres the title.
  const auto action = [this, bar, barRow](const char* name, ShelfIcon icon, const QString& tip) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(shelfIcon(icon, ink(), 22));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(ToteTextTransformer::transform(settings_, tip));
    button->setCursor(Qt::PointingHandCursor);
    barRow->addWidget(button);
    return button;
  };
  screenshotButton_ = action("BookshelfScreenshotButton", ShelfIcon::Share,
                             QStringLiteral("Барлық кітап мұқабасын Downloads қалтасына сақтау"));
  cacheButton_ = action("BookshelfCacheButton", ShelfIcon::Storage, QStringLiteral("Кэш басқару"));
  refreshButton_ = action("BookshelfRefreshButton", ShelfIcon::Refresh, QStringLiteral("Жаңалау"));
  // Kept for measureStep, which needs the back button's width and the row to insert the spacer in.
  back_ = back;
  barRow_ = barRow;
  connect(screenshotButton_, &QToolButton::clicked, this,
          [this] { spawn(saveBookshelfScreenshot(), QStringLiteral("bookshelf screenshot")); });
  connect(cacheButton_, &QToolButton::clicked, this,
          [this] { spawn(showCacheManagement(), QStringLiteral("bookshelf cache dialog")); });
  connect(refreshButton_, &QToolButton::clicked, this,
          [this] { state_->run(state_->triggerRefresh(), QStringLiteral("bookshelf refresh")); });
  // While the picture is taken the button shows a small spinner instead of
  // its icon.
  screenshotIcon_ = screenshotButton_->icon();
  // Lies on top of the button as its child and is in no layout, so showFlags puts it in the middle
  // each time. Mouse events pass through it to the button.
  auto* small = new Spinner(Spinner::smallLook(), screenshotButton_);
  small->setColor(ShelfTokens::green());
  small->resize(20, 20);
  screenshotSpinner_ = small;
  screenshotSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  screenshotSpinner_->hide();
  return bar;
}

// Builds the banner without texts, icon or background colour: these depend on the front job and
// are filled in by showJobs.
QWidget* BookshelfScreen::buildJobBanner() {
  jobBanner_ = new QWidget(this);
  jobBanner_->setObjectName(QStringLiteral("BookshelfJobBanner"));
  jobBanner_->setAttribute(Qt::WA_StyledBackground);
  auto* jobRow = new QHBoxLayout(jobBanner_);
  jobRow->setContentsMargins(14, 10, 10, 10);
  jobIcon_ = new QLabel(jobBanner_);
  jobRow->addWidget(jobIcon_);
  auto* jobTexts = new QVBoxLayout;
  jobTexts->setSpacing(2);
  jobTitle_ = new ToteText(jobBanner_);
  jobTitle_->setSettings(settings_);
  jobTitle_->setTextStyle(styleOf(14, 700, ShelfTokens::onColor()));
  jobSubtitle_ = new ToteText(jobBanner_);
  jobSubtitle_->setSettings(settings_);
  jobSubtitle_->setTextStyle(styleOf(12, 400, ShelfTokens::onColor()));
  jobTexts->addWidget(jobTitle_);
  jobTexts->addWidget(jobSubtitle_);
  jobRow->addLayout(jobTexts, 1);
  jobRetry_ = new QPushButton(jobBanner_);
  jobRetry_->setObjectName(QStringLiteral("BookshelfJobRetry"));
  jobRetry_->setStyleSheet(ShelfTokens::textButton(ShelfTokens::onColor()));
  jobRow->addWidget(jobRetry_);
  // Takes the front job at the time of the click, not the one the banner was drawn for. The test
  // for an empty list is needed because front() has no answer there.
  connect(jobRetry_, &QPushButton::clicked, this, [this] {
    if (!state_->shelfJobs().isEmpty())
      state_->run(state_->retryJob(state_->shelfJobs().front()), QStringLiteral("bookshelf job retry"));
  });
  return jobBanner_;
}

QWidget* BookshelfScreen::buildBulkCard() {
  bulkCard_ = new QWidget(this);
  bulkCard_->setObjectName(QStringLiteral("BookshelfBulkCard"));
  bulkCard_->setAttribute(Qt::WA_StyledBackground);
  bulkCard_->setStyleSheet(ShelfTokens::bulkCard());
  auto* bulkColumn = new QVBoxLayout(bulkCard_);
  bulkColumn->setContentsMargins(16, 12, 16, 12);
  bulkColumn->setSpacing(6);
  bulkButton_ = new QPushButton(bulkCard_);
  bulkButton_->setObjectName(QStringLiteral("BookshelfBulkButton"));
  bulkButton_->setCursor(Qt::PointingHandCursor);
  bulkButton_->setIconSize(QSize(20, 20));
  bulkColumn->addWidget(bulkButton_);
  bulkCaption_ = new ToteText(QStringLiteral("Интернет қолжетімсіз жерде де еркін кітап оқу үшін..."), bulkCard_);
  bulkCaption_->setSettings(settings_);
  bulkCaption_->setTextStyle(styleOf(12, 400, muted()));
  bulkCaption_->setTextAlignment(Qt::AlignHCenter);
  bulkColumn->addWidget(bulkCaption_);
  // Decides by the same test as showBulk uses for the label, so the click does what the button
  // says: with 9 of 10 books downloaded it downloads, with 10 of 10 it asks to clear.
  connect(bulkButton_, &QPushButton::clicked, this, [this] {
    if (allDownloaded(state_->shelfBooks()))
      state_->run(state_->confirmClearAllDownloaded(), QStringLiteral("bookshelf clear all"));
    else
      state_->run(state_->downloadAllBooks(), QStringLiteral("bookshelf download all"));
  });
  return bulkCard_;
}

QWidget* BookshelfScreen::buildCategoryFilter() {
  categoryFilter_ = new QWidget(this);
  categoryFilter_->setObjectName(QStringLiteral("BookshelfCategoryFilter"));
  auto* filterColumn = new QVBoxLayout(categoryFilter_);
  filterColumn->setContentsMargins(16, 0, 16, 0);
  filterColumn->setSpacing(6);
  categoryHeading_ = new ToteText(QStringLiteral("Кітап санаттары"), categoryFilter_);
  categoryHeading_->setSettings(settings_);
  categoryHeading_->setTextStyle(styleOf(15, 700, ink()));
  filterColumn->addWidget(categoryHeading_);
  auto* chipScroll = new QScrollArea(categoryFilter_);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setWidgetResizable(true);
  chipScroll->setFixedHeight(46);
  chipScroll->setStyleSheet(ShelfTokens::clearScrollArea());
  auto* chipHost = new QWidget(chipScroll);
  chipRow_ = new QHBoxLayout(chipHost);
  chipRow_->setContentsMargins(0, 2, 0, 2);
  chipRow_->setSpacing(8);
  // The closing stretch holds the chips at the leading edge. addChip counts on it being the last
  // item of the row and inserts in front of it.
  chipRow_->addStretch(1);
  chipScroll->setWidget(chipHost);
  filterColumn->addWidget(chipScroll);
  showCategoryFilter(state_->showCategoryFilter());
  return categoryFilter_;
}

// The loading view goes in first, and a QStackedWidget starts on its first page. showBody picks
// pages by widget, not by index, so a page inserted later disturbs nothing.
QWidget* BookshelfScreen::buildBody() {
  body_ = new QStackedWidget(this);
  body_->addWidget(buildLoadingView());
  list_ = new BookshelfListView(model_, settings_, body_);
  body_->addWidget(list_);
  return body_;
}

// The stretches of 1 above and 2 below put the spinner a third of the way down the free height.
// body_ must already exist, as it is the parent here.
QWidget* BookshelfScreen::buildLoadingView() {
  loadingView_ = new QWidget(body_);
  loadingView_->setObjectName(QStringLiteral("BookshelfLoadingView"));
  auto* loadingColumn = new QVBoxLayout(loadingView_);
  loadingColumn->addStretch(1);
  auto* spinner = new Spinner(Spinner::Look{40, 4, 270, false}, loadingView_);
  spinner->setObjectName(QStringLiteral("BookshelfSpinner"));
  spinner->setColor(ShelfTokens::green());
  spinner_ = spinner;
  loadingColumn->addWidget(spinner_, 0, Qt::AlignHCenter);
  loadingColumn->addStretch(2);
  return loadingView_;
}

// The slow-network view and the empty view are made the first time they
// are shown: a shelf that lists its books at once never lays them out.
void BookshelfScreen::ensureSlowView() {
  // Safe to call at each showBody: once made, the view stays and is only shown or hidden.
  if (slowView_) return;
  // The cast holds because buildLoadingView gave this view a QVBoxLayout; another layout type
  // there would break it.
  auto* loadingColumn = static_cast<QVBoxLayout*>(loadingView_->layout());
  slowView_ = new QWidget(loadingView_);
  slowView_->setObjectName(QStringLiteral("BookshelfSlowNetworkView"));
  auto* slowColumn = new QVBoxLayout(slowView_);
  slowColumn->setSpacing(12);
  slowColumn->addWidget(new IconView(ShelfIcon::NetworkError, ShelfTokens::orange(), 56, slowView_), 0,
                        Qt::AlignHCenter);
  slowText_ = new ToteText(QStringLiteral("Желі баяу, кітап сөресі ұзақ жүктеліп жатыр"), slowView_);
  slowText_->setSettings(settings_);
  slowText_->setTextStyle(styleOf(16, 700, ink()));
  slowText_->setTextAlignment(Qt::AlignHCenter);
  slowColumn->addWidget(slowText_);
  // Left without a text here. showBody sets it, and as rebuild calls showBody, a change of script
  // reaches it too.
  reloadButton_ = new QPushButton(slowView_);
  reloadButton_->setObjectName(QStringLiteral("BookshelfReloadButton"));
  reloadButton_->setIcon(shelfIcon(ShelfIcon::Refresh, ShelfTokens::onColor(), 18));
  setButtonKind(reloadButton_, ButtonKind::Filled);
  slowColumn->addWidget(reloadButton_, 0, Qt::AlignHCenter);
  slowReport_ = makeReportButton(QStringLiteral("bookshelf_loading"), slowView_);
  slowColumn->addWidget(slowReport_, 0, Qt::AlignHCenter);
  // Below the spinner, above the closing stretch.
  loadingColumn->insertWidget(loadingColumn->count() - 1, slowView_);
  connect(reloadButton_, &QPushButton::clicked, this,
          [this] { state_->run(state_->triggerRefresh(true), QStringLiteral("bookshelf reload")); });
}

// Made once, like the slow-network view. The message, the button's label and the report button's
// visibility depend on why the shelf is empty, and showBody sets them each time.
void BookshelfScreen::ensureEmptyView() {
  if (emptyView_) return;
  emptyView_ = new QWidget(body_);
  emptyView_->setObjectName(QStringLiteral("BookshelfEmptyView"));
  auto* emptyColumn = new QVBoxLayout(emptyView_);
  emptyColumn->setSpacing(12);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(new IconView(ShelfIcon::Book, muted(), 72, emptyView_), 0, Qt::AlignHCenter);
  emptyText_ = new ToteText(emptyView_);
  emptyText_->setObjectName(QStringLiteral("BookshelfEmptyText"));
  emptyText_->setSettings(settings_);
  emptyText_->setTextStyle(styleOf(16, 600, ink()));
  emptyText_->setTextAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(emptyText_);
  emptyRefresh_ = new QPushButton(emptyView_);
  emptyRefresh_->setObjectName(QStringLiteral("BookshelfEmptyRefresh"));
  emptyRefresh_->setIcon(shelfIcon(ShelfIcon::Refresh, ShelfTokens::blue(), 18));
  setButtonKind(emptyRefresh_, ButtonKind::Text);
  emptyColumn->addWidget(emptyRefresh_, 0, Qt::AlignHCenter);
  emptyReport_ = makeReportButton(QStringLiteral("bookshelf_empty"), emptyView_);
  emptyColumn->addWidget(emptyReport_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(2);
  connect(emptyRefresh_, &QPushButton::clicked, this,
          [this] { state_->run(state_->triggerRefresh(), QStringLiteral("bookshelf refresh")); });
  // Between the loading view and the list, as it always stood.
  body_->insertWidget(body_->indexOf(loadingView_) + 1, emptyView_);
}

// Turns the list's requests into calls of the state; the list itself changes no book. Needs list_
// and state_, so it comes after buildBody.
void BookshelfScreen::connectList() {
  connect(list_, &BookshelfListView::downloadRequested, this,
          [this](const BookModel& book) { state_->run(state_->downloadBook(book), QStringLiteral("book download")); });
  connect(list_, &BookshelfListView::deleteRequested, this, [this](const BookModel& book) {
    state_->run(state_->confirmDeleteBook(book), QStringLiteral("book deletion"));
  });
  // Opening a book has two legs: the tap goes to the state, and the page is pushed only when the
  // state signals bookOpenRequested, connected below. Authors need no such step and go straight to
  // their page.
  connect(list_, &BookshelfListView::openRequested, this, [this](const BookModel& book) {
    state_->run(state_->openDownloadedBook(book), QStringLiteral("book open"));
  });
  connect(list_, &BookshelfListView::authorRequested, this, [this](const QString& name) {
    spawn(Routes::current().openAuthor(this, {name}), QStringLiteral("author page"));
  });
  connect(state_, &BookshelfScreenState::bookOpenRequested, this, [this](std::shared_ptr<BookModel> book) {
    spawn(Routes::current().openBook(this, std::move(book)), QStringLiteral("book open"));
  });
  connect(list_, &BookshelfListView::refreshPulled, this,
          [this] { state_->run(state_->pullToRefresh(), QStringLiteral("bookshelf pull refresh")); });
}

// Each change redoes only what shows it; the list follows its model.
void BookshelfScreen::connectState() {
  BookshelfScreenState* s = state_;
  // The visible books may have changed in number and in authors, so the bulk button, the choice of
  // page and the author row are all looked at again.
  connect(s, &BookshelfScreenState::booksChanged, this, [this] {
    showBulk();
    showBody();
    rebuildAuthorRow();
  });
  // One changed book can tip the shelf between fully downloaded and not, which is what the bulk
  // button shows; the page choice and the authors are left alone.
  connect(s, &BookshelfScreenState::bookChanged, this, [this] { showBulk(); });
  connect(s, &BookshelfScreenState::jobsChanged, this, &BookshelfScreen::showJobs);
  connect(s, &BookshelfScreenState::categoriesChanged, this, [this] {
    rebuildChips();
    showBody();
    rebuildAuthorRow();
  });
  // showBody is needed as well: loading, the slow-network hint and the running issue report are
  // read there.
  connect(s, &BookshelfScreenState::flagsChanged, this, [this] {
    showFlags();
    showBody();
  });
  connect(s, &ScreenState::noticePosted, this, &BookshelfScreen::showNotice);
  // The shelf's colours are its own: of the settings it shows only the script.
  if (settings_) connect(settings_, &SettingsController::scriptChanged, this, &BookshelfScreen::rebuild);
}

// The loading view and the empty view each get one, under the same object name; the reportSource
// property tells them apart. The text and the enabled state are set by showBody.
QPushButton* BookshelfScreen::makeReportButton(const QString& source, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("BookshelfReportButton"));
  button->setProperty("reportSource", source);
  button->setIcon(shelfIcon(ShelfIcon::Report, ShelfTokens::red(), 18));
  setButtonKind(button, ButtonKind::Outlined);
  connect(button, &QPushButton::clicked, this,
          [this, source] { state_->run(state_->reportIssue(source), QStringLiteral("bookshelf issue report")); });
  return button;
}

// The report button that belongs to the page now shown. Null while the slow-network or empty view
// it lives in has not been made.
QPushButton* BookshelfScreen::reportButton() const {
  return body_->currentWidget() == loadingView_ ? slowReport_ : emptyReport_;
}

// --- Showing the state -------------------------------------------------------

void BookshelfScreen::rebuild() {
  // Right to left only for the Tote script; without settings the page stays left to right. Set on
  // the screen, it passes to children that have no direction of their own.
  const bool tote = settings_ && settings_->useToteScript();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  showFlags();
  showJobs();
  showBulk();
  rebuildChips();
  showBody();
  rebuildAuthorRow();
  list_->viewport()->update();
}

// Shows the flags on the widgets they lock: saving a picture disables its button and the category
// chips, because a change of category would swap the list's books between two slices.
void BookshelfScreen::showFlags() {
  const BookshelfScreenState& s = *state_;
  screenshotButton_->setEnabled(!s.isSavingScreenshot());
  screenshotButton_->setIcon(s.isSavingScreenshot() ? QIcon() : screenshotIcon_);
  // Worked out on each call, since the button has no final size while it is being built. A button
  // 36 px wide with the 20 px spinner puts it at 8.
  screenshotSpinner_->move((screenshotButton_->width() - screenshotSpinner_->width()) / 2,
                           (screenshotButton_->height() - screenshotSpinner_->height()) / 2);
  screenshotSpinner_->setVisible(s.isSavingScreenshot());
  // The same rule as in showBulk, repeated here because a bulk download starts and ends as a
  // change of flags, not of books.
  bulkButton_->setEnabled(!s.shelfBooks().isEmpty() && !s.isBulkDownloading());
  for (QPushButton* chip : chips_) chip->setEnabled(!s.isSavingScreenshot());
  list_->setRefreshing(s.isPullRefreshing());
}

// The job banner: the most recently changed unfinished job.
void BookshelfScreen::showJobs() {
  const QList<TransferJob>& jobs = state_->shelfJobs();
  jobBanner_->setVisible(!jobs.isEmpty());
  // Leaves before front(), which needs an entry. The old texts stay in the hidden banner and are
  // overwritten when the next job shows.
  if (jobs.isEmpty()) return;
  const TransferJob& job = jobs.front();
  // A stalled or failed job turns the banner orange, swaps the progress title for a retry title
  // and brings up the retry button. A running one with 3 of 10 done reads "Uploading 3/10".
  const bool attention = job.isStalled() || job.isFailed();
  setStyleSheetOnce(jobBanner_, ShelfTokens::jobBanner(attention ? ShelfTokens::orange() : ShelfTokens::blue()));
  jobIcon_->setPixmap(
      shelfIcon(attention ? ShelfIcon::Warning : ShelfIcon::Upload, ShelfTokens::onColor(), 22).pixmap(22, 22));
  jobTitle_->setText(attention ? QStringLiteral("Қайта көру")
                               : QStringLiteral("Uploading %1/%2").arg(job.completed).arg(job.total));
  // Failed is tested before stalled, so a job that is both is reported as failed.
  jobSubtitle_->setText(job.isFailed()    ? QStringLiteral("Процесс қате аяқталды")
                        : job.isStalled() ? QStringLiteral("Job тоқтап қалды")
                                          : QStringLiteral("Күте тұрыңыз, процесс аяқталады"));
  jobRetry_->setVisible(attention);
  jobRetry_->setText(tr2(QStringLiteral("Қайта көру")));
}

// The bulk card counts the whole shelf.
void BookshelfScreen::showBulk() {
  // Takes shelfBooks, not the visible ones, so choosing a category doesn't change what the button
  // offers. An empty shelf gets the download label on a disabled button.
  const QList<BookModel>& books = state_->shelfBooks();
  const bool all = allDownloaded(books);
  bulkButton_->setEnabled(!books.isEmpty() && !state_->isBulkDownloading());
  bulkButton_->setText(tr2(all ? QStringLiteral("Барлық кітаптаы тазалау") : QStringLiteral("Барлық кітапты жүктеу")));
  bulkButton_->setIcon(shelfIcon(all ? ShelfIcon::Sweep : ShelfIcon::CloudDownload, ShelfTokens::onColor(), 20));
  setButtonKind(bulkButton_, all ? ButtonKind::Destructive : ButtonKind::Filled);
}

// Loading, empty, or the list.
void BookshelfScreen::showBody() {
  // The list is shown only when loading is over and the model has rows; during loading the loading
  // view wins even if books are there. The early return leaves the other pages as they were, as
  // they are out of sight and are set again before they next show.
  const BookshelfScreenState& s = *state_;
  if (!s.isLoading() && model_->rowCount() > 0) {
    body_->setCurrentWidget(list_);
    return;
  }
  if (s.isLoading()) {
    body_->setCurrentWidget(loadingView_);
    spinner_->setVisible(!s.showSlowNetworkHint());
    // The hint replaces the spinner. The view is made only when the hint first comes; after that
    // the block below runs on each loading pass, so the view is hidden again when the hint goes.
    if (s.showSlowNetworkHint()) ensureSlowView();
    if (slowView_) {
      slowView_->setVisible(s.showSlowNetworkHint());
      reloadButton_->setText(tr2(QStringLiteral("Қайта жүктеу")));
      // An issue can be reported in region offline mode or after a refresh that brought no data. A
      // first load that is merely slow gets the reload button alone.
      slowReport_->setVisible(s.regionOfflineMode() || (s.lastRefreshPerformed() && !s.lastRefreshHadData()));
    }
  } else {
    ensureEmptyView();
    body_->setCurrentWidget(emptyView_);
    // Offline is claimed only when the whole shelf is empty and the last refresh brought nothing.
    // If books exist but the chosen category has none, the message speaks of the category instead,
    // and the report button is hidden.
    const bool offline = s.shelfBooks().isEmpty() && s.lastRefreshPerformed() && !s.lastRefreshHadData();
    emptyText_->setText(offline ? QStringLiteral("Оффлайн. Бұрын жүктелген дерек жоқ.")
                        : !s.selectedCategoryId() ? QStringLiteral("Кітап табылмады")
                                                  : QStringLiteral("Бұл санатта кітап табылмады"));
    emptyRefresh_->setText(tr2(QStringLiteral("Жаңалау")));
    emptyReport_->setVisible(offline);
  }
  // Either button is null until its view has been made, so the missing one is skipped.
  for (QPushButton* report : {slowReport_, emptyReport_}) {
    if (!report) continue;
    report->setEnabled(!s.isReportingIssue());
    report->setText(s.isReportingIssue() ? QStringLiteral("جىبەرىلىۋاتىدۇ...") : QStringLiteral("قاتەلىك مالىمدەۋ"));
  }
}

void BookshelfScreen::showCategoryFilter(bool shown) {
  // Left to show with the screen: shown explicitly before that, it would
  // be laid out at once, and again with the screen.
  if (shown == !filterHidden_) return;
  filterHidden_ = !shown;
  categoryFilter_->setVisible(shown);
}

// Makes new chips only when the ids differ, then sets the checked and enabled state on all of
// them. Also called to undo a chip's own toggle after a tap.
void BookshelfScreen::rebuildChips() {
  showCategoryFilter(state_->showCategoryFilter());
  if (!state_->showCategoryFilter()) return;
  const QList<BookCategory> catalog = state_->catalogCategories();
  // The empty first id stands for the chip that shows all books, so chips_ and chipIds_ run side
  // by side: a catalogue of a and b gives "", a, b. An empty catalogue still gets that one chip.
  QStringList ids{QString()};
  for (const BookCategory& c : catalog) ids << c.id;
  if (ids != chipIds_) {
    // deleteLater, because the rebuild can run inside a chip's own clicked handler; deleting the
    // chip there would pull it from under its signal.
    for (QPushButton* chip : chips_) chip->deleteLater();
    chips_.clear();
    chipIds_ = ids;
    addChip(std::nullopt, QStringLiteral("Барлығы"));
    for (const BookCategory& c : catalog) addChip(c.id, c.name);
  }
  for (int i = 0; i < chips_.size(); ++i) {
    // Index 0 is compared as nullopt, not as the empty id, since "no category chosen" is how the
    // state says that all books are shown.
    const std::optional<QString> id = i == 0 ? std::nullopt : std::optional(chipIds_.at(i));
    chips_.at(i)->setChecked(id == state_->selectedCategoryId());
    chips_.at(i)->setEnabled(!state_->isSavingScreenshot());
  }
}

// Without a parent until the row takes it in. A null id makes the chip for all books, and its
// property then holds an empty string.
void BookshelfScreen::addChip(const std::optional<QString>& id, const QString& label) {
  auto* chip = new QPushButton(tr2(label));
  chip->setObjectName(QStringLiteral("BookshelfCategoryChip"));
  chip->setProperty("categoryId", id.value_or(QString()));
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  chip->setStyleSheet(ShelfTokens::categoryChip());
  chip->setProperty("focusRadius", ShelfTokens::kChipRadius);
  // A checkable button flips its check before clicked arrives, so tapping the chosen chip unchecks
  // it. selectCategory then returns false and rebuildChips checks it again. A real change scrolls
  // back to the top, as the old offset belongs to other books.
  connect(chip, &QPushButton::clicked, this, [this, id] {
    if (state_->selectCategory(id))
      list_->jumpTo(0);
    else
      rebuildChips();  // a second tap on the chosen chip leaves it chosen
  });
  // In front of the closing stretch: with only the stretch there the index is 0, with two chips it
  // is 2, so the chips keep the order of the calls.
  chipRow_->insertWidget(chipRow_->count() - 1, chip);
  chips_ << chip;
}

void BookshelfScreen::rebuildAuthorRow() {
  // A shelf of one's own books has no author row.
  if (state_->params().myBooksOnly) {
    list_->setAuthorRow(nullptr);
    return;
  }
  // The scope and the authors of the visible books in order, such as "c1|A|B", tell whether the
  // row needs new data. A change in the books that leaves these alone, a finished download for
  // one, costs the row nothing.
  QString key = state_->activeAuthorCategoryScope().value_or(QString());
  for (const BookModel& book : state_->visibleBooks()) key += QLatin1Char('|') + book.author.value_or(QString());
  if (key == authorKey_) return;
  authorKey_ = key;
  // One row for the shelf's life: it keeps its seed and loads afresh only
  // for a new scope or its first books.
  if (auto* row = qobject_cast<AuthorCirclesSection*>(list_->header())) {
    row->setConfiguration(state_->activeAuthorCategoryScope(), authorRowBooks());
    return;
  }
  // The row is made in a turn of its own, after the cards' first frame:
  // making it (its glass, texts and icon) in the turn that shows the books,
  // and painting it in their frame, would hold that frame back. It takes
  // the books of its own turn.
  if (authorRowPending_) return;
  // Set until the row is made, so that further changes in the meantime start no second one.
  authorRowPending_ = true;
  // The pointer is passed as an argument and not captured: arguments are copied into the
  // coroutine's frame, while the lambda and its captures are gone after this statement, before the
  // coroutine wakes from its first wait.
  spawn(
      [](QPointer<BookshelfScreen> self) -> QCoro::Task<void> {
        // A hidden list draws no frame to wait for, so there a turn of the event loop has to do.
        if (self->list_->isVisible()) {
          auto frame = FrameClock::endOfFrame(self->list_);
          co_await frame;
        } else {
          co_await yieldToEventLoop();
        }
        // Its faces load first, a part a turn.
        for (int step = 0; self && !AuthorCirclesSection::warmUpStep(step); ++step) co_await yieldToEventLoop();
        if (self) co_await yieldToEventLoop();
        // The screen may have been closed during any of the waits above; nothing after this line
        // waits, so one test is enough for the rest.
        if (!self) co_return;
        // Cleared before the test below, so that leaving without a row doesn't block a later
        // attempt.
        self->authorRowPending_ = false;
        // Asked again, since the shelf may have changed or gained its row during the waits.
        if (self->state_->params().myBooksOnly || self->list_->header()) co_return;
        self->list_->setAuthorRow(new AuthorCirclesSection(self->state_->activeAuthorCategoryScope(),
                                                           self->authorRowBooks(), BookshelfListView::kMargin));
      }(this),
      QStringLiteral("bookshelf author row"));
}

QList<BookModel> BookshelfScreen::authorRowBooks() const {
  // A copy, so the category filled in below stays with the row and the state's own books are not
  // changed.
  QList<BookModel> books = state_->visibleBooks();
  // Each book carries its category when the shelf knows it.
  for (BookModel& book : books) {
    for (const BookCategory& category : state_->shelfCategories()) {
      // A book without a category id, or with one the shelf doesn't know, goes through as it is.
      if (book.categoryId && category.id == *book.categoryId) {
        BookChanges changes;
        changes.category = category;
        book = book.copyWith(changes);
        break;
      }
    }
  }
  return books;
}

void BookshelfScreen::showNotice(const ScreenNotice& notice) {
  // Copied because the notice is shared with the signal's other receivers; only its text is put
  // into the reader's script. The free function needs its namespace, as the member of the same
  // name hides it in here.
  ScreenNotice shown = notice;
  shown.text = tr2(notice.text);
  maralen::showNotice(this, shown);
}

// Takes the text in its plain form and converts it here, so callers must not pass it through tr2
// first.
void BookshelfScreen::exportMessage(const QString& text, bool success) {
  showMessageBar(this, tr2(text), success ? ShelfTokens::green() : ShelfTokens::red(), std::nullopt,
                 BookshelfScreenState::kBarDurationMs);
}

ConfirmDialog::Options BookshelfScreen::deletionQuestion(const QString& title, const QString& text,
                                                         SettingsController* settings) {
  return {.title = title,
          .text = text,
          .yesLabel = QStringLiteral("Өшіру"),
          .noLabel = QStringLiteral("Болдырмау"),
          .destructive = true,
          .settings = settings};
}

BookshelfBarColors BookshelfScreen::barColors() {
  return {ShelfTokens::orange(), ShelfTokens::red(), ShelfTokens::green()};
}

void BookshelfScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget is shown again each time its page comes back; measuring, focus and the first-frame
  // work belong to the first time alone.
  if (firstShown_) return;
  firstShown_ = true;
  // Shown with a parent that was shown, never asked itself.
  if (!isMeasured()) measure();
  // Takes the focus unless a widget inside the screen has it, so that F5 and Ctrl+R work before
  // anything has been clicked.
  if (!focusWidget() || !isAncestorOf(focusWidget())) setFocus(Qt::OtherFocusReason);
  // Waits for the first frame before telling the state, so that what firstFrameShown sets off
  // can't delay it. If no frame came or the screen has gone, neither the state nor the list is
  // told.
  spawn(
      [](QPointer<BookshelfScreen> self) -> QCoro::Task<void> {
        auto drawn = FrameClock::firstFrameDrawn(self);
        const bool ok = co_await drawn;
        if (!ok || !self) co_return;
        self->state_->firstFrameShown();
        // The cards' faces load in turns of their own, not in the frame
        // that first shows cards.
        self->list_->warmUp();
      }(this),
      QStringLiteral("bookshelf first frame"));
}

void BookshelfScreen::keyPressEvent(QKeyEvent* event) {
  // F5 alone or Ctrl+R. The keypad modifier is masked out, so it neither makes nor spoils a match;
  // with Shift or Alt held as well the key is passed on to QWidget.
  const bool refreshKey =
      (event->key() == Qt::Key_F5 && !(event->modifiers() & ~Qt::KeypadModifier)) ||
      (event->key() == Qt::Key_R && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
  if (!refreshKey) return QWidget::keyPressEvent(event);
  event->accept();
  // The same call as for a pull of the list, so a refresh by key shows through the same flag.
  state_->run(state_->pullToRefresh(), QStringLiteral("bookshelf key refresh"));
}

// Covers the whole screen. The screenshot paints the same backdrop behind its slices, so a change
// here belongs there too.
void BookshelfScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DiscoveryBackdrop::paintBackdrop(painter, rect(), DiscoveryColors::of(this).isDark());
}

QCoro::Task<void> BookshelfScreen::showCacheManagement() {
  QPointer<BookshelfScreen> self(this);
  auto reading = ImageCacheManager::getCacheStats();
  // The figures are read before the dialog is made, so it opens with its texts complete. The
  // screen may close during the reading, hence the test that follows.
  const Json stats = co_await reading;
  if (!self) co_return;
  // Turns one figure into text: strings and whole numbers as they are, fractions with two decimals
  // (12.3456 gives 12.35), and a dash for a missing key or another type. Integers are tested first
  // because is_number() holds for them too and would print 7 as 7.00.
  const auto value = [&stats](const char* key) -> QString {
    const auto it = stats.find(key);
    if (it == stats.end()) return QStringLiteral("—");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_number()) return QString::number(it->get<double>(), 'f', 2);
    return QStringLiteral("—");
  };
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("BookshelfCacheDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(tr2(QStringLiteral("Кэшті басқару")));
  DialogBackdrop::dress(dialog, settings_);
  // Without settings the look follows the app's present mode.
  const AppTheme& theme = AppTheme::forMode(settings_ ? settings_->isDarkMode() : AppTheme::isDarkNow());
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  const QStringList lines = {QStringLiteral("Кэш көлемі: %1 MB").arg(value("totalSizeMB")),
                             QStringLiteral("Файл саны: %1").arg(value("fileCount")),
                             QStringLiteral("Қолданылуы: %1%").arg(value("usagePercentage")),
                             QStringLiteral("Кэште барлық жүктелген сурет файлдары сақталады.")};
  auto* heading = new ToteText(QStringLiteral("Кэшті басқару"), dialog);
  heading->setSettings(settings_);
  heading->setTextStyle(styleOf(19, 700, theme.inks.ink));
  column->addWidget(heading);
  for (const QString& line : lines) {
    auto* view = new ToteText(line, dialog);
    view->setSettings(settings_);
    view->setTextStyle(styleOf(14, 500, theme.inks.secondary));
    view->setSoftWrap(true);
    column->addWidget(view);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* clear = new QPushButton(tr2(QStringLiteral("Кэшті тазалау")), dialog);
  clear->setObjectName(QStringLiteral("BookshelfCacheClear"));
  setButtonKind(clear, ButtonKind::Destructive);
  auto* close = new QPushButton(tr2(QStringLiteral("Жабу")), dialog);
  close->setObjectName(QStringLiteral("BookshelfCacheClose"));
  setButtonKind(close, ButtonKind::Text);
  buttons->addWidget(clear);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  // Closing by a button hides the dialog; it goes with its answer.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  // The dialog closes at once and the clearing runs on without it. The coroutine therefore holds
  // only the screen's pointer, passed as an argument, and reports there if the screen still
  // exists.
  connect(clear, &QPushButton::clicked, dialog, [dialog, self] {
    dialog->accept();
    spawn(
        [](QPointer<BookshelfScreen> self) -> QCoro::Task<void> {
          auto clearing = ImageCacheManager::clearAllCache();
          co_await clearing;
          if (self) self->exportMessage(QStringLiteral("Кэш тазаланды"), true);
        }(self),
        QStringLiteral("image cache clearing"));
  });
  // open() returns at once, so the coroutine ends here while the dialog stands; it lives on by its
  // parent and is deleted when finished.
  dialog->open();
}

// Scrolls the list from top to bottom, paints each stop into a slice, joins the slices into parts
// and saves these as PNG files. Once the saving flag is set, each way out with the screen alive
// passes the end of the method, where the scroll position is put back and the flag cleared.
QCoro::Task<void> BookshelfScreen::saveBookshelfScreenshot() {
  QPointer<BookshelfScreen> self(this);
  // The button is disabled during a run, but the method can be called without it; a second run
  // would scroll the list under the first.
  if (state_->isSavingScreenshot()) co_return;
  if (state_->shelfBooks().isEmpty()) {
    exportMessage(QStringLiteral("Сақтауға кітап табылмады"), false);
    co_return;
  }
  // Set before the first wait, so that nothing can start a second run during the permission
  // question.
  state_->setSavingScreenshot(true);
  // Noted before the waiting starts. Only a list that is on screen can be scrolled and painted;
  // otherwise the run ends in an error once permission is given.
  const bool attached = body_->currentWidget() == list_ && list_->isVisible();
  const int remembered = attached ? list_->scrollOffset() : 0;
  // Held between 1 and 3, so the picture is never coarser than the layout, and a very dense screen
  // doesn't multiply the pixels further.
  const qreal ratio = qBound<qreal>(1, devicePixelRatioF(), 3);
  QString failure;
  bool failed = false;
  // An exception is only noted in the catch and told after it, where the test for a living screen
  // and the clean-up are shared with the good path.
  try {
    auto permission = GalleryExportService::ensurePermission();
    const bool allowed = co_await permission;
    if (!self) co_return;
    if (!allowed) {
      exportMessage(QStringLiteral("Галереяға сақтауға рұқсат берілмеді"), false);
    } else {
      if (!attached) throw AppError(QStringLiteral("Кітап тізімі дайын емес"));
      // Read once and used for each slice, so the slice height, the offsets and the canvas height
      // agree with one another.
      const int viewport = list_->viewport()->height();
      if (viewport <= 0) throw AppError(QStringLiteral("Экран өлшемін оқу мүмкін болмады"));
      const int maxExtent = list_->maximumScrollExtent();
      // In device pixels: an extent of 1000 with a viewport of 400 at ratio 1.5 gives 1400 * 1.5 =
      // 2100 rows. Rounded up so that a fraction of a row isn't lost. The length is checked before
      // the first slice is taken.
      const int canvasHeight = std::max(1, int(std::ceil((maxExtent + viewport) * ratio)));
      ShelfScreenshotParts parts(int(std::ceil(list_->viewport()->width() * ratio)), canvasHeight);
      // Beyond this the picture would fill the Downloads folder with parts.
      if (parts.partCount() > ShelfScreenshotParts::kMaxParts)
        throw AppError(QStringLiteral("кітап сөресі бір суретке тым ұзын (%1 px)").arg(canvasHeight));
      int captured = 0;
      for (const int raw : ShelfScreenshotParts::sliceOffsets(maxExtent, viewport)) {
        const int offset = qBound(0, raw, maxExtent);
        list_->jumpTo(offset);
        // The jump brings other cards into view. The pause gives them time to settle, and the wait
        // for the end of a frame lets that state be drawn before the slice is taken.
        co_await sleep(kSliceSettleMs);
        if (!self) co_return;
        auto frame = FrameClock::endOfFrame(list_);
        co_await frame;
        if (!self) co_return;
        QImage slice(QSize(int(std::ceil(list_->viewport()->width() * ratio)), int(std::ceil(viewport * ratio))),
                     QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in the list's own coordinates and the text is
        // drawn at full density, not scaled up afterwards.
        slice.setDevicePixelRatio(ratio);
        slice.fill(Qt::transparent);
        {
          QPainter painter(&slice);
          DiscoveryBackdrop::paintBackdrop(painter, QRectF(0, 0, slice.width() / ratio, slice.height() / ratio),
                                           DiscoveryColors::of(this).isDark());
          // DrawChildren without the window background, so the backdrop painted just before stays
          // visible between the cards.
          list_->viewport()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        // A slice whose memory could not be had is left out. If that happens to all of them, the
        // count below stays 0 and the run fails.
        if (slice.isNull()) continue;
        // Back to 1, because paste counts in pixels: with the ratio left at 2, drawImage would
        // draw the slice at half its size.
        slice.setDevicePixelRatio(1);
        // The scroll offset in the picture's pixels: offset 400 at ratio 1.5 lands on row 600. The
        // overlapping last slice draws the same content over itself.
        parts.paste(slice, int(std::lround(offset * ratio)));
        ++captured;
      }
      if (captured == 0) throw AppError(QStringLiteral("Скриншот алу сәтсіз"));
      const QList<QByteArray> pictures = parts.finish();
      const QString stem = QStringLiteral("bookshelf_%1").arg(Clock::current().nowMs());
      QStringList saved;
      for (int i = 0; i < pictures.size(); ++i) {
        // One picture takes the stem as its name; several are numbered from 1, as in
        // bookshelf_<ms>_1 and bookshelf_<ms>_2.
        const QString name = pictures.size() == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(i + 1);
        auto saving = GalleryExportService::savePngBytes(pictures.at(i), name);
        // The saving uses nothing of the screen, so it carries on to the last part even if the
        // screen is closed meanwhile; only the message afterwards asks for it.
        const bool ok = co_await saving;
        // The first part that can't be saved ends the run. Parts already written stay where they
        // are.
        if (!ok) {
          QString text = QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау сәтсіз");
          if (const std::optional<QString> last = GalleryExportService::lastError())
            text += QStringLiteral(": ") + *last;
          throw AppError(text);
        }
      }
      if (self)
        exportMessage(GalleryExportService::saveSuccessMessage(
                          QStringLiteral("Кітап сөресінің скриншоты Downloads қалтасына сақталды")),
                      true);
    }
  } catch (...) {
    failed = true;
    failure = describeException(std::current_exception());
  }
  if (!self) co_return;
  if (failed) exportMessage(QStringLiteral("Сақтау қатесі: ") + failure, false);
  // Held to the present extent, as the list may have become shorter during the run. Skipped when
  // another page has taken the list's place.
  if (body_->currentWidget() == list_) list_->jumpTo(qBound(0, remembered, list_->maximumScrollExtent()));
  // Last of all, so that the button and the chips stay locked until the list is back where the
  // reader left it.
  state_->setSavingScreenshot(false);
}

}  // namespace maralen
