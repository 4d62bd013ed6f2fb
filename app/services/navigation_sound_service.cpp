#include "services/navigation_sound_service.h"

#include "storage/worker_job.h"

#include <QCoreApplication>
#include <QDir>

namespace maralen {

struct NavigationSoundService::State {
  MediaPlayerFactory factory;
  // The factory is the media library's own.
  bool libraryPlayer = false;
  QString assetPath;
  std::unique_ptr<MediaPlayer> player;
  bool playing = false;
  bool disposed = false;
};

namespace {

QCoro::Task<void> playOnce(std::shared_ptr<NavigationSoundService::State> state) {
  if (state->playing || state->disposed) co_return;
  state->playing = true;
  try {
    if (!state->player) {
      MediaPlayerOptions options;
      options.takeAudioFocus = false;
      if (state->libraryPlayer) {
        // The first player of the process maps the media library and
        // resolves its symbols, and each engine starts its threads and
        // waits for them: long waits that would hold the tap that asked for
        // the sound, so the player is made on a worker.
        std::function<std::unique_ptr<MediaPlayer>()> make = [factory = state->factory, options] {
          return factory(options);
        };
        auto making = runOnWorker<std::unique_ptr<MediaPlayer>>(nullptr, std::move(make));
        std::unique_ptr<MediaPlayer> made = co_await making;
        if (state->disposed) {
          state->playing = false;
          co_return;
        }
        state->player = std::move(made);
      } else {
        state->player = state->factory(options);
      }
    }
    MediaPlayer* player = state->player.get();
    auto stopping = player->stop();
    co_await stopping;
    if (!state->disposed) {
      auto loading = player->load(state->assetPath);
      co_await loading;
      if (!state->disposed) {
        player->setVolume(NavigationSoundService::kVolume);
        auto playing = player->play();
        co_await playing;
      }
    }
  } catch (...) {
    // A missing sound is no reason to bother the user.
  }
  state->playing = false;
}

QCoro::Task<void> disposeOnce(std::shared_ptr<NavigationSoundService::State> state) {
  state->disposed = true;
  if (!state->player) co_return;
  try {
    auto ending = state->player->dispose();
    co_await ending;
  } catch (...) {
  }
}

}  // namespace

QString NavigationSoundService::defaultAssetPath() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("data/assets/sounds/navigation_glass.wav"));
}

NavigationSoundService::NavigationSoundService()
    : NavigationSoundService([](const MediaPlayerOptions& options) { return createMpvMediaPlayer(options); },
                             defaultAssetPath()) {
  state_->libraryPlayer = true;
}

NavigationSoundService::NavigationSoundService(MediaPlayerFactory factory, QString assetPath)
    : state_(std::make_shared<State>()) {
  state_->factory = std::move(factory);
  state_->assetPath = std::move(assetPath);
}

NavigationSoundService::~NavigationSoundService() {
  state_->disposed = true;
}

QCoro::Task<void> NavigationSoundService::play() {
  return playOnce(state_);
}

QCoro::Task<void> NavigationSoundService::dispose() {
  return disposeOnce(state_);
}

bool NavigationSoundService::isPlaying() const {
  return state_->playing;
}

bool NavigationSoundService::isDisposed() const {
  return state_->disposed;
}

bool NavigationSoundService::hasPlayer() const {
  return state_->player != nullptr;
}

}  // namespace maralen
