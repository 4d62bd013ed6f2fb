/*
 * Switches the bookmarks, search and contents panels on and off. Each toggle flips its own flag in
 * the shared screen state and, if that turned it on, clears the other two before it emits
 * changed(), so a directly connected listener sees the final flags.
 */
#include "screens/word_viewer_panels.h"

#include "screens/word_viewer_state.h"

namespace maralen {

WordViewerPanels::WordViewerPanels(std::shared_ptr<WordViewerScreenState> state, QWidget* overlay, Frame frame,
                                   QObject* parent)
    : QObject(parent), state_(std::move(state)), overlay_(overlay), frame_(std::move(frame)) {}

WordViewerPanels::~WordViewerPanels() = default;

QCoro::Task<void> WordViewerPanels::saveBookmark() {
  co_return;
}

void WordViewerPanels::toggleBookmarksPanel() {
  state_->showBookmarksPanel = !state_->showBookmarksPanel;
  // The others are cleared on opening alone: with search open, a first call gives bookmarks on and
  // search off, a second leaves all three off.
  if (state_->showBookmarksPanel) state_->showContentsPanel = state_->showSearchPanel = false;
  emit changed();
}

void WordViewerPanels::toggleSearchPanel() {
  state_->showSearchPanel = !state_->showSearchPanel;
  if (state_->showSearchPanel) state_->showContentsPanel = state_->showBookmarksPanel = false;
  emit changed();
}

void WordViewerPanels::toggleContentsPanel() {
  state_->showContentsPanel = !state_->showContentsPanel;
  if (state_->showContentsPanel) state_->showBookmarksPanel = state_->showSearchPanel = false;
  emit changed();
}

bool WordViewerPanels::hasNarration() const {
  return false;
}

QCoro::Task<void> WordViewerPanels::toggleNarration() {
  co_return;
}

void WordViewerPanels::handleTextTap() {}

void WordViewerPanels::segmentsChanged() {}

void WordViewerPanels::layoutPanels() {}

void WordViewerPanels::dispose() {}

}  // namespace maralen
