#include "platform/media_player.h"

#include "platform/mpv_library.h"

#include "utils/async.h"

#include <QByteArray>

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
  QCoro::Task<void> dispose() override {
    if (handle_) api_.terminateDestroy(std::exchange(handle_, nullptr));
    co_return;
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

}  // namespace maralen
