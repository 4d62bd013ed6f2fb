#include "platform/media_player.h"

#include "utils/app_context.h"
#include "utils/async.h"

#include <QByteArray>
#include <QLibrary>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <mutex>
#include <vector>

namespace maralen {
namespace {

// The entry points of libmpv this player uses.
struct MpvApi {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_set_option_string) setOption = nullptr;
  decltype(&mpv_set_property_string) setProperty = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  QString failure;
};

// The library is loaded once per application context and stays loaded.
struct MpvLibrary {
  std::once_flag once;
  QLibrary library;
  MpvApi api;
};

const MpvApi& mpvApi() {
  MpvLibrary& slot = AppContext::current().get<MpvLibrary>();
  std::call_once(slot.once, [&slot] {
    QStringList names;
    const QString named = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!named.isEmpty()) names << named;
    names << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1") << QStringLiteral("mpv-2")
          << QStringLiteral("mpv");
    for (const QString& name : names) {
      slot.library.setFileName(name);
      if (slot.library.load()) break;
    }
    if (!slot.library.isLoaded()) {
      slot.api.failure = QStringLiteral("libmpv could not be loaded (install libmpv2): ") + slot.library.errorString();
      return;
    }
    MpvApi& api = slot.api;
    api.create = reinterpret_cast<decltype(api.create)>(slot.library.resolve("mpv_create"));
    api.initialize = reinterpret_cast<decltype(api.initialize)>(slot.library.resolve("mpv_initialize"));
    api.setOption = reinterpret_cast<decltype(api.setOption)>(slot.library.resolve("mpv_set_option_string"));
    api.setProperty = reinterpret_cast<decltype(api.setProperty)>(slot.library.resolve("mpv_set_property_string"));
    api.command = reinterpret_cast<decltype(api.command)>(slot.library.resolve("mpv_command"));
    api.terminateDestroy =
        reinterpret_cast<decltype(api.terminateDestroy)>(slot.library.resolve("mpv_terminate_destroy"));
    api.errorString = reinterpret_cast<decltype(api.errorString)>(slot.library.resolve("mpv_error_string"));
    if (!api.create || !api.initialize || !api.setOption || !api.setProperty || !api.command || !api.terminateDestroy ||
        !api.errorString)
      api.failure = QStringLiteral("libmpv lacks an entry point this player needs");
  });
  if (!slot.api.failure.isEmpty()) throw MediaPlayerError(slot.api.failure);
  return slot.api;
}

class MpvMediaPlayer final : public MediaPlayer {
 public:
  explicit MpvMediaPlayer(const MediaPlayerOptions& options) : api_(mpvApi()) {
    // libmpv refuses a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    handle_ = api_.create();
    if (!handle_) throw MediaPlayerError(QStringLiteral("libmpv could not make a player"));
    for (const auto& [name, value] :
         {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
          std::pair{"tls-verify", "yes"}, std::pair{"video", "no"}, std::pair{"vo", "null"},
          std::pair{"terminal", "no"}, std::pair{"input-default-bindings", "no"}, std::pair{"idle", "yes"},
          std::pair{"pause", "yes"}})
      api_.setOption(handle_, name, value);
    if (!options.audioOutput.isEmpty()) api_.setOption(handle_, "ao", options.audioOutput.toUtf8().constData());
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
    check(api_.setProperty(live(), "pause", "yes"), "pause");
    const QByteArray file = path.toUtf8();
    command({"loadfile", file.constData(), "replace"});
    co_await yieldToEventLoop();
  }
  void setVolume(double volume) override {
    const QByteArray value = QByteArray::number(std::clamp(volume, 0.0, 1.0) * 100, 'f', 1);
    check(api_.setProperty(live(), "volume", value.constData()), "volume");
  }
  QCoro::Task<void> play() override {
    check(api_.setProperty(live(), "pause", "no"), "play");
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
