#include "services/page_turn_sound_service.h"

#include "platform/mpv_library.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>

namespace maralen {
namespace {

// The audio layer's cache of extracted assets is cleared once a process.
struct AssetCacheCleared {
  bool done = false;
};

}  // namespace

struct PageTurnSoundService::State {
  MediaPlayerFactory factory;
  // The factory is the media library's own.
  bool libraryPlayer = false;
  QString assetPath;
  // The sound's player; other views could follow it through the same
  // controller, as they follow any player.
  std::shared_ptr<PlaybackController> player;
  std::optional<Completion<void>> loading;
  Completion<void> chain{Resume::FromEventLoop};
  quint64 generation = 0;
  bool ready = false;
  bool disposed = false;

  State() { chain.complete(); }
};

namespace {

using State = PageTurnSoundService::State;

QCoro::Task<void> load(std::shared_ptr<State> state, Completion<void> done) {
  try {
    AssetCacheCleared& cleared = AppContext::current().get<AssetCacheCleared>();
    if (!cleared.done) {
      cleared.done = true;
      try {
        auto clearing = clearMediaAssetCache();
        co_await clearing;
      } catch (...) {
      }
    }
    // A player that could not be made is tried again at the next load.
    if (!state->player || !state->player->hasPlayer()) {
      // The media library is loaded on a worker: the first load of the
      // process maps it and resolves its symbols, a long wait that would
      // stall the book mode it is made for.
      if (state->libraryPlayer) co_await runOnWorker<void>(nullptr, [] { (void)mpvApi(); });
      if (state->disposed) {
        done.complete();
        co_return;
      }
      // A short interface sound mixes with what plays already.
      MediaPlayerOptions options;
      options.takeAudioFocus = false;
      state->player = PlaybackController::create(state->factory, options);
    }
    const std::shared_ptr<PlaybackController> player = state->player;
    auto loading = player->load(state->assetPath);
    co_await loading;
    if (!state->disposed) {
      player->setVolume(PageTurnSoundService::kVolume);
      state->ready = true;
    }
  } catch (...) {
    state->ready = false;
    state->loading.reset();
  }
  done.complete();
}

QCoro::Task<void> prepareOn(std::shared_ptr<State> state) {
  if (state->disposed) co_return;
  if (state->loading) {
    const Completion<void> loading = *state->loading;
    co_await loading;
    co_return;
  }
  // The load may finish, or fail and clear itself, before spawn returns.
  const Completion<void> loading(Resume::FromEventLoop);
  state->loading = loading;
  spawn(load(state, loading), QStringLiteral("page turn sound load"));
  co_await loading;
}

// Appends a step to the chain and answers the step's own completion.
Completion<void> enqueue(State& state) {
  Completion<void> mine(Resume::FromEventLoop);
  state.chain = mine;
  return mine;
}

// Steps start from the event loop, after the caller's own work: plays asked
// for in one go all count before the first of them reaches the player.
QCoro::Task<void> playStep(std::shared_ptr<State> state, quint64 request, Completion<void> previous,
                           Completion<void> mine) {
  co_await yieldToEventLoop();
  co_await previous;
  try {
    co_await prepareOn(state);
    auto current = [state, request] {
      return !state->disposed && state->ready && state->player && state->generation == request;
    };
    if (current()) {
      const std::shared_ptr<PlaybackController> player = state->player;
      auto pausing = player->pause();
      co_await pausing;
      if (current()) {
        auto seeking = player->seek(0);
        co_await seeking;
        if (current()) {
          try {
            auto playing = player->play();
            co_await playing;
          } catch (...) {
          }
        }
      }
    }
  } catch (...) {
  }
  mine.complete();
}

QCoro::Task<void> stopStep(std::shared_ptr<State> state, Completion<void> previous, Completion<void> mine) {
  co_await yieldToEventLoop();
  co_await previous;
  try {
    if (!state->disposed && state->player) {
      const std::shared_ptr<PlaybackController> player = state->player;
      auto pausing = player->pause();
      co_await pausing;
    }
  } catch (...) {
  }
  mine.complete();
}

}  // namespace

PageTurnSoundService::PageTurnSoundService(MediaPlayerFactory playerFactory, QString assetPath)
    : state_(std::make_shared<State>()) {
  state_->libraryPlayer = !playerFactory;
  state_->factory =
      playerFactory
          ? std::move(playerFactory)
          : MediaPlayerFactory([](const MediaPlayerOptions& options) { return createMpvMediaPlayer(options); });
  state_->assetPath = assetPath.isEmpty() ? defaultAssetPath() : std::move(assetPath);
}

QString PageTurnSoundService::defaultAssetPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + QLatin1String(kAsset));
}

PageTurnSoundService::~PageTurnSoundService() = default;

QCoro::Task<void> PageTurnSoundService::prepare() {
  return prepareOn(state_);
}

QCoro::Task<void> PageTurnSoundService::play() {
  const std::shared_ptr<State> state = state_;
  if (state->disposed) co_return;
  const quint64 request = ++state->generation;
  const Completion<void> previous = state->chain;
  const Completion<void> mine = enqueue(*state);
  co_await playStep(state, request, previous, mine);
}

QCoro::Task<void> PageTurnSoundService::stop() {
  const std::shared_ptr<State> state = state_;
  ++state->generation;
  const Completion<void> previous = state->chain;
  const Completion<void> mine = enqueue(*state);
  co_await stopStep(state, previous, mine);
}

QCoro::Task<void> PageTurnSoundService::dispose() {
  const std::shared_ptr<State> state = state_;
  if (state->disposed) co_return;
  state->disposed = true;
  ++state->generation;
  const std::shared_ptr<PlaybackController> player = std::move(state->player);
  state->ready = false;
  if (!player) co_return;
  try {
    auto ending = player->dispose();
    co_await ending;
  } catch (...) {
  }
}

bool PageTurnSoundService::isReady() const {
  return state_->ready;
}

bool PageTurnSoundService::isDisposed() const {
  return state_->disposed;
}

bool PageTurnSoundService::hasLoad() const {
  return state_->loading.has_value();
}

}  // namespace maralen
