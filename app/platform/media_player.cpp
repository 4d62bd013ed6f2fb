#include "platform/media_player.h"

#include "platform/mpv_library.h"

#include "utils/async.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <clocale>
#include <mutex>
#include <vector>

namespace maralen {
namespace {

const MpvApi& loadedMpv() {
  const MpvApi& api = mpvApi();
  if (!api.loaded()) throw MediaPlayerError(api.error);
  return api;
}

class MpvMediaPlayer final : public MediaPlayer {
 public:
  explicit MpvMediaPlayer(const MediaPlayerOptions& options) : api_(loadedMpv()) {
    // libmpv refuses a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    handle_ = api_.create();
    if (!handle_) throw MediaPlayerError(QStringLiteral("libmpv could not make a player"));
    for (const auto& [name, value] :
         {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
          std::pair{"tls-verify", "yes"}, std::pair{"video", "no"}, std::pair{"vo", "null"},
          std::pair{"terminal", "no"}, std::pair{"input-default-bindings", "no"}, std::pair{"idle", "yes"},
          std::pair{"pause", "yes"}})
      api_.setOptionString(handle_, name, value);
    if (!options.audioOutput.isEmpty()) api_.setOptionString(handle_, "ao", options.audioOutput.toUtf8().constData());
    if (const int status = api_.initialize(handle_); status < 0) {
      api_.terminateDestroy(handle_);
      handle_ = nullptr;
      throw MediaPlayerError(QStringLiteral("libmpv did not start: ") + QString::fromUtf8(api_.errorString(status)));
    }
  }
  ~MpvMediaPlayer() override {
    if (handle_) shutDown();
    delete pump_;
  }

  QCoro::Task<void> stop() override {
    command({"stop"});
    if (pump_) setProcessing(MediaProcessingState::Idle);
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> load(QString path) override {
    // The engine would only log a missing file, later, on its own thread.
    if (!QFileInfo(path).isFile()) throw MediaPlayerError(QStringLiteral("no such media file: ") + path);
    check(api_.setPropertyString(live(), "pause", "yes"), "pause");
    paused_ = true;
    const QByteArray file = path.toUtf8();
    command({"loadfile", file.constData(), "replace"});
    path_ = path;
    if (pump_) setProcessing(MediaProcessingState::Loading);
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> open(QString path) override {
    watch();
    auto opened = std::make_shared<Completion<void>>();
    opened_ = opened;
    co_await load(std::move(path));
    co_await *opened;
  }
  void setVolume(double volume) override {
    const QByteArray value = QByteArray::number(std::clamp(volume, 0.0, 1.0) * 100, 'f', 1);
    check(api_.setPropertyString(live(), "volume", value.constData()), "volume");
  }
  QCoro::Task<void> play() override {
    // An ended file has left the engine idle: it starts again from the top.
    if (pump_ && state_.processing == MediaProcessingState::Completed && !path_.isEmpty()) {
      const QByteArray file = path_.toUtf8();
      command({"loadfile", file.constData(), "replace"});
      setProcessing(MediaProcessingState::Loading);
    }
    check(api_.setPropertyString(live(), "pause", "no"), "play");
    paused_ = false;
    publishState();
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> pause() override {
    check(api_.setPropertyString(live(), "pause", "yes"), "pause");
    paused_ = true;
    publishState();
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> seek(qint64 positionMs) override {
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(positionMs, 0)) / 1000.0, 'f', 3);
    const char* args[] = {"seek", seconds.constData(), "absolute", nullptr};
    const int status = api_.command(live(), args);
    // A file still opening has no position yet and starts at its beginning.
    if (status < 0 && (positionMs > 0 || !property("time-pos").isEmpty())) check(status, "seek");
    co_await yieldToEventLoop();
    co_return;
  }
  QCoro::Task<void> dispose() override {
    events_ = {};
    if (handle_) shutDown();
    co_return;
  }
  MediaPlayerState state() const override { return state_; }
  void setEvents(MediaPlayerEvents events) override {
    events_ = std::move(events);
    watch();
  }

  QString property(const char* name) const {
    if (!handle_) return {};
    char* value = api_.getPropertyString(handle_, name);
    if (!value) return {};
    const QString text = QString::fromUtf8(value);
    api_.free(value);
    return text;
  }

 private:
  mpv_handle* live() const {
    if (!handle_) throw MediaPlayerError(QStringLiteral("the player has been disposed"));
    return handle_;
  }
  void check(int status, const char* what) const {
    if (status < 0)
      throw MediaPlayerError(QString::fromLatin1(what) + QStringLiteral(": ") +
                             QString::fromUtf8(api_.errorString(status)));
  }
  void command(std::initializer_list<const char*> words) {
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    check(api_.command(live(), args.data()), args.front());
  }

  // Engine events are read only once someone listens: short sounds never
  // pay for them.
  void watch() {
    if (pump_) return;
    pump_ = new QObject;
    api_.observeProperty(live(), 0, "time-pos", MPV_FORMAT_DOUBLE);
    api_.setWakeupCallback(handle_, &MpvMediaPlayer::wakeup, this);
  }
  // Called on the engine's threads, under the engine's lock that also
  // guards clearing the callback: it only posts to the UI thread, and posts
  // to a deleted pump are dropped.
  static void wakeup(void* self) {
    auto* player = static_cast<MpvMediaPlayer*>(self);
    QMetaObject::invokeMethod(
        player->pump_, [player] { player->drainEvents(); }, Qt::QueuedConnection);
  }
  void shutDown() {
    mpv_handle* handle = std::exchange(handle_, nullptr);
    api_.setWakeupCallback(handle, nullptr, nullptr);
    api_.terminateDestroy(handle);
    failOpen(QStringLiteral("the player has been disposed"));
  }
  void failOpen(const QString& why) {
    if (const std::shared_ptr<Completion<void>> opened = std::exchange(opened_, nullptr))
      opened->fail(std::make_exception_ptr(MediaPlayerError(why)));
  }

  void drainEvents() {
    while (handle_) {
      mpv_event* event = api_.waitEvent(handle_, 0);
      if (!event || event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN) break;
      if (event->event_id == MPV_EVENT_FILE_LOADED) {
        setProcessing(MediaProcessingState::Ready);
        if (const std::shared_ptr<Completion<void>> opened = std::exchange(opened_, nullptr)) opened->complete();
      } else if (event->event_id == MPV_EVENT_END_FILE) {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (end && end->reason == MPV_END_FILE_REASON_EOF) {
          setProcessing(MediaProcessingState::Completed);
        } else if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
          setProcessing(MediaProcessingState::Idle);
          const QString why =
              QStringLiteral("the file could not be played: ") + QString::fromUtf8(api_.errorString(end->error));
          failOpen(why);
          if (events_.onError) events_.onError(why);
        }
      } else if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
        const auto* change = static_cast<const mpv_event_property*>(event->data);
        if (change && change->format == MPV_FORMAT_DOUBLE && events_.onPosition &&
            state_.processing == MediaProcessingState::Ready)
          events_.onPosition(qint64(*static_cast<const double*>(change->data) * 1000.0));
      }
    }
  }

  void setProcessing(MediaProcessingState processing) {
    if (state_.processing == processing) return;
    if (events_.onProcessingState) events_.onProcessingState(processing);
    publishState(processing);
  }
  void publishState() { publishState(state_.processing); }
  void publishState(MediaProcessingState processing) {
    MediaPlayerState next;
    next.processing = processing;
    next.playing =
        !paused_ && (processing == MediaProcessingState::Loading || processing == MediaProcessingState::Ready);
    if (next == state_) return;
    state_ = next;
    if (events_.onState) events_.onState(state_);
  }

  const MpvApi& api_;
  mpv_handle* handle_ = nullptr;
  QObject* pump_ = nullptr;
  MediaPlayerEvents events_;
  MediaPlayerState state_;
  bool paused_ = true;
  QString path_;
  std::shared_ptr<Completion<void>> opened_;
};

}  // namespace

QCoro::Task<void> MediaPlayer::open(QString path) {
  co_await load(std::move(path));
}

void MediaPlayer::setEvents(MediaPlayerEvents) {}

std::unique_ptr<MediaPlayer> createMpvMediaPlayer(const MediaPlayerOptions& options) {
  return std::make_unique<MpvMediaPlayer>(options);
}

QString mpvMediaPlayerProperty(const MediaPlayer& player, const char* name) {
  const auto* mpv = dynamic_cast<const MpvMediaPlayer*>(&player);
  return mpv ? mpv->property(name) : QString();
}

QCoro::Task<void> clearMediaAssetCache() {
  co_return;
}

}  // namespace maralen
