#include "platform/media_player.h"

#include "utils/app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>

#include <QCoroTimer>

#include <mpv/client.h>

#include <clocale>
#include <cstring>
#include <type_traits>
#include <vector>

namespace maralen {
namespace {

constexpr qint64 kOpenLimitMs = 5'000;

// The functions of the library that the players use, resolved at run time.
struct MpvApi {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_set_option_string) setOption = nullptr;
  decltype(&mpv_set_property_string) setProperty = nullptr;
  decltype(&mpv_get_property_string) getProperty = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_terminate_destroy) destroy = nullptr;
};

bool loadApi(QLibrary& library, MpvApi& api, QString* why) {
  QStringList candidates;
  const QString named = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
  if (!named.isEmpty()) candidates << named;
#ifdef Q_OS_WIN
  candidates << QStringLiteral("libmpv-2") << QStringLiteral("mpv-2") << QStringLiteral("mpv-1");
#else
  candidates << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1") << QStringLiteral("mpv");
#endif
  QString errors;
  for (const QString& name : candidates) {
    library.setFileName(name);
    if (library.load()) break;
    errors += QStringLiteral("%1: %2; ").arg(name, library.errorString());
  }
  if (!library.isLoaded()) {
    if (why) *why = QStringLiteral("the media library could not be loaded (%1)").arg(errors);
    return false;
  }
  auto resolve = [&library](auto& slot, const char* symbol) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(symbol));
    return slot != nullptr;
  };
  const bool ok = resolve(api.create, "mpv_create") && resolve(api.initialize, "mpv_initialize") &&
                  resolve(api.setOption, "mpv_set_option_string") &&
                  resolve(api.setProperty, "mpv_set_property_string") &&
                  resolve(api.getProperty, "mpv_get_property_string") && resolve(api.command, "mpv_command") &&
                  resolve(api.waitEvent, "mpv_wait_event") && resolve(api.free, "mpv_free") &&
                  resolve(api.errorString, "mpv_error_string") && resolve(api.destroy, "mpv_terminate_destroy");
  if (!ok && why) *why = QStringLiteral("the media library %1 lacks a needed function").arg(library.fileName());
  return ok;
}

}  // namespace

MediaPlayer::~MediaPlayer() = default;

struct MpvMediaPlayer::Core {
  QLibrary library;
  MpvApi api;
  mpv_handle* handle = nullptr;

  ~Core() {
    if (handle) api.destroy(handle);
  }

  // Events are not used; reading them keeps the library's queue short.
  void drain() {
    while (handle && api.waitEvent(handle, 0)->event_id != MPV_EVENT_NONE) {
    }
  }

  void check(int status, const QString& what) const {
    if (status < 0)
      throw AppError(QStringLiteral("%1 failed: %2").arg(what, QString::fromUtf8(api.errorString(status))));
  }

  void set(const char* name, const QString& value) {
    drain();
    const QByteArray text = value.toUtf8();
    check(api.setProperty(handle, name, text.constData()), QStringLiteral("setting %1").arg(QLatin1String(name)));
  }

  void run(const QStringList& words) {
    drain();
    std::vector<QByteArray> bytes;
    for (const QString& word : words) bytes.push_back(word.toUtf8());
    std::vector<const char*> args;
    for (const QByteArray& b : bytes) args.push_back(b.constData());
    args.push_back(nullptr);
    check(api.command(handle, args.data()), QStringLiteral("the command %1").arg(words.value(0)));
  }
};

MpvMediaPlayer::MpvMediaPlayer(QString assetRoot, std::map<QString, QString> options)
    : assetRoot_(std::move(assetRoot)), options_(std::move(options)) {
  if (assetRoot_.isEmpty()) assetRoot_ = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

MpvMediaPlayer::~MpvMediaPlayer() = default;

bool MpvMediaPlayer::libraryAvailable(QString* why) {
  QLibrary library;
  MpvApi api;
  return loadApi(library, api, why);
}

void MpvMediaPlayer::ensureCore() {
  if (core_) return;
  // The library refuses a decimal mark other than the C locale's.
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  if (numeric && std::strcmp(numeric, "C") != 0)
    throw AppError(QStringLiteral("the media library needs the C numeric locale, not %1").arg(QLatin1String(numeric)));
  auto core = std::make_unique<Core>();
  QString why;
  if (!loadApi(core->library, core->api, &why)) throw AppError(why);
  core->handle = core->api.create();
  if (!core->handle) throw AppError(QStringLiteral("the media library could not make a player"));
  std::map<QString, QString> settings{
      {QStringLiteral("config"), QStringLiteral("no")},
      {QStringLiteral("load-scripts"), QStringLiteral("no")},
      {QStringLiteral("ytdl"), QStringLiteral("no")},
      {QStringLiteral("tls-verify"), QStringLiteral("yes")},
      {QStringLiteral("terminal"), QStringLiteral("no")},
      {QStringLiteral("video"), QStringLiteral("no")},
      {QStringLiteral("vo"), QStringLiteral("null")},
      {QStringLiteral("input-media-keys"), QStringLiteral("no")},
      {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
      {QStringLiteral("keep-open"), QStringLiteral("yes")},
      {QStringLiteral("idle"), QStringLiteral("yes")},
  };
  for (const auto& [name, value] : options_) settings[name] = value;
  for (const auto& [name, value] : settings) {
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    core->check(core->api.setOption(core->handle, n.constData(), v.constData()),
                QStringLiteral("the option %1").arg(name));
  }
  core->check(core->api.initialize(core->handle), QStringLiteral("starting the player"));
  core_ = std::move(core);
}

QCoro::Task<void> MpvMediaPlayer::setAsset(const QString& assetPath, bool preload) {
  ensureCore();
  const QString path = QDir(assetRoot_).filePath(assetPath);
  if (!QFileInfo(path).isFile()) throw AppError(QStringLiteral("no asset at %1").arg(QDir::toNativeSeparators(path)));
  core_->set("pause", QStringLiteral("yes"));
  core_->run({QStringLiteral("loadfile"), path, QStringLiteral("replace")});
  if (!preload) {
    core_->set("pause", QStringLiteral("no"));
    co_return;
  }
  // Preloaded means opened: a seek or a start right after must find the
  // file there. The library opens it on its own thread.
  QElapsedTimer waited;
  waited.start();
  while (true) {
    if (!core_) throw AppError(QStringLiteral("the player was disposed while it opened %1").arg(assetPath));
    for (mpv_event* event = core_->api.waitEvent(core_->handle, 0); event->event_id != MPV_EVENT_NONE;
         event = core_->api.waitEvent(core_->handle, 0)) {
      if (event->event_id == MPV_EVENT_FILE_LOADED) co_return;
      if (event->event_id == MPV_EVENT_END_FILE) {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (end && end->reason == MPV_END_FILE_REASON_ERROR)
          throw AppError(QStringLiteral("%1 could not be opened: %2")
                             .arg(assetPath, QString::fromUtf8(core_->api.errorString(end->error))));
      }
    }
    if (waited.elapsed() > kOpenLimitMs) throw AppError(QStringLiteral("%1 did not open in time").arg(assetPath));
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(5);
    co_await pause;
  }
}

QCoro::Task<void> MpvMediaPlayer::setVolume(double volume) {
  ensureCore();
  core_->set("volume", QString::number(qBound(0.0, volume, 1.0) * 100, 'f', 1));
  co_return;
}

QCoro::Task<void> MpvMediaPlayer::pause() {
  ensureCore();
  core_->set("pause", QStringLiteral("yes"));
  co_return;
}

QCoro::Task<void> MpvMediaPlayer::seek(qint64 positionMs) {
  ensureCore();
  core_->run({QStringLiteral("seek"), QString::number(double(qMax<qint64>(0, positionMs)) / 1000, 'f', 3),
              QStringLiteral("absolute+exact")});
  co_return;
}

QCoro::Task<void> MpvMediaPlayer::play() {
  ensureCore();
  core_->set("pause", QStringLiteral("no"));
  co_return;
}

QCoro::Task<void> MpvMediaPlayer::dispose() {
  core_.reset();
  co_return;
}

QString MpvMediaPlayer::property(const char* name) const {
  if (!core_) return {};
  char* value = core_->api.getProperty(core_->handle, name);
  if (!value) return {};
  const QString text = QString::fromUtf8(value);
  core_->api.free(value);
  return text;
}

NullMediaPlayer::NullMediaPlayer(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}

QCoro::Task<void> NullMediaPlayer::setAsset(const QString& assetPath, bool preload) {
  log_->append(QStringLiteral("asset %1%2").arg(assetPath, preload ? QStringLiteral(" preload") : QString()));
  co_return;
}

QCoro::Task<void> NullMediaPlayer::setVolume(double volume) {
  log_->append(QStringLiteral("volume %1").arg(volume));
  co_return;
}

QCoro::Task<void> NullMediaPlayer::pause() {
  log_->append(QStringLiteral("pause"));
  co_return;
}

QCoro::Task<void> NullMediaPlayer::seek(qint64 positionMs) {
  log_->append(QStringLiteral("seek %1").arg(positionMs));
  co_return;
}

QCoro::Task<void> NullMediaPlayer::play() {
  log_->append(QStringLiteral("play"));
  co_return;
}

QCoro::Task<void> NullMediaPlayer::dispose() {
  log_->append(QStringLiteral("dispose"));
  co_return;
}

QCoro::Task<void> clearMediaAssetCache() {
  co_return;
}

}  // namespace maralen
