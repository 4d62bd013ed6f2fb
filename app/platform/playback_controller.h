#pragma once

#include "platform/listener_subscription.h"
#include "platform/media_player.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

// One media player that any number of views follow: a card, a watch
// screen and a lesson player can show the same playback at once. The
// controller is the player's only listener and tells everyone who
// subscribed its state, its position and its errors. A subscriber stops
// hearing when it is destroyed: a QObject connected to the signals by Qt's
// rules, anything else through the Subscription it holds.
//
// Commands go to the player one by one as asked; a command that fails is
// told to every subscriber as an error and raised to its caller. UI thread
// only.
class PlaybackController final : public QObject {
  Q_OBJECT

 public:
  // What a subscriber hears; any member may be empty.
  struct Listener {
    std::function<void(const MediaPlayerState&)> onState;
    std::function<void(MediaProcessingState)> onProcessingState;
    std::function<void(qint64 positionMs)> onPosition;
    std::function<void(const QString& message)> onError;
    std::function<void(qint64 durationMs)> onDuration;
  };

  // Holds a subscription open; ends it when destroyed. Movable.
  using Subscription = ListenerSubscription;

  // Takes `player` over. Without a player every command raises
  // MediaPlayerError with `unavailable` (why it could not be made).
  explicit PlaybackController(std::shared_ptr<MediaPlayer> player, QString unavailable = {}, QObject* parent = nullptr);
  // Made by `factory`; a factory that raises leaves the controller without
  // a player, its message kept for the first command.
  static std::unique_ptr<PlaybackController> create(const MediaPlayerFactory& factory,
                                                    const MediaPlayerOptions& options = {});
  // Disposes the player unless dispose() did; the engine shuts down after.
  ~PlaybackController() override;

  bool hasPlayer() const { return bool(player_); }
  const QString& unavailableReason() const { return unavailable_; }
  bool isDisposed() const { return disposed_; }
  MediaPlayerState state() const;
  bool isPlaying() const { return state().playing; }
  // The last position the player reported, in milliseconds.
  qint64 positionMs() const { return positionMs_; }
  // The loaded file's length as the player reported it; 0 until known.
  qint64 durationMs() const { return durationMs_; }
  // Subscriptions and connected receivers now listening.
  int subscriberCount() const;

  // Hears the player until the subscription ends.
  [[nodiscard]] Subscription subscribe(Listener listener);
  // Hears the player until `owner` is destroyed.
  void follow(QObject* owner, Listener listener);

  QCoro::Task<void> open(QString path);
  QCoro::Task<void> load(QString path);
  // A stream: an http(s) address with its request headers.
  QCoro::Task<void> openUrl(QUrl url, HttpHeaders headers);
  void setSpeed(double speed);
  QCoro::Task<void> play();
  QCoro::Task<void> pause();
  QCoro::Task<void> stop();
  QCoro::Task<void> seek(qint64 positionMs);
  void setVolume(double volume);
  // Ends the player once; later commands raise, subscribers hear no more.
  QCoro::Task<void> dispose();

 signals:
  void stateChanged(const maralen::MediaPlayerState& state);
  void processingStateChanged(maralen::MediaProcessingState state);
  void positionChanged(qint64 positionMs);
  void errorOccurred(const QString& message);
  void durationChanged(qint64 durationMs);

 private:
  void connectListener(QObject* context, Listener listener);
  MediaPlayer& live() const;
  // Runs a command and tells its failure to everyone before raising it.
  QCoro::Task<void> command(std::function<QCoro::Task<void>(MediaPlayer&)> run);
  void tellError(const QString& message);

  std::shared_ptr<MediaPlayer> player_;
  QString unavailable_;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool watching_ = false;
  bool disposed_ = false;
};

// The screens' audio player: a stream with headers or a local file, with
// position, duration and state events (completion among the states).
using AudioPlayer = PlaybackController;

}  // namespace maralen
