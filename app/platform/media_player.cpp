/*
 * Plays media through libmpv and reports its progress to one listener. Commands and property
 * changes are posted as jobs to one engine queue, in the order they were asked for, and each
 * status comes back through a future that the calling coroutine can await. Events travel the other
 * way: a wakeup on an engine thread posts to the UI thread, where drainEvents() turns them into
 * state changes, positions and the completion that open() and openUrl() wait for. Shutting down
 * empties the handle first and queues the engine's end last, so jobs already queued still have a
 * valid handle while later calls are refused.
 */
#include "platform/media_player.h"

#include "platform/engine_queue.h"
#include "platform/mpv_library.h"
#include "platform/mpv_log_status.h"

#include "utils/async.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <clocale>
#include <deque>
#include <mutex>
#include <vector>

namespace maralen {
namespace {

// A failed load comes back from mpvApi() as a table with an error text, not as an exception.
// Raising it here, in the initialiser of api_, ends the construction before create() is called
// through that table.
const MpvApi& loadedMpv() {
  const MpvApi& api = mpvApi();
  if (!api.loaded()) throw MediaPlayerError(api.error);
  return api;
}

class MpvMediaPlayer final : public MediaPlayer {
 public:
  explicit MpvMediaPlayer(const MediaPlayerOptions& options) : api_(loadedMpv()), options_(options) {
    // libmpv refuses a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    handle_ = api_.create();
    if (!handle_) throw MediaPlayerError(QStringLiteral("libmpv could not make a player"));
    // The engine reads some of these, config and load-scripts among them, while it initialises, so
    // they go in between create() and initialize(). With idle the engine stays up when nothing is
    // loaded, and with pause a loaded file waits for play().
    for (const auto& [name, value] :
         {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
          std::pair{"tls-verify", "yes"}, std::pair{"vid", "no"}, std::pair{"vo", "null"}, std::pair{"terminal", "no"},
          std::pair{"input-default-bindings", "no"}, std::pair{"idle", "yes"}, std::pair{"pause", "yes"},
          std::pair{"access-references", "no"}, std::pair{"load-unsafe-playlists", "no"}})
      api_.setOptionString(handle_, name, value);
    if (!options.audioOutput.isEmpty()) api_.setOptionString(handle_, "ao", options.audioOutput.toUtf8().constData());
    if (options.keepOpen) api_.setOptionString(handle_, "keep-open", "yes");
    const QString ca = options.caFile.isEmpty() ? systemCaBundle() : options.caFile;
    if (!ca.isEmpty()) api_.setOptionString(handle_, "tls-ca-file", ca.toUtf8().constData());
    // The destructor does not run for a constructor that throws, so the handle has to be ended
    // here.
    if (const int status = api_.initialize(handle_); status < 0) {
      api_.terminateDestroy(handle_);
      handle_ = nullptr;
      throw MediaPlayerError(QStringLiteral("libmpv did not start: ") + QString::fromUtf8(api_.errorString(status)));
    }
  }
  // The wakeup callback reads pump_ on an engine thread, so shutDown() must clear it before the
  // pump is deleted. After dispose() the handle is already null and only the pump is left to free.
  ~MpvMediaPlayer() override {
    if (handle_) shutDown();
    delete pump_;
  }

  QCoro::Task<void> stop() override {
    auto stopping = engine([](const MpvApi& api, mpv_handle* handle) { return run(api, handle, {"stop"}); });
    check(co_await stopping);
    if (pump_) setProcessing(MediaProcessingState::Idle);
  }
  QCoro::Task<void> load(QString path) override {
    // The engine would only log a missing file, later, on its own thread.
    if (!QFileInfo(path).isFile()) throw MediaPlayerError(QStringLiteral("no such media file: ") + path);
    paused_ = true;
    // A status left from an earlier stream would otherwise be added to this file's error text.
    httpStatus_.reset();
    // The order matters: paused first, so that the file does not start by itself, then the
    // protocol limits, which have to be in place when loadfile opens it. The first step that fails
    // ends the job and gives the error its name.
    auto loading = engine([file = path.toUtf8()](const MpvApi& api, mpv_handle* handle) {
      if (const int status = api.setPropertyString(handle, "pause", "yes"); status < 0)
        return EngineStatus{status, "pause"};
      if (const int status = applyMpvSourceOptions(api, handle, {}, true); status < 0)
        return EngineStatus{status, "the file options"};
      return run(api, handle, {"loadfile", file.constData(), "replace"});
    });
    path_ = path;
    // Only a watched player keeps its state: without the pump nobody reads the file-loaded event,
    // and Loading would never turn into Ready.
    if (pump_) setProcessing(MediaProcessingState::Loading);
    check(co_await loading);
  }
  // load() returns once the engine has accepted the command; the second wait lasts until
  // drainEvents() sees the file loaded or failed. The pump and opened_ are both in place before
  // the command is queued, so that event finds the completion it has to finish.
  QCoro::Task<void> open(QString path) override {
    watch();
    auto opened = std::make_shared<Completion<void>>();
    opened_ = opened;
    co_await load(std::move(path));
    co_await *opened;
  }
  // Address and headers are checked before any member changes, so a refused call leaves the
  // current file and its state as they were.
  QCoro::Task<void> openUrl(QUrl url, HttpHeaders headers) override {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
      throw MediaPlayerError(QStringLiteral("not a playable stream address"));
    if (!isSafeForMpv(headers))
      throw FormatError(QStringLiteral("a request header holds a line break or is not a header"));
    watch();
    paused_ = true;
    auto opened = std::make_shared<Completion<void>>();
    opened_ = opened;
    httpStatus_.reset();
    // The engine gets the percent-encoded form: a space in the path travels as %20.
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    auto starting = engine([address, headers](const MpvApi& api, mpv_handle* handle) {
      if (const int status = api.setPropertyString(handle, "pause", "yes"); status < 0)
        return EngineStatus{status, "pause"};
      if (const int status = applyMpvSourceOptions(api, handle, headers, false); status < 0)
        return EngineStatus{status, "the request headers"};
      // While it opens, the trace lines name every answer's status; they are
      // read for it here and kept nowhere.
      api.requestLogMessages(handle, "trace");
      return run(api, handle, {"loadfile", address.constData(), "replace"});
    });
    path_ = QString::fromUtf8(address);
    setProcessing(MediaProcessingState::Loading);
    check(co_await starting);
    SingleShotTimer limit;
    // The limit counts from the moment the engine has accepted loadfile; with 0 the wait below has
    // no end of its own.
    if (options_.openTimeoutMs > 0) {
      const qint64 ms = options_.openTimeoutMs;
      limit.start(ms, [this, opened, ms] {
        // Once this open has finished, or another has taken its place, opened_ no longer holds the
        // same completion and the limit has nothing to do.
        if (opened_ != opened) return;
        opened_ = nullptr;
        opened->fail(std::make_exception_ptr(
            TimeoutError(QStringLiteral("TimeoutException: the stream did not open within %1 ms").arg(ms))));
        // Stopping is what cancels the engine's network read.
        if (handle_) engine([](const MpvApi& api, mpv_handle* handle) { return run(api, handle, {"stop"}); });
        setProcessing(MediaProcessingState::Idle);
      });
    }
    co_await *opened;
  }
  // Both values are clamped to what the engine takes: nothing is waited for.
  void setSpeed(double speed) override {
    // Three decimals, written with a dot in any locale: 1.5 is sent as "1.500", and 9 is clamped
    // and sent as "4.000".
    setProperty("speed", QByteArray::number(std::clamp(speed, 0.25, 4.0), 'f', 3));
  }
  void setVolume(double volume) override {
    // The engine counts volume in percent: 0.35 is sent as "35.0", and 1.7 is clamped to 1 and
    // sent as "100.0".
    setProperty("volume", QByteArray::number(std::clamp(volume, 0.0, 1.0) * 100, 'f', 1));
  }
  QCoro::Task<void> play() override {
    // A file kept open at its end starts again from its beginning; an ended
    // file has left the engine idle: it starts again from the top.
    const bool ended = pump_ && state_.processing == MediaProcessingState::Completed;
    const bool rewind = ended && options_.keepOpen;
    const bool reload = ended && !options_.keepOpen && !path_.isEmpty();
    // The pause is lifted last, after the seek or load was accepted; if that step fails, the job
    // returns its status and never gets there.
    auto starting = engine([rewind, reload, file = path_.toUtf8()](const MpvApi& api, mpv_handle* handle) {
      if (rewind)
        if (const EngineStatus seeking = run(api, handle, {"seek", "0", "absolute"}); seeking.status < 0)
          return seeking;
      if (reload)
        if (const EngineStatus loading = run(api, handle, {"loadfile", file.constData(), "replace"});
            loading.status < 0)
          return loading;
      return EngineStatus{api.setPropertyString(handle, "pause", "no"), "play"};
    });
    if (rewind) setProcessing(MediaProcessingState::Ready);
    if (reload) setProcessing(MediaProcessingState::Loading);
    // Announced without waiting for the engine, so listeners see the change at once; a refusal
    // reaches the caller through check() below.
    paused_ = false;
    publishState();
    check(co_await starting);
  }
  QCoro::Task<void> pause() override {
    // Queued before paused_ changes: engine() throws for a disposed player, and then neither the
    // state nor the listeners are touched.
    auto pausing = engine([](const MpvApi& api, mpv_handle* handle) {
      return EngineStatus{api.setPropertyString(handle, "pause", "yes"), "pause"};
    });
    paused_ = true;
    publishState();
    check(co_await pausing);
  }
  QCoro::Task<void> seek(qint64 positionMs) override {
    // A negative position becomes 0, and milliseconds become seconds with three decimals: 83250 is
    // sent as "83.250".
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(positionMs, 0)) / 1000.0, 'f', 3);
    auto seeking = engine([seconds, positionMs](const MpvApi& api, mpv_handle* handle) {
      const EngineStatus sought = run(api, handle, {"seek", seconds.constData(), "absolute"});
      // A file still opening has no position yet and starts at its beginning.
      if (sought.status < 0 && positionMs <= 0 && propertyOf(api, handle, "time-pos").isEmpty()) return EngineStatus{};
      return sought;
    });
    const EngineStatus sought = co_await seeking;
    check(sought);
    if (state_.processing == MediaProcessingState::Completed) setProcessing(MediaProcessingState::Ready);
    // Lets the next position through at once; otherwise the throttle in drainEvents() could hold
    // back the new place for up to 200 ms.
    lastPosition_.invalidate();
  }
  QCoro::Task<void> dispose() override {
    // The listener is dropped first, so that nothing set off by the shutdown is reported to it. A
    // second dispose() finds no handle and returns.
    events_ = {};
    if (!handle_) co_return;
    QFuture<EngineStatus> done = shutDown();
    co_await done;
  }
  MediaPlayerState state() const override { return state_; }
  void setEvents(MediaPlayerEvents events) override {
    events_ = std::move(events);
    watch();
  }

  // Waits for the calls asked for before it: for checks only.
  QString property(const char* name) const {
    if (!handle_) return {};
    // The job writes this text on the queue and the caller reads it only after waitForFinished(),
    // so the two never touch it at the same time.
    auto text = std::make_shared<QString>();
    const QByteArray key(name);
    mpv_handle* handle = handle_;
    const MpvApi* api = &api_;
    engine_
        .post([api, handle, key, text] {
          *text = propertyOf(*api, handle, key.constData());
          return EngineStatus{};
        })
        .waitForFinished();
    return *text;
  }

 private:
  mpv_handle* live() const {
    if (!handle_) throw MediaPlayerError(QStringLiteral("the player has been disposed"));
    return handle_;
  }
  // Jobs hand back a status instead of throwing; the awaiting side turns a negative one into an
  // error that names the step, such as "loadfile: " and the engine's own words.
  void check(EngineStatus outcome) const {
    if (outcome.status < 0)
      throw MediaPlayerError(QString::fromLatin1(outcome.what) + QStringLiteral(": ") +
                             QString::fromUtf8(api_.errorString(outcome.status)));
  }
  // Runs on the engine queue: the handle lives until the queue's last job.
  static EngineStatus run(const MpvApi& api, mpv_handle* handle, std::initializer_list<const char*> words) {
    std::vector<const char*> args(words);
    // mpv_command() finds the end of its arguments by a null pointer.
    args.push_back(nullptr);
    // The result keeps a pointer to the first word beyond the life of args, so that word has to be
    // a string literal, as it is in each call here.
    return EngineStatus{api.command(handle, args.data()), args.front()};
  }
  // The engine allocates the text, so it is copied and given back to the engine's own free(). A
  // property without a value gives an empty string.
  static QString propertyOf(const MpvApi& api, mpv_handle* handle, const char* name) {
    char* value = api.getPropertyString(handle, name);
    if (!value) return {};
    const QString text = QString::fromUtf8(value);
    api.free(value);
    return text;
  }
  // Queues `job` behind the calls asked for before; a disposed player
  // refuses at once.
  QFuture<EngineStatus> engine(std::function<EngineStatus(const MpvApi&, mpv_handle*)> job) {
    // The job takes its own copy of the handle, because shutDown() empties handle_ while earlier
    // jobs may still be waiting.
    mpv_handle* handle = live();
    const MpvApi* api = &api_;
    return engine_.post([api, handle, job = std::move(job)] { return job(*api, handle); });
  }
  void setProperty(const char* name, QByteArray value) {
    engine([key = QByteArray(name), value](const MpvApi& api, mpv_handle* handle) {
      return EngineStatus{api.setPropertyString(handle, key.constData(), value.constData()), "property"};
    });
  }

  // Engine events are read only once someone listens: short sounds never
  // pay for them.
  void watch() {
    if (pump_) return;
    pump_ = new QObject;
    // The reply id stays 0, since drainEvents() tells the properties apart by name.
    api_.observeProperty(live(), 0, "time-pos", MPV_FORMAT_DOUBLE);
    api_.observeProperty(live(), 0, "duration", MPV_FORMAT_DOUBLE);
    api_.observeProperty(live(), 0, "eof-reached", MPV_FORMAT_FLAG);
    api_.requestLogMessages(live(), "trace");
    // Set last: wakeup() may run on an engine thread from here on and needs pump_ to exist.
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
  // Ending the engine waits for its threads (a hanging stream among them):
  // never on the UI thread.
  QFuture<EngineStatus> shutDown() {
    // From here live() refuses new calls and the loop in drainEvents() ends, although the engine
    // itself runs until its last job.
    mpv_handle* handle = std::exchange(handle_, nullptr);
    api_.setWakeupCallback(handle, nullptr, nullptr);
    // No event will be read any more, so an open still waiting has to be ended here or it would
    // wait forever.
    failOpen(QStringLiteral("the player has been disposed"));
    const MpvApi* api = &api_;
    // After the calls still queued, which hold the handle.
    return engine_.post([api, handle] {
      api->terminateDestroy(handle);
      return EngineStatus{};
    });
  }
  // The completion is taken out of opened_ before it fails, so each open ends only once, and code
  // that resumes from it may start another. With no open waiting this does nothing.
  void failOpen(const QString& why) {
    if (const std::shared_ptr<Completion<void>> opened = std::exchange(opened_, nullptr))
      opened->fail(std::make_exception_ptr(MediaPlayerError(why)));
  }

  void drainEvents() {
    // The engine hands out its log lines after its other events; the
    // failure of a load waits for them, since they name the HTTP status.
    QString failed;
    // One wakeup can stand for several events, so the loop reads until the engine has none left.
    // The handle is tested each round, as it becomes null once the player shuts down.
    while (handle_) {
      // A timeout of 0 keeps the UI thread from blocking. The event and its data are valid only
      // until the next waitEvent() call, so what is needed later is copied.
      mpv_event* event = api_.waitEvent(handle_, 0);
      if (!event || event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN) break;
      if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
        const auto* log = static_cast<const mpv_event_log_message*>(event->data);
        if (log && log->text)
          if (const std::optional<int> status = httpStatusInMpvLog(QString::fromUtf8(log->text))) httpStatus_ = status;
      } else if (event->event_id == MPV_EVENT_FILE_LOADED) {
        // The trace lines matter only while a stream opens; openUrl() asks for them again.
        api_.requestLogMessages(handle_, "warn");
        setProcessing(MediaProcessingState::Ready);
        if (const std::shared_ptr<Completion<void>> opened = std::exchange(opened_, nullptr)) opened->complete();
      } else if (event->event_id == MPV_EVENT_END_FILE) {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        // Other reasons, such as a stop or a replacing loadfile, are no end of playback: the
        // method that asked for them sets the state.
        if (end && end->reason == MPV_END_FILE_REASON_EOF) {
          setProcessing(MediaProcessingState::Completed);
        } else if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
          setProcessing(MediaProcessingState::Idle);
          // Told once the log lines queued behind this event are read.
          failed = QStringLiteral("the file could not be played: ") + QString::fromUtf8(api_.errorString(end->error));
        }
      } else if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
        const auto* change = static_cast<const mpv_event_property*>(event->data);
        // A property that has no value at the moment arrives without data, such as time-pos with
        // nothing loaded.
        if (!change || !change->data) continue;
        const QLatin1String name(change->name);
        if (name == QLatin1String("eof-reached") && change->format == MPV_FORMAT_FLAG) {
          // With keepOpen the ended file stays loaded and this flag marks the end. It counts only
          // from Ready, so a repeated notice does not complete the file twice.
          if (*static_cast<const int*>(change->data) && state_.processing == MediaProcessingState::Ready) {
            // The throttle may have swallowed the last position: a listener last told 61380 of a
            // 61500 ms file gets 61500 before Completed.
            if (durationMs_ > 0 && events_.onPosition) events_.onPosition(durationMs_);
            setProcessing(MediaProcessingState::Completed);
          }
        } else if (name == QLatin1String("duration") && change->format == MPV_FORMAT_DOUBLE) {
          // Seconds become whole milliseconds, cut off and not rounded: 12.3456 gives 12345.
          durationMs_ = qint64(*static_cast<const double*>(change->data) * 1000.0);
          if (events_.onDuration) events_.onDuration(durationMs_);
        } else if (change->format == MPV_FORMAT_DOUBLE && events_.onPosition &&
                   state_.processing == MediaProcessingState::Ready) {
          // The position moves with every audio block; listeners need far fewer.
          if (lastPosition_.isValid() && lastPosition_.elapsed() < kPositionNoticeMs) continue;
          lastPosition_.restart();
          events_.onPosition(qint64(*static_cast<const double*>(change->data) * 1000.0));
        }
      }
    }
    if (failed.isEmpty()) return;
    // The screens tell a refusal from a missing file by the status.
    if (httpStatus_ && *httpStatus_ >= 400) failed += QStringLiteral(" (HTTP %1)").arg(*httpStatus_);
    failOpen(failed);
    if (events_.onError) events_.onError(failed);
  }

  void setProcessing(MediaProcessingState processing) {
    if (state_.processing == processing) return;
    // Called before state_ changes: a listener that reads state() in here still gets the old one,
    // and onState follows with the new.
    if (events_.onProcessingState) events_.onProcessingState(processing);
    publishState(processing);
  }
  void publishState() { publishState(state_.processing); }
  // Playing is derived, never set: a file that is loading counts as playing once play() was
  // called, while Idle and Completed do not, even with paused_ false. An unchanged result is not
  // reported.
  void publishState(MediaProcessingState processing) {
    MediaPlayerState next;
    next.processing = processing;
    next.playing =
        !paused_ && (processing == MediaProcessingState::Loading || processing == MediaProcessingState::Ready);
    if (next == state_) return;
    state_ = next;
    if (events_.onState) events_.onState(state_);
  }

  // Five notices a second at most, apart from the extra ones after a seek and at the end.
  static constexpr qint64 kPositionNoticeMs = 200;

  // The table is static in mpvApi(), so queued jobs can hold its address without depending on the
  // player.
  const MpvApi& api_;
  MediaPlayerOptions options_;
  std::optional<int> httpStatus_;
  qint64 durationMs_ = 0;
  QElapsedTimer lastPosition_;
  mpv_handle* handle_ = nullptr;
  QObject* pump_ = nullptr;
  MediaPlayerEvents events_;
  MediaPlayerState state_;
  // What the caller last asked for, not what the engine reports.
  bool paused_ = true;
  QString path_;
  // The open still being waited for; null when there is none.
  std::shared_ptr<Completion<void>> opened_;
  mutable EngineQueue engine_;
};

}  // namespace

QCoro::Task<void> MediaPlayer::open(QString path) {
  co_await load(std::move(path));
}

void MediaPlayer::setEvents(MediaPlayerEvents) {}

QCoro::Task<void> MediaPlayer::openUrl(QUrl, HttpHeaders) {
  throw MediaPlayerError(QStringLiteral("this player plays local files only"));
  // Makes this a coroutine, so the refusal arrives through the task and not as a throw from the
  // call itself.
  co_return;
}

void MediaPlayer::setSpeed(double) {}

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
