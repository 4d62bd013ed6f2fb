// The reader's read-along narration: one listener for the book, made when
// narration is first asked for, and the follower that keeps the highlight
// and moves the reader to it.
#include "controllers/read_along_follower.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "models/download_progress.h"
#include "screens/reader/word_viewer_panels.h"
#include "services/word_listener.h"
#include "utils/async.h"
#include "widgets/gradient_widgets.h"

#include <QDir>
#include <QFileInfo>

namespace maralen {

const QString WordViewerPanels::kNarrationLoadingMessage = QStringLiteral("Дыбыс жүктелуде...");
const QString WordViewerPanels::kNarrationFailedMessagePrefix = QStringLiteral("Дыбысты ойнату мүмкін болмады: ");

void WordViewerPanels::setNarrationPlayerFactory(MediaPlayerFactory factory) {
  playerFactory_ = std::move(factory);
}

bool WordViewerPanels::hasNarration() const {
  const std::shared_ptr<BookModel>& book = state_->book();
  if (book && book->audioBookPath && !book->audioBookPath->trimmed().isEmpty()) return true;
  if (listener_ && listener_->isInitialized()) return true;
  // The book's folder is known once the load has made it.
  if (!state_->bookDirectoryPath()) return false;
  return QFileInfo(QDir(*state_->bookDirectoryPath()).filePath(QStringLiteral("audio/audio_book.mp3"))).isFile();
}

WordListener* WordViewerPanels::ensureListener() {
  if (disposed_) return nullptr;
  if (!listener_) {
    // No file is fetched and no player loads a file until narration plays.
    listener_ = new WordListener(state_->book()->id, playerFactory_, this);
    connect(listener_, &WordListener::progress, this, &WordViewerPanels::onNarrationProgress);
    follower_->setupAudioListeners(listener_);
  }
  return listener_;
}

QCoro::Task<void> WordViewerPanels::toggleNarration() {
  if (disposed_ || !state_->mounted()) co_return;
  const std::shared_ptr<WordViewerScreenState> state = state_;
  QPointer<WordViewerPanels> self(this);
  QPointer<WordListener> listener = ensureListener();
  if (!listener) co_return;
  narrationDownloadShown_ = false;
  auto toggling = listener->togglePlayback();
  co_await toggling;
  if (!self || disposed_ || !state->mounted()) co_return;
  emit changed();
}

void WordViewerPanels::handleTextTap() {
  if (disposed_ || !listener_) return;
  spawn(listener_->handleTextTap(), QStringLiteral("reader: narration tap"));
}

void WordViewerPanels::pauseNarrationForRevocation() {
  if (!listener_ || !state_->isNarrationPlaying()) return;
  spawn(listener_->togglePlayback(), QStringLiteral("reader: narration paused on sign-out"));
}

void WordViewerPanels::onNarrationProgress(const DownloadProgress& record) {
  if (disposed_ || !state_->mounted()) return;
  if (record.hasError) {
    narrationDownloadShown_ = false;
    showNarrationMessage(kNarrationFailedMessagePrefix + record.errorMessage.value_or(QString()), true);
    return;
  }
  if (record.isComplete || record.progress >= 1.0) {
    narrationDownloadShown_ = false;
    return;
  }
  // Only a download reports between the start (0.01) and the end; it is
  // told once.
  if (record.progress > 0.01 && !narrationDownloadShown_) {
    narrationDownloadShown_ = true;
    showNarrationMessage(kNarrationLoadingMessage, false);
  }
}

void WordViewerPanels::showNarrationMessage(const QString& text, bool error) {
  lastNarrationMessage_ = text;
  if (!overlay_) return;
  // Bars pass their text through the chosen script; errors are cleaned of
  // technical detail first.
  if (error)
    showErrorSnackBar(overlay_, text);
  else
    showInfoSnackBar(overlay_, text, std::nullopt, kNarrationMessageMs);
}

}  // namespace maralen
