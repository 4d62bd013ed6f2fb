#pragma once

#include "models/download_progress.h"
#include "platform/media_player.h"
#include "platform/playback_controller.h"
#include "services/narration_highlighter.h"
#include "services/narration_timeline.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class PeriodicTimer;

// The read-along narration of one book: fetches the book's audio and
// timeline when they are missing, plays the audio and reports which segment
// is being read. Made and disposed by the screen that uses it.
//
// Signals are its channels: `highlight` (the segment to mark; an event
// without index once the audio has ended), `playingStateChanged` and
// `progress` (preparation progress and every failure, as error records; no
// failure is thrown). After dispose() nothing is emitted any more.
class WordListener : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kSyncIntervalMs = 20;

  static const QString kNoStorageMessage;  // "Құрылғы storage рұқсаты шектеулі"
  static const QString kNoAudioMessage;    // "Unable to obtain audio file"
  static const QString kPlaybackFailedMessage;

  // Without a factory the player is libmpv's.
  explicit WordListener(QString bookId, MediaPlayerFactory playerFactory = {}, QObject* parent = nullptr);
  ~WordListener() override;

  // Ready to play: the audio (and its timeline) on disk, the player loaded.
  // A second call while the first prepares answers false at once.
  QCoro::Task<bool> initialize();
  // Pauses what plays; otherwise prepares when needed and plays.
  QCoro::Task<void> togglePlayback();
  // A tap on the text pauses narration that plays.
  QCoro::Task<void> handleTextTap();
  void dispose();

  bool isInitialized() const { return initialized_; }
  bool isDisposed() const { return disposed_; }
  const Timeline& timeline() const { return highlighter_.timeline(); }
  const std::optional<QString>& audioFilePath() const { return audioFilePath_; }
  const std::optional<QString>& timelineFilePath() const { return timelineFilePath_; }
  // The narration's player, for views that follow it too (a play button,
  // a position bar).
  PlaybackController& playback() const { return *playback_; }

 signals:
  void highlight(const maralen::HighlightEvent& event);
  void playingStateChanged(bool playing);
  void progress(const maralen::DownloadProgress& progress);

 private:
  void setupAudioPlayerListeners();
  void onPlayerState(const MediaPlayerState& state);
  void onCompleted();
  void updateProgress(const DownloadProgress& record);
  void publishError(const QString& message);
  void publishPlaying(bool playing);
  void startSyncTimer();
  void stopSyncTimer();

  QString bookId_;
  std::unique_ptr<PlaybackController> playback_;
  NarrationHighlighter highlighter_;
  PeriodicTimer* syncTimer_;
  std::optional<QString> audioFilePath_;
  std::optional<QString> timelineFilePath_;
  qint64 lastPositionMs_ = 0;
  bool initialized_ = false;
  bool initializing_ = false;
  bool disposed_ = false;
};

}  // namespace maralen
