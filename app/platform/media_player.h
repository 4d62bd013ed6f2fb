#pragma once

#include "platform/http_client.h"
#include "utils/app_error.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

// Where a loaded file stands.
enum class MediaProcessingState { Idle, Loading, Ready, Completed };

struct MediaPlayerState {
  // Playback asked for and running (false once the file has ended).
  bool playing = false;
  MediaProcessingState processing = MediaProcessingState::Idle;
  bool operator==(const MediaPlayerState&) const = default;
};

// What a player reports, on the UI thread. Any member may be empty.
struct MediaPlayerEvents {
  std::function<void(const MediaPlayerState&)> onState;
  std::function<void(MediaProcessingState)> onProcessingState;
  // The playback position in milliseconds, while a file is loaded; about
  // five times a second at most while it plays.
  std::function<void(qint64)> onPosition;
  // The loaded file's length in milliseconds, once known.
  std::function<void(qint64)> onDuration;
  // The engine gave up on the loaded file while it played or opened.
  std::function<void(const QString&)> onError;
};

// A media player of the platform: one file at a time, loaded paused.
// Short sounds need only the pure operations; players that follow a long
// recording (narration) also report state and positions, to the one
// listener setEvents installs. Views and services do not listen here: they
// subscribe to the PlaybackController that owns the player, which tells
// any number of them.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  virtual QCoro::Task<void> stop() = 0;
  // Loads a local file, paused at its start.
  virtual QCoro::Task<void> load(QString path) = 0;
  // 0 (silent) to 1 (full).
  virtual void setVolume(double volume) = 0;
  // Completes once playback has been asked for.
  virtual QCoro::Task<void> play() = 0;
  // Holds the loaded file where it is.
  virtual QCoro::Task<void> pause() = 0;
  // Moves within the loaded file; 0 is its start.
  virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
  // Ends the player; nothing may be asked of it afterwards.
  virtual QCoro::Task<void> dispose() = 0;

  // Loads a local file and waits until the engine has read it; raises
  // MediaPlayerError when it cannot. By default, load() alone.
  virtual QCoro::Task<void> open(QString path);
  // Opens an http(s) address with request headers and waits until the
  // engine has read it; raises MediaPlayerError when it cannot (the text
  // names the HTTP status the server refused it with), FormatError for a
  // header with a line break, TimeoutError when the options' limit ran out.
  // By default, refused.
  virtual QCoro::Task<void> openUrl(QUrl url, HttpHeaders headers);
  // 1 is normal speed. By default, ignored.
  virtual void setSpeed(double speed);
  // By default, idle and never reporting.
  virtual MediaPlayerState state() const { return {}; }
  virtual void setEvents(MediaPlayerEvents events);
};

struct MediaPlayerOptions {
  // Short interface sounds mix with what plays already instead of taking
  // the audio over. The desktop has no audio focus to take: kept for the
  // platforms that have one.
  bool takeAudioFocus = true;
  // The audio output driver; empty: the platform's own. "null" plays
  // without a sound device (tests).
  QString audioOutput;
  // Keep an ended file loaded at its end (stream players), so that its
  // completion is a state and play() starts it over without reloading.
  bool keepOpen = false;
  // Certificates to trust for streams; the system bundle when empty.
  QString caFile;
  // Overall limit for openUrl() on the clock; 0: none. When it runs out the
  // load is cancelled.
  qint64 openTimeoutMs = 0;
  // The desktop has no background mode: kept for the platforms with one.
  bool allowBackgroundPlayback = true;
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const MediaPlayerOptions&)>;

// Raised when the media engine cannot be loaded or refuses a command.
class MediaPlayerError : public AppError {
 public:
  using AppError::AppError;
};

// The player on libmpv, loaded at run time (LIBMPV_LIBRARY_PATH, else
// libmpv.so.2, libmpv.so.1), with no user configuration, scripts or
// network helpers and certificate checks on.
std::unique_ptr<MediaPlayer> createMpvMediaPlayer(const MediaPlayerOptions& options);

// The engine's own value of a property ("pause", "volume", "path") of a
// player made by createMpvMediaPlayer, for checks; empty for other players.
QString mpvMediaPlayerProperty(const MediaPlayer& player, const char* name);

// Players on the desktop read their files in place and keep no extracted
// copies of assets: clearing that cache has nothing to remove.
QCoro::Task<void> clearMediaAssetCache();

}  // namespace maralen
