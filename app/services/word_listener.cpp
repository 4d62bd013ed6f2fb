/*
 * Takes one book's narration from files that may be missing to segments marked in time with the
 * audio. initialize() finds the folder, downloads what is absent, parses the timeline and opens
 * the audio; togglePlayback() runs it on demand before playing. After that the player's position
 * reports, and the timer's ticks between them, feed the highlighter, whose events leave as the
 * highlight signal. The object may be destroyed while a coroutine waits, so a QPointer tells the
 * coroutine whether members may still be touched.
 */
#include "services/word_listener.h"

#include "services/download_manager.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QPointer>

namespace maralen {
namespace {

// AppError supplies its own message; the what() of other exceptions is read as UTF-8.
QString textOf(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

DownloadProgress errorRecord(const QString& message) {
  DownloadProgress record;
  record.hasError = true;
  record.errorMessage = message;
  return record;
}

}  // namespace

const QString WordListener::kNoStorageMessage = QStringLiteral("Құрылғы storage рұқсаты шектеулі");
const QString WordListener::kNoAudioMessage = QStringLiteral("Unable to obtain audio file");
const QString WordListener::kPlaybackFailedMessage = QStringLiteral("Playback failed, please try again");

WordListener::WordListener(QString bookId, MediaPlayerFactory playerFactory, QObject* parent)
    : QObject(parent),
      bookId_(std::move(bookId)),
      highlighter_([this](const HighlightEvent& event) {
        if (!disposed_) emit highlight(event);
      }),
      syncTimer_(new PeriodicTimer(this)) {
  // The tick passes the position last heard from the player, 0 before the first report; moving on
  // between two reports is left to the highlighter.
  connect(syncTimer_, &PeriodicTimer::tick, this, [this] { highlighter_.syncTick(lastPositionMs_, kSyncIntervalMs); });
  // A player that cannot be made is reported when narration is prepared,
  // not at the screen's start: the controller keeps why.
  playback_ = PlaybackController::create(playerFactory);
  setupAudioPlayerListeners();
}

WordListener::~WordListener() {
  dispose();
}

void WordListener::setupAudioPlayerListeners() {
  // Failed commands reach this listener as exceptions, so it does not take
  // the controller's errors as well.
  PlaybackController::Listener listener;
  listener.onState = [this](const MediaPlayerState& state) { onPlayerState(state); };
  // Completion is taken from here and from the full state in onPlayerState(), so one ending may
  // call onCompleted() twice.
  listener.onProcessingState = [this](MediaProcessingState state) {
    if (state == MediaProcessingState::Completed) onCompleted();
  };
  listener.onPosition = [this](qint64 positionMs) {
    if (disposed_) return;
    lastPositionMs_ = positionMs;
    highlighter_.updateWithPrediction(positionMs);
  };
  playback_->follow(this, std::move(listener));
}

// The sync timer follows the state the player reports, not the commands given. togglePlayback()
// publishes the playing state too, so the signal may repeat a value.
void WordListener::onPlayerState(const MediaPlayerState& state) {
  if (disposed_) return;
  publishPlaying(state.playing);
  if (state.processing == MediaProcessingState::Completed) onCompleted();
  if (state.playing)
    startSyncTimer();
  else
    stopSyncTimer();
}

void WordListener::onCompleted() {
  if (!disposed_) highlighter_.completed();
}

QCoro::Task<bool> WordListener::initialize() {
  if (initialized_) co_return true;
  if (initializing_ || disposed_) co_return false;
  // The paths that publish a failure clear this again, so a later call can start afresh. The paths
  // left because of disposal do not, as a disposed listener refuses to prepare anyway.
  initializing_ = true;
  QPointer<WordListener> self(this);
  updateProgress(DownloadProgress{0.01});
  try {
    const std::optional<QString> support = co_await DownloadManager::supportFolder();
    // The order matters here and after the other waits: disposed_ is a member and may be read only
    // once self has shown that the object still exists.
    if (!self || disposed_) co_return false;
    if (!support) {
      publishError(kNoStorageMessage);
      initializing_ = false;
      co_return false;
    }
    audioFilePath_ = DownloadManager::audioPath(*support, bookId_);
    timelineFilePath_ = DownloadManager::timelinePath(*support, bookId_);

    DownloadManager& manager = DownloadManager::instance();
    // A copy in the coroutine's own frame, which stays valid through the waits below even if the
    // listener and its bookId_ go.
    const QString id = bookId_;
    const bool audioThere = co_await manager.checkAudioExists(id);
    if (!self || disposed_) co_return false;
    const bool timelineThere = co_await manager.checkTimelineExists(id);
    if (!self || disposed_) co_return false;
    if (!audioThere || !timelineThere) {
      // The callback holds the QPointer and not a bare this, so progress that arrives after the
      // listener's destruction is dropped.
      DownloadProgressCallback onProgress = [self](const DownloadProgress& record) {
        if (self) self->updateProgress(record);
      };
      const DownloadResult result = co_await manager.downloadAudioAndTimeline(id, onProgress);
      if (!self || disposed_) co_return false;
      if (!result.success) {
        publishError(QStringLiteral("Download failed: ") + result.error.value_or(QString()));
        initializing_ = false;
        co_return false;
      }
    }
    const bool audioNow = co_await manager.checkAudioExists(id);
    if (!self || disposed_) co_return false;
    if (!audioNow) {
      publishError(kNoAudioMessage);
      initializing_ = false;
      co_return false;
    }

    // Preprocessing needs the timeline before it is moved away, and the highlighter needs it
    // before the player opens, so that the first position reported already finds its segments.
    Timeline timeline = NarrationTimeline::parseFile(*timelineFilePath_);
    NarrationTimeline::preprocess(timeline);
    highlighter_.setTimeline(std::move(timeline));

    std::optional<QString> loadFailure;
    try {
      const QString path = *audioFilePath_;
      co_await playback_->open(path);
      if (!self || disposed_) co_return false;
      playback_->setVolume(1.0);
      highlighter_.warmUpCache();
    } catch (const std::exception& error) {
      // Only the text is kept here; publishing touches the object and so waits for the check
      // below.
      loadFailure = textOf(error);
    }
    if (!self || disposed_) co_return false;
    if (loadFailure) {
      publishError(QStringLiteral("Failed to load audio: ") + *loadFailure);
      initializing_ = false;
      co_return false;
    }

    DownloadProgress done;
    done.progress = 1.0;
    done.isComplete = true;
    updateProgress(done);
    initialized_ = true;
    initializing_ = false;
    co_return true;
  } catch (const std::exception& error) {
    if (!self) co_return false;
    publishError(QStringLiteral("Initialization failed: ") + textOf(error));
    initializing_ = false;
    co_return false;
  }
}

// When initialize() answers false, nothing is added here: it has published its own failure, or
// another call is still preparing.
QCoro::Task<void> WordListener::togglePlayback() {
  QPointer<WordListener> self(this);
  try {
    if (disposed_) co_return;
    if (playback_->isPlaying()) {
      co_await playback_->pause();
      if (self) publishPlaying(false);
      co_return;
    }
    if (!initialized_) {
      const bool ready = co_await initialize();
      if (!self || !ready || disposed_) co_return;
    }
    // A catch block may not contain co_await, so the failure is stored and the second attempt runs
    // after the block.
    std::exception_ptr firstFailure;
    try {
      co_await playback_->play();
    } catch (...) {
      firstFailure = std::current_exception();
    }
    if (!self || disposed_) co_return;
    if (!firstFailure) {
      publishPlaying(true);
      co_return;
    }
    // Without a path there is nothing to reopen; the first failure then goes to the outer catch
    // and is published as a control error.
    if (!audioFilePath_) std::rethrow_exception(firstFailure);
    bool restarted = false;
    // One more attempt from a stopped player with the file opened anew. If one of the three steps
    // throws, restarted stays false and the fixed playback message is published instead of the
    // exception's text.
    try {
      co_await playback_->stop();
      const QString path = *audioFilePath_;
      co_await playback_->open(path);
      co_await playback_->play();
      restarted = true;
    } catch (const std::exception&) {
    }
    if (!self || disposed_) co_return;
    if (restarted)
      publishPlaying(true);
    else
      publishError(kPlaybackFailedMessage);
  } catch (const std::exception& error) {
    if (self) publishError(QStringLiteral("Playback control error: ") + textOf(error));
  }
}

QCoro::Task<void> WordListener::handleTextTap() {
  QPointer<WordListener> self(this);
  try {
    if (disposed_ || !playback_->isPlaying()) co_return;
    co_await playback_->pause();
    if (self) publishPlaying(false);
  } catch (const std::exception&) {
    // A tap is no reason to bother the reader.
  }
}

void WordListener::dispose() {
  if (disposed_) return;
  // Set before the rest, so that an event raised by the highlighter's reset is held back by the
  // constructor's lambda. It also turns the destructor's call into a no-op after an explicit
  // dispose().
  disposed_ = true;
  stopSyncTimer();
  highlighter_.reset();
  // The player lives until its engine has shut down.
  spawn(playback_->dispose(), QStringLiteral("narration player dispose"));
}

void WordListener::updateProgress(const DownloadProgress& record) {
  if (!disposed_) emit progress(record);
}

void WordListener::publishError(const QString& message) {
  updateProgress(errorRecord(message));
}

void WordListener::publishPlaying(bool playing) {
  if (!disposed_) emit playingStateChanged(playing);
}

void WordListener::startSyncTimer() {
  syncTimer_->start(kSyncIntervalMs);
}

void WordListener::stopSyncTimer() {
  syncTimer_->stop();
}

}  // namespace maralen
