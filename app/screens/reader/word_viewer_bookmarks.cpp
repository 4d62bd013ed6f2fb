// The reader's bookmarks: the list loaded from the store, the add-bookmark
// dialog and the jumps of the bookmarks panel.
#include "controllers/bookmark_jump.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "screens/reader/word_viewer_panels.h"
#include "services/bookmark_store.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/reader/bookmark_dialog.h"
#include "widgets/reader/reader_panels.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace maralen {

void WordViewerPanels::startBookmarksLoad() {
  if (bookmarksLoadStarted_ || disposed_) return;
  bookmarksLoadStarted_ = true;
  spawn(loadBookmarks(), QStringLiteral("reader: bookmarks"));
}

QCoro::Task<void> WordViewerPanels::loadBookmarks() {
  const std::shared_ptr<WordViewerScreenState> state = state_;
  QPointer<WordViewerPanels> self(this);
  const quint64 seen = bookmarksVersion_;
  const QString id = state->book()->id;
  std::optional<BookmarkStore::Loaded> loaded;
  try {
    auto reading = BookmarkStore::load(id);
    loaded = co_await reading;
  } catch (const std::exception& error) {
    // The list keeps what it holds; nothing is shown for it.
    qDebug() << "reader: the bookmarks were not read:" << error.what();
  }
  if (!self || disposed_ || !state->mounted()) co_return;
  bookmarksLoaded_ = true;
  // A save in between gave a newer list than this load read.
  if (!loaded || bookmarksVersion_ != seen) co_return;
  setBookmarks(loaded->bookmarks);
}

void WordViewerPanels::setBookmarks(const QList<BookmarkModel>& bookmarks) {
  bookmarks_ = bookmarks;
  ++bookmarksVersion_;
  // The panel shows the list it was made with.
  if (bookmarksPanel_) {
    bookmarksPanel_->hide();
    bookmarksPanel_->deleteLater();
    bookmarksPanel_ = nullptr;
  }
  panelsChanged();
}

QCoro::Task<void> WordViewerPanels::saveBookmark() {
  if (disposed_ || !state_->mounted() || !overlay_) co_return;
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    co_return;
  }
  const std::shared_ptr<WordViewerScreenState> state = state_;
  QPointer<WordViewerPanels> self(this);
  startBookmarksLoad();

  // Book mode shows no list: its bookmark records the page's share of the
  // estimated scroll length, which the jump turns back into the same page
  // (and scroll mode into the same share of the book).
  double offset = 0;
  if (state->isBookPageTurnMode()) {
    const BookPagination& pagination = state->pagination();
    if (pagination.pageCount() > 1) {
      SettingsController* look = settings();
      const double fontSize = look ? look->fontSize() : SettingsController::kDefaultFontSize;
      const double lineHeight = look ? look->lineHeight() : SettingsController::kDefaultLineHeight;
      const double length = std::max(
          1.0, estimateScrollOffsetForPosition(state->segments(), state->segments().size(), fontSize, lineHeight));
      offset = length * double(pagination.clampedPageIndex()) / double(pagination.pageCount() - 1);
    }
  } else {
    if (const std::optional<ReaderScrollMetrics> metrics = state->scrollMetrics()) {
      const double max = std::isfinite(metrics->maxExtent) ? std::max(0.0, metrics->maxExtent) : 0.0;
      offset = std::isfinite(metrics->pixels) ? std::clamp(metrics->pixels, 0.0, max) : 0.0;
    }
  }

  auto* dialog = new BookmarkDialog(state->book()->id, state->book()->title, offset, overlay_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  DialogBackdrop::dress(dialog, settings());
  dialog_ = dialog;
  connect(dialog, &BookmarkDialog::bookmarksChanged, this, [this](const QList<BookmarkModel>& bookmarks) {
    if (!disposed_ && state_->mounted()) setBookmarks(bookmarks);
  });
  // Ends this call however the dialog goes, also with the screen.
  Completion<void> closed;
  connect(dialog, &QDialog::finished, [closed]() mutable { closed.complete(); });
  connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
  dialog->open();
  co_await closed;
}

void WordViewerPanels::closeBookmarksPanel() {
  if (!state_->showBookmarksPanel()) return;
  state_->setShowBookmarksPanel(false);
  panelsChanged();
}

void WordViewerPanels::jumpToBookmark(const BookmarkModel& bookmark) {
  if (disposed_ || !state_->mounted()) return;
  const std::shared_ptr<WordViewerScreenState> state = state_;
  const bool bookMode = state->isBookPageTurnMode();
  SettingsController* look = settings();
  const double fontSize = look ? look->fontSize() : SettingsController::kDefaultFontSize;
  const double lineHeight = look ? look->lineHeight() : SettingsController::kDefaultLineHeight;
  const double length =
      std::max(1.0, estimateScrollOffsetForPosition(state->segments(), state->segments().size(), fontSize, lineHeight));
  std::optional<double> maxExtent;
  if (!bookMode)
    if (const std::optional<ReaderScrollMetrics> metrics = state->scrollMetrics()) maxExtent = metrics->maxExtent;

  const BookmarkJump jump = BookmarkJump::of(bookmark, bookMode, state->pagination(), length, maxExtent);
  switch (jump.kind) {
    case BookmarkJump::Kind::None:
      // Nothing to go to: the panel stays open.
      return;
    case BookmarkJump::Kind::Page: {
      const BookPagination::Pages& pages = state->pagination().pages();
      const qint64 page = std::clamp<qint64>(jump.pageIndex, 0, pages.size() - 1);
      if (!pages[page].isEmpty() && frame_.goToSegment) {
        // The frame shows the page that holds the page's first segment, which
        // is that page, and saves the progress.
        frame_.goToSegment(pages[page].first());
      } else {
        state->pagination().setCurrentPageIndex(page);
        spawn(state->saveReadingProgress(), QStringLiteral("reader: progress after a bookmark"));
      }
      break;
    }
    case BookmarkJump::Kind::Scroll:
      if (frame_.scrollToOffset) {
        frame_.scrollToOffset(jump.scrollOffset);
      } else if (frame_.goToSegment) {
        frame_.goToSegment(positionAtScrollOffset(state->segments(), jump.scrollOffset, fontSize, lineHeight));
      }
      break;
  }
  if (state->mounted()) closeBookmarksPanel();
}

}  // namespace maralen
