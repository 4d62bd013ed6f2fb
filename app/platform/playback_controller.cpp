/*
 * Relays one media player's events to many listeners and passes their commands back to it. Player
 * events become Qt signals, which connectListener hands on to each subscriber's callbacks.
 * Commands reach the player through live(), and a failure goes out as errorOccurred before the
 * caller gets the exception. Both dispose() and the destructor set disposed_, take player_ out and
 * clear its events before shutting it down, so listeners hear nothing of the shutdown.
 */
#include "platform/playback_controller.h"

#include "utils/async.h"

#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

namespace maralen {
namespace {

QString textOf(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

}  // namespace

// The check reads the members, since the parameters have been moved from by then. It ensures that
// a controller without a player has a reason for live() to raise.
PlaybackController::PlaybackController(std::shared_ptr<MediaPlayer> player, QString unavailable, QObject* parent)
    : QObject(parent), player_(std::move(player)), unavailable_(std::move(unavailable)) {
  if (!player_ && unavailable_.isEmpty()) unavailable_ = QStringLiteral("no media player could be made");
}

// An empty factory means the mpv player. A null result and a std::exception end the same way: a
// controller without a player, whose reason live() raises. Other exception types pass through.
std::unique_ptr<PlaybackController> PlaybackController::create(const MediaPlayerFactory& factory,
                                                               const MediaPlayerOptions& options) {
  std::shared_ptr<MediaPlayer> player;
  QString why;
  try {
    player = factory ? std::shared_ptr<MediaPlayer>(factory(options))
                     : std::shared_ptr<MediaPlayer>(createMpvMediaPlayer(options));
    if (!player) why = QStringLiteral("no media player could be made");
  } catch (const std::exception& error) {
    why = textOf(error);
  }
  return std::make_unique<PlaybackController>(std::move(player), why);
}

// A destructor cannot await the engine, so the shutdown is spawned. The player goes in as a
// coroutine parameter, which the frame keeps; a capture would die with the temporary lambda.
PlaybackController::~PlaybackController() {
  if (disposed_ || !player_) return;
  disposed_ = true;
  std::shared_ptr<MediaPlayer> player = std::move(player_);
  player->setEvents({});
  // The player lives until its engine has shut down.
  spawn([](std::shared_ptr<MediaPlayer> owned) -> QCoro::Task<void> { co_await owned->dispose(); }(player),
        QStringLiteral("media player dispose"));
}

MediaPlayerState PlaybackController::state() const {
  return player_ && !disposed_ ? player_->state() : MediaPlayerState{};
}

// Counts connections to stateChanged alone. connectListener makes one per listener, so two
// subscriptions with only onPosition set still count as 2. The signature text must match the
// signal's declaration, namespace included.
int PlaybackController::subscriberCount() const {
  return receivers(SIGNAL(stateChanged(maralen::MediaPlayerState)));
}

PlaybackController::Subscription PlaybackController::subscribe(Listener listener) {
  Subscription subscription;
  subscription = Subscription::open();
  connectListener(subscription.context(), std::move(listener));
  return subscription;
}

void PlaybackController::follow(QObject* owner, Listener listener) {
  if (!owner) return;
  connectListener(owner, std::move(listener));
}

void PlaybackController::connectListener(QObject* context, Listener listener) {
  // Every subscriber is connected to all four, so that it counts once as a
  // listener of the state whatever it asked for.
  const auto shared = std::make_shared<Listener>(std::move(listener));
  connect(this, &PlaybackController::stateChanged, context, [shared](const MediaPlayerState& state) {
    if (shared->onState) shared->onState(state);
  });
  connect(this, &PlaybackController::processingStateChanged, context, [shared](MediaProcessingState state) {
    if (shared->onProcessingState) shared->onProcessingState(state);
  });
  connect(this, &PlaybackController::positionChanged, context, [shared](qint64 positionMs) {
    if (shared->onPosition) shared->onPosition(positionMs);
  });
  connect(this, &PlaybackController::errorOccurred, context, [shared](const QString& message) {
    if (shared->onError) shared->onError(message);
  });
  connect(this, &PlaybackController::durationChanged, context, [shared](qint64 durationMs) {
    if (shared->onDuration) shared->onDuration(durationMs);
  });
  // The controller is the player's one listener. It listens from the first
  // subscriber on: a short sound nobody follows never pays for the
  // engine's events.
  if (!player_ || disposed_ || watching_) return;
  // Never reset, so the events are installed once and later subscribers only add connections.
  watching_ = true;
  MediaPlayerEvents events;
  const QPointer<PlaybackController> self(this);
  events.onState = [self](const MediaPlayerState& state) {
    if (self && !self->disposed_) emit self->stateChanged(state);
  };
  events.onProcessingState = [self](MediaProcessingState state) {
    if (self && !self->disposed_) emit self->processingStateChanged(state);
  };
  events.onPosition = [self](qint64 positionMs) {
    if (!self || self->disposed_) return;
    // Stored before the signal, so a receiver reading positionMs() gets the new value. Until
    // someone subscribes nothing updates it and it stays 0.
    self->positionMs_ = positionMs;
    emit self->positionChanged(positionMs);
  };
  events.onDuration = [self](qint64 durationMs) {
    if (!self || self->disposed_) return;
    self->durationMs_ = durationMs;
    emit self->durationChanged(durationMs);
  };
  events.onError = [self](const QString& message) {
    if (self) self->tellError(message);
  };
  player_->setEvents(std::move(events));
}

// disposed_ is tested first: disposal also empties player_, and unavailable_ may then hold no
// text.
MediaPlayer& PlaybackController::live() const {
  if (disposed_) throw MediaPlayerError(QStringLiteral("the player has been disposed"));
  if (!player_) throw MediaPlayerError(unavailable_);
  return *player_;
}

void PlaybackController::tellError(const QString& message) {
  if (!disposed_) emit errorOccurred(message);
}

// `run` is taken by value so that it and its captures stay in the coroutine frame during the
// await. A missing player fails inside the try too, so listeners hear of it; after disposal
// tellError stays silent and only the caller learns of the failure.
QCoro::Task<void> PlaybackController::command(std::function<QCoro::Task<void>(MediaPlayer&)> run) {
  const QPointer<PlaybackController> self(this);
  std::exception_ptr failure;
  QString message;
  try {
    live();  // raises once disposed, or without a player
    // The player stays alive for the command even if the controller goes.
    const std::shared_ptr<MediaPlayer> player = player_;
    co_await run(*player);
    co_return;
  } catch (const std::exception& error) {
    failure = std::current_exception();
    message = textOf(error);
  }
  // The controller may have been destroyed during the await; the rethrow below needs only the
  // local `failure`.
  if (self) tellError(message);
  std::rethrow_exception(failure);
}

QCoro::Task<void> PlaybackController::open(QString path) {
  return command([path](MediaPlayer& player) { return player.open(path); });
}

QCoro::Task<void> PlaybackController::load(QString path) {
  return command([path](MediaPlayer& player) { return player.load(path); });
}

QCoro::Task<void> PlaybackController::openUrl(QUrl url, HttpHeaders headers) {
  return command([url, headers](MediaPlayer& player) { return player.openUrl(url, headers); });
}

// The player's call is synchronous, so this follows the tell-then-raise order of command() without
// a coroutine; setVolume does the same.
void PlaybackController::setSpeed(double speed) {
  try {
    live().setSpeed(speed);
  } catch (const std::exception& error) {
    tellError(textOf(error));
    throw;
  }
}

QCoro::Task<void> PlaybackController::play() {
  return command([](MediaPlayer& player) { return player.play(); });
}

QCoro::Task<void> PlaybackController::pause() {
  return command([](MediaPlayer& player) { return player.pause(); });
}

QCoro::Task<void> PlaybackController::stop() {
  return command([](MediaPlayer& player) { return player.stop(); });
}

QCoro::Task<void> PlaybackController::seek(qint64 positionMs) {
  return command([positionMs](MediaPlayer& player) { return player.seek(positionMs); });
}

void PlaybackController::setVolume(double volume) {
  try {
    live().setVolume(volume);
  } catch (const std::exception& error) {
    tellError(textOf(error));
    throw;
  }
}

// A second call returns at once, even while the first still waits for the engine. No member is
// touched after the await, so the controller may be destroyed meanwhile.
QCoro::Task<void> PlaybackController::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  const std::shared_ptr<MediaPlayer> player = std::move(player_);
  if (!player) co_return;
  player->setEvents({});
  try {
    co_await player->dispose();
  } catch (...) {
    // A player that fails to end is gone all the same; whoever disposes
    // several goes on with the next.
    reportSpawnFailure(QStringLiteral("media player dispose"), std::current_exception());
  }
}

}  // namespace maralen
