#include "platform/media_player.h"

#include "platform/mpv_library.h"

#include "utils/async.h"

#include <QByteArray>
#include <QFileInfo>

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
    if (handle_) api_.terminateDestroy(handle_);
  }

  QCoro::Task<void> stop() override {
    command({"stop"});
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> load(QString path) override {
    // The engine would only log a missing file, later, on its own thread.
    if (!QFileInfo(path).isFile()) throw MediaPlayerError(QStringLiteral("no such media file: ") + path);
    check(api_.setPropertyString(live(), "pause", "yes"), "pause");
    const QByteArray file = path.toUtf8();
    command({"loadfile", file.constData(), "replace"});
    co_await yieldToEventLoop();
  }
  void setVolume(double volume) override {
    const QByteArray value = QByteArray::number(std::clamp(volume, 0.0, 1.0) * 100, 'f', 1);
    check(api_.setPropertyString(live(), "volume", value.constData()), "volume");
  }
  QCoro::Task<void> play() override {
    check(api_.setPropertyString(live(), "pause", "no"), "play");
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> pause() override {
    check(api_.setPropertyString(live(), "pause", "yes"), "pause");
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> seek(qint64 positionMs) override {
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(positionMs, 0)) / 1000.0, 'f', 3);
    const char* args[] = {"seek", seconds.constData(), "absolute", nullptr};
    const int status = api_.command(live(), args);
    // A file still opening has no position yet and starts at its beginning.
    if (status < 0 && (positionMs > 0 || !property("time-pos").isEmpty())) check(status, "seek");
    co_await yieldToEventLoop();
  }
  QCoro::Task<void> dispose() override {
    if (handle_) api_.terminateDestroy(std::exchange(handle_, nullptr));
    co_return;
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

  const MpvApi& api_;
  mpv_handle* handle_ = nullptr;
};

}  // namespace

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
