#include "widgets/reader/book_mode_view.h"

#include "controllers/book_pagination.h"
#include "controllers/settings_controller.h"
#include "services/book_page_count_store.h"
#include "utils/async.h"

#include <QApplication>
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
  const auto it = pages_.find(index);
  return it == pages_.end() ? nullptr : it->second.data();
}

int BookModeView::pageViewCount() const {
  return int(std::count_if(pages_.begin(), pages_.end(), [](const auto& entry) { return !entry.second.isNull(); }));
}

void BookModeView::refresh() {
  layoutPages(Reason::Jump);
}

void BookModeView::setColors(const QColor& outerSurface, const QColor& paper, const QColor& pageShadow) {
  if (outerSurface == in_.outerSurface && paper == in_.paper && pageShadow == in_.pageShadow) return;
  in_.outerSurface = outerSurface;
  in_.paper = paper;
  in_.pageShadow = pageShadow;
  setAttribute(Qt::WA_OpaquePaintEvent, outerSurface.alpha() == 255);
  update();
  layoutPages(Reason::Settings);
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
  const int count = int(pagination.pageCount());
  // A jump keeps the views made; anything else cuts or looks anew, and the
  // views go (the turn view asks for the ones it shows again).
  // A settings change that leaves the cutting, the look and the colours
  // as the pages have them (a second signal of one change) keeps them too.
  const bool sameLook = look.paper == look_.paper && look.text == look_.text && look.dark == look_.dark &&
                        look.rightToLeft == look_.rightToLeft && in_.paper == pagesPaper_;
  const bool reuse = !repaginated && count == count_ && (reason == Reason::Jump || sameLook);
  if (!reuse) {
    for (auto& entry : pages_) dropPage(entry.second);
    pages_.clear();
    count_ = count;
    look_ = look;
    pagesPaper_ = in_.paper;
    ++pagesVersion_;
  }
  // The page shown is made when the turn view asks for it, the two beside
  // it one a turn from the next turn of the event loop (or when a turn
  // draws them first).
  if (count > 0) scheduleBuildAround();
  PageTurnInputs inputs;
  inputs.pageCount = count;
  inputs.pagesVersion = pagesVersion_;
  QPointer<BookModeView> self(this);
  // A page is asked for to be shown or captured: it is made whole at once,
  // so that its layout is done before it is first shown.
  inputs.page = [self](int index) -> QWidget* {
    BookPageView* page = self ? self->makePage(index) : nullptr;
    if (page) page->ensureBuilt();
    return page;
  };
  const int shown = count > 0 ? int(pagination.clampedPageIndex()) : 0;
  inputs.initialIndex = shown;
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
    if (BookPageView* page = self->makePage(index)) page->ensureBuilt();
  };
  if (!turn_) {
    turn_ = in_.turnFactory(std::move(inputs), frame_);
    frame_->setContent(turn_ ? turn_->widget() : nullptr);
  } else {
    turn_->setInputs(std::move(inputs));
  }
  // The page shown is made at once, as it is drawn in this very frame.
  if (BookPageView* page = pageView(shown)) page->ensureBuilt();
  // The page shown before a jump is hidden only now.
  if (count > 0) releaseAwayFrom(shown);
}

void BookModeView::scheduleBuildAround() {
  if (buildScheduled_) return;
  buildScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    buildScheduled_ = false;
    if (in_.pagination && count_ > 0) buildAround(int(in_.pagination->clampedPageIndex()));
  });
}

void BookModeView::buildAround(int index) {
  // One page in a turn: each is a page of views to make.
  for (const int i : {index, index + 1, index - 1}) {
    BookPageView* page = makePage(i);
    if (page && !page->isBuilt()) {
      page->ensureBuilt();
      scheduleBuildAround();
      return;
    }
  }
  releaseAwayFrom(index);
}

void BookModeView::releaseAwayFrom(int index) {
  // A long sitting would otherwise keep every page it passed. A page on
  // screen or holding the keyboard focus stays until it is left.
  const QWidget* focus = QApplication::focusWidget();
  for (auto it = pages_.begin(); it != pages_.end();) {
    BookPageView* page = it->second;
    const bool away = std::abs(it->first - index) > kBuiltAround;
    if (!page || (away && !page->isVisible() && !(focus && page->isAncestorOf(focus)))) {
      dropPage(page);
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
}

BookPageView* BookModeView::makePage(int index) {
  if (!in_.pagination || index < 0 || index >= count_ || index >= in_.pagination->pageCount()) return nullptr;
  QPointer<BookPageView>& slot = pages_[index];
  if (!slot) {
    slot =
        new BookPageView(in_.pagination->pages().at(index), index + 1, count_, in_.bookTitle, look_, in_.buildSegment);
    // Made for the turn view, which shows the page when it wants it (a
    // page asked for while the turn view is being made is taken by it).
    if (turn_) adoptPage(turn_->widget() ? turn_->widget() : this, slot);
  }
  return slot;
}

void BookModeView::dropPage(BookPageView* page) {
  if (!page) return;
  // Later: the page may be the one whose input led here.
  page->hide();
  page->deleteLater();
}

void BookModeView::handlePageChanged(int index) {
  if (!in_.pagination || !in_.pagination->setCurrentPageIndex(index)) return;
  // The new neighbour is made in a turn of its own, after the one that
  // showed the page.
  scheduleBuildAround();
  if (in_.onPageChanged) in_.onPageChanged(index);
}

}  // namespace maralen
