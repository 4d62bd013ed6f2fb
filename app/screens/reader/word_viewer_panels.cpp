/*
 * Keeps three floating reader panels in step with flags held by the shared screen state, and joins
 * search, read-along follower, settings and session revocation to them. A toggle or close changes
 * a flag, then panelsChanged() runs layoutPanels(), which creates, drops and places widgets to
 * match the flags and emits changed() for the frame. Search keeps its own open flag, so
 * syncSearchFlag() must reconcile the two before the flags are read. layingOut_ mutes search
 * signals during such updates, and disposed_ turns late calls into no-ops. Two static functions
 * convert between segment positions and estimated scroll offsets.
 */
#include "screens/reader/word_viewer_panels.h"

#include "controllers/book_search.h"
#include "controllers/read_along_follower.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "documents/toc_entry.h"
#include "services/account_security_client.h"
#include "services/word_listener.h"
#include "widgets/reader/book_search_panel.h"
#include "widgets/reader/bookmark_dialog.h"
#include "widgets/reader/reader_panels.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <utility>

namespace maralen {

WordViewerPanels::WordViewerPanels(std::shared_ptr<WordViewerScreenState> state, QWidget* overlay, Frame frame,
                                   QObject* parent)
    : QObject(parent), state_(std::move(state)), overlay_(overlay), frame_(std::move(frame)) {
  // The lambdas below capture this raw pointer, which stays valid for as long as state_ holds the
  // object.
  WordViewerScreenState* reader = state_.get();
  search_ = new BookSearch([reader]() -> const QList<Segment>& { return reader->segments(); },
                           [reader]() -> ReaderToteConversion::TextTransform {
                             return reader->conversion().activeTextTransform(reader->toteOn());
                           },
                           this);
  // Search is the panel being opened here, so only the other two flags are cleared; passing false
  // for it would hide the search from inside its own signal.
  connect(search_, &BookSearch::otherPanelsClosing, this, [this] { closeOtherPanels(false, true, false); });
  connect(search_, &BookSearch::changed, this, &WordViewerPanels::onSearchChanged);
  connect(search_, &BookSearch::jumpRequested, this, [this](int position) {
    if (!disposed_ && state_->mounted() && frame_.goToSegment) frame_.goToSegment(position);
  });
  // The search's texts are made while the user reads, not at the first
  // keystroke.
  connect(reader, &WordViewerScreenState::documentChanged, search_, [this] {
    if (!disposed_) search_->prepareInBackground();
  });
  // A document loaded before this object existed sends no documentChanged for the connection
  // above, so its texts are prepared here.
  if (!reader->segments().isEmpty()) search_->prepareInBackground();

  ReadAlongFollower::Reader follows;
  follows.segments = [reader]() -> const QList<Segment>& { return reader->segments(); };
  // The follower gets a reference to the member map, so segmentsChanged() can refill it in place
  // without telling the follower.
  follows.segmentIndexMap = [this]() -> const QHash<qint64, int>& { return followerIndexMap_; };
  // Book mode can turn pages at any time, while scroll mode can move only once the state has
  // scroll metrics.
  follows.canMove = [reader] { return reader->isBookPageTurnMode() || reader->scrollMetrics().has_value(); };
  follower_ = new ReadAlongFollower(std::move(follows), this);
  connect(follower_, &ReadAlongFollower::changed, this, &WordViewerPanels::onFollowerChanged);
  connect(follower_, &ReadAlongFollower::moveRequested, this, [this](int position) {
    if (!disposed_ && state_->mounted() && frame_.goToSegment) frame_.goToSegment(position);
  });

  revocation_ = connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, this,
                        &WordViewerPanels::onSessionRevoked);
  // The settings may still be null at this point; segmentsChanged() and layoutPanels() call this
  // again and pick them up later.
  bindListeners();
}

WordViewerPanels::~WordViewerPanels() {
  dispose();
}

// This getter and the ones after it are defined here because converting a QPointer to a plain
// pointer needs the complete type, which the header only forward-declares. They return null once
// the object is gone.
ContentsPanel* WordViewerPanels::contentsPanel() const {
  return contentsPanel_;
}

BookmarksPanel* WordViewerPanels::bookmarksPanel() const {
  return bookmarksPanel_;
}

BookSearchPanel* WordViewerPanels::searchPanel() const {
  return searchPanel_;
}

BookmarkDialog* WordViewerPanels::bookmarkDialog() const {
  return dialog_;
}

WordListener* WordViewerPanels::wordListener() const {
  return listener_;
}

SettingsController* WordViewerPanels::settings() const {
  return state_->settingsController();
}

// The state learns its settings controller when the frame starts it, which
// may come after this object was made.
void WordViewerPanels::bindListeners() {
  if (disposed_) return;
  SettingsController* current = settings();
  // This runs on every layout, so an unchanged controller must leave early; otherwise each pass
  // would drop and remake the connections.
  if (current == boundSettings_) return;
  disconnect(settingsListener_);
  disconnect(lookListener_);
  disconnect(lookListener_);
  boundSettings_ = current;
  if (!current) return;
  // The panels show texts in the script and the reading colours.
  settingsListener_ = connect(current, &SettingsController::scriptChanged, this, &WordViewerPanels::onSettingsChanged);
  lookListener_ = connect(current, &SettingsController::readingLookChanged, this, &WordViewerPanels::onSettingsChanged);
}

void WordViewerPanels::onSettingsChanged() {
  if (disposed_ || !state_->mounted()) return;
  // Colours and the script are taken when a panel is made.
  if (contentsPanel_ || bookmarksPanel_) {
    // Nulling the pointers right after deleteLater() matters: layoutPanels() reuses a panel that
    // is still set, and would keep the one about to be deleted. It builds new ones only for flags
    // that are still on.
    if (contentsPanel_) contentsPanel_->deleteLater();
    if (bookmarksPanel_) bookmarksPanel_->deleteLater();
    contentsPanel_ = nullptr;
    bookmarksPanel_ = nullptr;
    layoutPanels();
  }
  // The script switch renews the display texts and snippets.
  search_->refreshSearchIfNeeded();
  emit changed();
}

void WordViewerPanels::onSessionRevoked() {
  if (disposed_ || !state_->mounted()) return;
  search_->closeForRevocation();
  pauseNarrationForRevocation();
}

void WordViewerPanels::onSearchChanged() {
  if (disposed_) return;
  // The state mirrors the search even while layingOut_ is set. Only the layout is skipped then,
  // since layoutPanels() itself causes such signals and would otherwise re-enter itself.
  state_->setShowSearchPanel(search_->isPanelOpen());
  state_->setActiveSearchResultIndex(search_->activeResultPosition());
  if (layingOut_) return;
  panelsChanged();
}

void WordViewerPanels::onFollowerChanged() {
  if (disposed_) return;
  // pauseNarrationForRevocation() reads this flag to decide whether to toggle playback; a stale
  // value could start narration instead of pausing it.
  state_->setNarrationPlaying(follower_->isNarrationPlaying());
  state_->setHighlightedSegmentIndex(follower_->highlightedSegmentIndex());
  if (state_->mounted()) emit changed();
}

// Opening one panel closes the other two.
void WordViewerPanels::closeOtherPanels(bool keepBookmarks, bool keepSearch, bool keepContents) {
  if (!keepBookmarks) state_->setShowBookmarksPanel(false);
  if (!keepContents) state_->setShowContentsPanel(false);
  if (!keepSearch) {
    // The earlier value is saved and restored rather than reset to false, so a call nested in
    // another muted section does not unmute the outer one.
    const bool quiet = std::exchange(layingOut_, true);
    search_->hideSearchPanel();
    layingOut_ = quiet;
  }
}

// What shows is the state's flag; others (the state itself, on a
// revocation) may have set it without the search knowing.
void WordViewerPanels::syncSearchFlag() {
  if (search_->isPanelOpen() == state_->showSearchPanel()) return;
  // The wanted value is copied first because onSearchChanged() overwrites the state's flag while
  // the search is switched. For example, with the state's flag false and the search still open,
  // the search is hidden and the flag ends false.
  const bool open = state_->showSearchPanel();
  const bool quiet = std::exchange(layingOut_, true);
  if (open)
    search_->toggleSearchPanel();
  else
    search_->hideSearchPanel();
  layingOut_ = quiet;
  state_->setShowSearchPanel(open);
}

void WordViewerPanels::panelsChanged() {
  if (disposed_ || !state_->mounted()) return;
  layoutPanels();
  emit changed();
}

void WordViewerPanels::toggleBookmarksPanel() {
  if (disposed_) return;
  // The flag flips first, and the new value decides: opening closes the other panels and starts
  // the bookmarks load, closing only lays out again.
  state_->setShowBookmarksPanel(!state_->showBookmarksPanel());
  if (state_->showBookmarksPanel()) {
    closeOtherPanels(true, false, false);
    startBookmarksLoad();
  }
  panelsChanged();
}

void WordViewerPanels::toggleSearchPanel() {
  if (disposed_) return;
  // The toggle acts on the search's own flag, so it must first agree with what shows. If the state
  // had closed the panel alone, the press would otherwise close the search again instead of
  // opening it. The layout follows through onSearchChanged().
  syncSearchFlag();
  search_->setCanEdit(state_->canEdit());
  search_->toggleSearchPanel();
}

void WordViewerPanels::toggleContentsPanel() {
  if (disposed_) return;
  state_->setShowContentsPanel(!state_->showContentsPanel());
  if (state_->showContentsPanel()) closeOtherPanels(false, false, true);
  panelsChanged();
}

bool WordViewerPanels::anyPanelOpen() const {
  return state_->showContentsPanel() || search_->isPanelOpen() || state_->showBookmarksPanel();
}

bool WordViewerPanels::closeTopPanel() {
  if (disposed_) return false;
  // Checked in reverse of the stacking order in layoutPanels(), so each call closes just the
  // uppermost panel.
  if (state_->showContentsPanel()) {
    closeContentsPanel();
    return true;
  }
  if (search_->isPanelOpen()) {
    // The search tells the panels, which follow its flag.
    search_->hideSearchPanel();
    return true;
  }
  if (state_->showBookmarksPanel()) {
    closeBookmarksPanel();
    return true;
  }
  return false;
}

void WordViewerPanels::segmentsChanged() {
  if (disposed_) return;
  bindListeners();
  // The map is rebuilt from the state's own map on each list change, so positions from the old
  // list never reach the follower.
  followerIndexMap_.clear();
  followerIndexMap_.reserve(state_->segmentIndexMap().size());
  for (auto it = state_->segmentIndexMap().cbegin(); it != state_->segmentIndexMap().cend(); ++it)
    followerIndexMap_.insert(it.key(), it.value());
  startBookmarksLoad();
  // The contents are derived from the list; an open panel shows the new one.
  if (contentsPanel_) {
    contentsPanel_->deleteLater();
    contentsPanel_ = nullptr;
  }
  // Signals from the refresh are muted so that the single layoutPanels() call below does the work
  // once, with the new list.
  const bool quiet = std::exchange(layingOut_, true);
  search_->refreshSearchIfNeeded();
  layingOut_ = quiet;
  layoutPanels();
}

void WordViewerPanels::goToTocEntry(const TocEntry& entry) {
  if (disposed_ || !state_->mounted()) return;
  if (frame_.goToSegment) frame_.goToSegment(entry.segmentPosition);
  // The jump runs the frame's code, so whether the screen is still mounted is checked again before
  // the panel is touched.
  if (state_->mounted()) closeContentsPanel();
}

void WordViewerPanels::closeContentsPanel() {
  if (!state_->showContentsPanel()) return;
  state_->setShowContentsPanel(false);
  panelsChanged();
}

void WordViewerPanels::placePanel(QWidget* panel, QMargins shadow) {
  // The box ends 16 above the window's bottom at the latest; its shadow may
  // reach further.
  if (auto* framed = qobject_cast<ReaderPanel*>(panel))
    framed->fitHeight(overlay_->height() - kPanelTop - kPanelEndInset + shadow.top() + shadow.bottom());
  // The size includes the shadow. With an overlay 1000 wide, a panel 344 wide and shadows of 12 at
  // each side, the box is 320 wide and starts at 1000 - 16 - 320 = 664, so the widget goes to x =
  // 652. In right-to-left script the box starts at 16 and the widget at 4. The widget's top is 80
  // - 12 = 68 in both cases.
  const QSize size = panel->sizeHint().expandedTo(panel->minimumSize());
  const bool rightToLeft = settings() && settings()->useToteScript();
  const int boxWidth = size.width() - shadow.left() - shadow.right();
  const int boxLeft = rightToLeft ? kPanelEndInset : overlay_->width() - kPanelEndInset - boxWidth;
  panel->setGeometry(boxLeft - shadow.left(), kPanelTop - shadow.top(), size.width(), size.height());
}

void WordViewerPanels::layoutPanels() {
  if (disposed_ || !overlay_) return;
  bindListeners();
  // Must come before the flags are read below: opening the search can raise otherPanelsClosing,
  // which clears the bookmarks and contents flags.
  syncSearchFlag();
  const bool quiet = std::exchange(layingOut_, true);
  search_->setCanEdit(state_->canEdit());
  layingOut_ = quiet;

  const auto drop = [](auto& panel) {
    if (!panel) return;
    // Panels close from their own buttons and rows: never delete one inside
    // its own signal.
    panel->hide();
    // Deletion waits for the event loop, so the panel is hidden at once, and the cleared pointer
    // lets a later layout make a new one.
    panel->deleteLater();
    panel = nullptr;
  };

  if (state_->showBookmarksPanel()) {
    if (!bookmarksPanel_) {
      bookmarksPanel_ = new BookmarksPanel(bookmarks_, settings(), overlay_);
      connect(bookmarksPanel_, &ReaderPanel::closeRequested, this, &WordViewerPanels::closeBookmarksPanel);
      connect(bookmarksPanel_, &BookmarksPanel::bookmarkChosen, this,
              [this](int, const BookmarkModel& bookmark) { jumpToBookmark(bookmark); });
    }
  } else {
    drop(bookmarksPanel_);
  }

  // Remembers that the panel was made in this pass, so later layouts do not pull the focus back to
  // the query field.
  bool searchOpened = false;
  if (state_->showSearchPanel()) {
    if (!searchPanel_) {
      searchPanel_ = new BookSearchPanel(search_, settings(), overlay_);
      searchOpened = true;
    }
  } else {
    drop(searchPanel_);
  }

  if (state_->showContentsPanel()) {
    if (!contentsPanel_) {
      // The entries are computed once, when the panel is made, which is why segmentsChanged()
      // discards an open contents panel.
      contentsPanel_ = new ContentsPanel(buildTocEntries(state_->segments()), settings(), overlay_);
      connect(contentsPanel_, &ReaderPanel::closeRequested, this, &WordViewerPanels::closeContentsPanel);
      connect(contentsPanel_, &ContentsPanel::entryChosen, this, &WordViewerPanels::goToTocEntry);
    }
  } else {
    drop(contentsPanel_);
  }

  // Later ones lie above earlier ones.
  if (bookmarksPanel_) {
    placePanel(bookmarksPanel_, bookmarksPanel_->shadowMargins());
    bookmarksPanel_->show();
    bookmarksPanel_->raise();
  }
  if (searchPanel_) {
    const int room = BookSearchPanel::kShadow;
    placePanel(searchPanel_, QMargins(room, room, room, room));
    searchPanel_->show();
    searchPanel_->raise();
    // The reader opened the panel to type.
    if (searchOpened) searchPanel_->queryField()->setFocus(Qt::OtherFocusReason);
  }
  if (contentsPanel_) {
    placePanel(contentsPanel_, contentsPanel_->shadowMargins());
    contentsPanel_->show();
    contentsPanel_->raise();
  }
}

// Removes the widgets but leaves the state's flags as they are. dispose() sets disposed_
// beforehand, so no layout can bring the panels back.
void WordViewerPanels::dropPanels() {
  for (QWidget* panel : {static_cast<QWidget*>(bookmarksPanel_), static_cast<QWidget*>(searchPanel_),
                         static_cast<QWidget*>(contentsPanel_)})
    if (panel) {
      panel->hide();
      panel->deleteLater();
    }
  bookmarksPanel_ = nullptr;
  searchPanel_ = nullptr;
  contentsPanel_ = nullptr;
}

void WordViewerPanels::dispose() {
  if (disposed_) return;
  // Set before the teardown, so signals raised by the steps below find the handlers already
  // returning early. It also makes the destructor's call harmless after an explicit dispose().
  disposed_ = true;
  disconnect(settingsListener_);
  disconnect(revocation_);
  dropPanels();
  if (dialog_) dialog_->deleteLater();
  if (listener_) listener_->dispose();
}

double WordViewerPanels::estimateScrollOffsetForPosition(const QList<Segment>& segments, qint64 position,
                                                         double fontSize, double lineHeight) {
  // Sums the heights of the segments before the position. With heights 50, 220 and 100, position 2
  // gives 270. A negative position gives 0, and one past the end gives the full height.
  const qint64 end = std::clamp<qint64>(position, 0, segments.size());
  double offset = 0;
  for (qint64 i = 0; i < end; ++i)
    offset += WordViewerScreenState::estimatedSegmentHeight(segments[i], fontSize, lineHeight);
  return offset;
}

qint64 WordViewerPanels::positionAtScrollOffset(const QList<Segment>& segments, double offset, double fontSize,
                                                double lineHeight) {
  double top = 0;
  for (qint64 i = 0; i < segments.size(); ++i) {
    const double bottom = top + WordViewerScreenState::estimatedSegmentHeight(segments[i], fontSize, lineHeight);
    // The bottom edge belongs to the next segment, which makes this the inverse of the estimate
    // above: with heights 50, 220 and 100, offset 269 gives 1 and offset 270 gives 2. A negative
    // offset gives 0.
    if (offset < bottom) return i;
    top = bottom;
  }
  // An empty list also returns 0, which is not a valid index there, so callers must check for
  // segments before using it.
  return std::max<qint64>(0, segments.size() - 1);
}

}  // namespace maralen
