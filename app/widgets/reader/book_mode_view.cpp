#include "widgets/reader/book_mode_view.h"

#include "controllers/book_pagination.h"
#include "controllers/settings_controller.h"
#include "services/book_page_count_store.h"
#include "utils/async.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace maralen {

BookModeView::BookModeView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      in_(std::move(inputs)),
      frame_(new BookFrame(nullptr, Qt::white, Qt::black, false, false, this)) {
  setObjectName(QStringLiteral("bookModeView"));
  // It paints all of itself: what lies beneath it is not painted.
  setAttribute(Qt::WA_OpaquePaintEvent, in_.outerSurface.alpha() == 255);
  if (!in_.turnFactory) in_.turnFactory = PlainPageTurnView::factory();
  if (in_.settings) {
    // The pages are cut anew for the script and the reading look; the
    // page-turn sound only reaches the turn view, over the pages it has.
    settingsConnection_ =
        connect(in_.settings, &SettingsController::scriptChanged, this, [this] { layoutPages(Reason::Settings); });
    lookConnection_ =
        connect(in_.settings, &SettingsController::readingLookChanged, this, [this] { layoutPages(Reason::Settings); });
    soundConnection_ = connect(in_.settings, &SettingsController::navigationSoundChanged, this, [this](bool on) {
      if (turn_ && on != soundGiven_) layoutPages(Reason::Jump);
    });
  }
}

BookModeView::~BookModeView() {
  disconnect(settingsConnection_);
  disconnect(lookConnection_);
  disconnect(soundConnection_);
  // The pages belong to the turn view, a child of the frame: they go with it.
}

BookPageView* BookModeView::pageView(int index) const {
  if (index < 0 || index >= pageViewCount()) return nullptr;
  return pages_[std::size_t(index)];
}

void BookModeView::refresh() {
  layoutPages(Reason::Jump);
}

void BookModeView::resizeEvent(QResizeEvent*) {
  frame_->setGeometry(rect());
  layoutPages(Reason::Resize);
}

void BookModeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), in_.outerSurface);
}

void BookModeView::layoutPages(Reason reason) {
  // Nothing is cut for an area not laid out yet: a restore would land on
  // the pages of a size the reader never sees.
  if (!in_.pagination || width() <= 0 || height() <= 0) return;
  BookPagination& pagination = *in_.pagination;
  const double fontSize = in_.settings ? in_.settings->fontSize() : SettingsController::kDefaultFontSize;
  const double lineHeight = in_.settings ? in_.settings->lineHeight() : SettingsController::kDefaultLineHeight;
  const bool repaginated = pagination.ensurePagination(height(), width(), fontSize, lineHeight);
  if (repaginated) {
    const qint64 count = pagination.pageCount();
    emit paginated(count);
    if (count > 0 && !in_.bookId.isEmpty())
      spawn(BookPageCountStore::save(in_.bookId, count), QStringLiteral("storing the book's page count"));
  }

  const BookPageLook look = in_.settings ? BookPageLook::of(*in_.settings) : BookPageLook{in_.paper, Qt::black};
  const bool dark = look.dark;
  frame_->setLook(in_.paper, in_.pageShadow, dark, look.rightToLeft);
  frame_->setVisible(pagination.pageCount() > 0);

  if (!repaginated && reason == Reason::Resize && turn_) return;
  const auto& pages = pagination.pages();
  const int count = int(pages.size());
  std::vector<QWidget*> views;
  views.reserve(std::size_t(count));
  const bool reuse = !repaginated && reason == Reason::Jump && int(pages_.size()) == count &&
                     std::all_of(pages_.begin(), pages_.end(), [](const auto& page) { return !page.isNull(); });
  if (reuse) {
    for (const auto& page : pages_) views.push_back(page.data());
  } else {
    pages_.clear();
    for (int i = 0; i < count; ++i) {
      auto* page = new BookPageView(pages.at(i), i + 1, count, in_.bookTitle, look, in_.buildSegment);
      pages_.emplace_back(page);
      views.push_back(page);
    }
  }
  if (count > 0) {
    // The page shown is made now, the two beside it on the next turn of the
    // event loop (or when a turn draws them first).
    const int shown = int(pagination.clampedPageIndex());
    if (BookPageView* page = pageView(shown)) page->ensureBuilt();
    QTimer::singleShot(0, this, [this] {
      if (in_.pagination && pageViewCount() > 0) buildAround(int(in_.pagination->clampedPageIndex()));
    });
  }
  PageTurnInputs inputs;
  inputs.pages = std::move(views);
  inputs.initialIndex = count > 0 ? int(pagination.clampedPageIndex()) : 0;
  QPointer<BookModeView> self(this);
  inputs.onPageChanged = [self](int index) {
    if (self) self->handlePageChanged(index);
  };
  inputs.paperColor = in_.paper;
  inputs.shadowColor = in_.pageShadow;
  inputs.rightToLeft = look.rightToLeft;
  inputs.soundEnabled = in_.settings && in_.settings->navigationSoundEnabled();
  soundGiven_ = inputs.soundEnabled;
  inputs.onTap = in_.onTap;
  inputs.preparePage = [self](int index) {
    if (!self) return;
    if (BookPageView* page = self->pageView(index)) page->ensureBuilt();
  };
  if (!turn_) {
    turn_ = in_.turnFactory(std::move(inputs), frame_);
    frame_->setContent(turn_ ? turn_->widget() : nullptr);
  } else {
    turn_->setInputs(std::move(inputs));
  }
  // The page shown before a jump is hidden only now.
  if (count > 0) releaseAwayFrom(int(pagination.clampedPageIndex()));
}

void BookModeView::buildAround(int index) {
  for (int i = index - 1; i <= index + 1; ++i)
    if (BookPageView* page = pageView(i)) page->ensureBuilt();
  releaseAwayFrom(index);
}

void BookModeView::releaseAwayFrom(int index) {
  // A long sitting would otherwise keep every page it passed.
  for (int i = 0; i < pageViewCount(); ++i)
    if (std::abs(i - index) > kBuiltAround)
      if (BookPageView* page = pageView(i); page && page->isBuilt()) page->release();
}

void BookModeView::handlePageChanged(int index) {
  if (!in_.pagination || !in_.pagination->setCurrentPageIndex(index)) return;
  buildAround(index);
  if (in_.onPageChanged) in_.onPageChanged(index);
}

}  // namespace maralen
