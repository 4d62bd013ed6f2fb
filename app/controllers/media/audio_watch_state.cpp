/*
 * Plays one uploaded audio and remembers how far it got. start() makes the player and runs
 * prepareAudio(), which works out address and headers, subscribes to the player, opens the offline
 * copy or else the stream, seeks to the stored position and plays. After that the player's reports
 * drive the state: they move the position, save progress and, at the end, set off the download of
 * an offline copy. Positions and durations are held in milliseconds, while saved progress and seek
 * targets are whole seconds.
 */
#include "controllers/media/audio_watch_state.h"

#include "config/network_url_sanitizer.h"
#include "controllers/media/video_source_rules.h"
#include "services/media_playback_headers.h"
#include "services/media_progress_service.h"
#include "services/media_stream_access_probe.h"
#include "services/offline_media_cache.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QDebug>

#include <cmath>

namespace maralen {

// Progress is stored under this id. The media hub clears the entry "uploaded-audio" when it
// deletes an upload, so a change here has to be made there as well, and it would also orphan the
// positions already stored.
const QString AudioWatchState::kProgressCourseId = QStringLiteral("uploaded-audio");
const QString AudioWatchState::kProgressCourseTitle = QStringLiteral("Maralen Audio");
const QString AudioWatchState::kCacheKeyPrefix = QStringLiteral("audio_watch_");

// The base is built before the members, so it reads canDelete and onDelete while `inputs` is still
// whole; only then is it moved from.
AudioWatchState::AudioWatchState(AudioWatchInputs inputs, Services services, QObject* parent)
    : WatchScreenState(inputs.canDelete, inputs.onDelete, parent),
      inputs_(std::move(inputs)),
      services_(std::move(services)) {
  // userService_ is made only when no token source was handed in, and it stays null otherwise;
  // onDispose() ends just this own one.
  if (!services_.authToken) {
    userService_ = std::make_unique<UserService>();
    UserService* users = userService_.get();
    services_.authToken = [users] { return users->getAuthToken(); };
  }
  if (!services_.playerFactory) services_.playerFactory = createMpvMediaPlayer;
  // An ended file stays loaded, so its completion is a state.
  services_.playerOptions.keepOpen = true;
  if (!services_.cache) services_.cache = std::make_shared<OfflineMediaCache>();
  if (!services_.downloadClient)
    services_.downloadClient = [] { return std::shared_ptr<HttpClient>(RoutingHttpClient::create()); };
  if (!services_.lifecycle) services_.lifecycle = &LifecycleSource::instance();
}

AudioWatchState::~AudioWatchState() {
  dispose();
}

void AudioWatchState::onDispose() {
  if (services_.lifecycle) disconnect(services_.lifecycle, nullptr, this, nullptr);
  // The subscription goes before the player is released, so that nothing reported during the
  // release comes back to this state.
  listeners_.reset();
  if (player_) spawn(player_->dispose(), QStringLiteral("audio watch player release"));
  if (userService_) userService_->dispose();
}

QString AudioWatchState::cacheKey() const {
  // With a blank id this would be the bare prefix, one key for all such audios. prepareAudio() and
  // cacheAudioOffline() therefore test the id before they use the cache.
  return kCacheKeyPrefix + inputs_.id.trimmed();
}

void AudioWatchState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  // Made here, not with the state: starting the engine is no part of the
  // screen's first frame.
  player_ = PlaybackController::create(services_.playerFactory, services_.playerOptions);
  connect(services_.lifecycle, &LifecycleSource::stateChanged, this, &AudioWatchState::onLifecycle);
  run(prepare(lifetime()), QStringLiteral("audio watch set-up"));
}

QCoro::Task<void> AudioWatchState::prepare(Lifetime alive) {
  if (!alive) co_return;
  co_await prepareAudio();
}

void AudioWatchState::onLifecycle(AppLifecycleState state) {
  if (isDisposed() || !player_) return;
  // Takes the player's own position, as positionMs_ is only as fresh as the last report. The save
  // is forced because no further report may come once the application is in the background.
  if (state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused)
    persistProgress(player_->positionMs(), true);
}

void AudioWatchState::listen() {
  const QPointer<AudioWatchState> self(this);
  PlaybackController::Listener listener;
  listener.onDuration = [self](qint64 ms) {
    // Two tests: the object may be gone, or still exist but be disposed.
    if (!self || self->isDisposed()) return;
    self->durationMs_ = ms;
    emit self->changed();
  };
  listener.onPosition = [self](qint64 ms) {
    if (!self || self->isDisposed()) return;
    self->positionMs_ = ms;
    self->persistProgress(ms);
    emit self->changed();
  };
  listener.onState = [self](const MediaPlayerState& state) {
    if (!self || self->isDisposed()) return;
    self->isPlaying_ = state.playing;
    if (state.processing == MediaProcessingState::Completed) {
      // The last position report may fall short of the end, so the bar is set to full here.
      self->positionMs_ = self->durationMs_;
      self->run(self->cacheAudioOffline(self->address_, self->headers_), QStringLiteral("audio watch offline copy"));
    }
    emit self->changed();
  };
  listeners_ = player_->subscribe(std::move(listener));
}

QCoro::Task<void> AudioWatchState::prepareAudio() {
  const Lifetime alive = lifetime();
  if (!player_) co_return;
  try {
    address_ = migrateLegacyAppUrl(inputs_.audioUrl.trimmed());
    auto building =
        mediaPlaybackHeadersFor(QUrl(address_), mediaUserAgent(QStringLiteral("Audio Player")), services_.authToken);
    headers_ = co_await building;
    if (!alive) co_return;
    // Listening from the start, so the duration the opening reports counts.
    listen();
    bool local = false;
    if (!inputs_.id.trimmed().isEmpty()) {
      AudioPlayer* player = player_.get();
      try {
        OfflineMediaCache::LocalOpener open = [player](QString path) { return player->open(path); };
        auto opening = services_.cache->openLocalMedia(cacheKey(), std::move(open));
        local = co_await opening;
      } catch (const std::exception& error) {
        // A copy that does not open is skipped for the network.
        qWarning().noquote() << "[AudioWatch] the offline copy did not open:" << error.what();
      }
      if (!alive) co_return;
    }
    // Stays false for a blank id, for a missing copy and for one that failed to open; all three
    // lead to the network.
    playsLocalCopy_ = local;
    if (!local) {
      const QUrl url(address_);
      // Only http(s) addresses reach the player; the player itself refuses
      // anything else with its own text.
      auto probe = services_.probeClient ? std::make_unique<MediaStreamAccessProbe>(services_.probeClient)
                                         : std::make_unique<MediaStreamAccessProbe>();
      AudioPlayer* player = player_.get();
      const HttpHeaders headers = headers_;
      // Kept instead of being handled in the catch, so that the probe is disposed on both paths
      // before the failure travels on to the outer catch.
      std::exception_ptr failure;
      try {
        // Named: g++ 12 may destroy a temporary inside a co_await twice.
        std::function<QCoro::Task<void>()> loader = [player, url, headers]() { return player->openUrl(url, headers); };
        auto loading = probe->load<void>(url, headers, std::move(loader));
        co_await loading;
      } catch (...) {
        failure = std::current_exception();
      }
      probe->dispose();
      if (failure) std::rethrow_exception(failure);
      if (!alive) co_return;
    }
    // A player that does not know its duration yet must not wipe one that a report has already
    // delivered.
    if (player_->durationMs() > 0) durationMs_ = player_->durationMs();
    const std::optional<MediaProgressEntry> entry =
        co_await MediaProgressService::instance().loadEntry(kProgressCourseId, inputs_.id);
    if (!alive) co_return;
    // A stored position of two seconds or less is ignored and the audio starts from its beginning.
    if (entry && entry->positionSeconds > 2) {
      co_await player_->seek(entry->positionSeconds * 1000);
      if (!alive) co_return;
      positionMs_ = entry->positionSeconds * 1000;
      // Makes the throttle count from the resumed position: after resuming at 40 seconds, the
      // reports up to 44 save nothing and 45 does.
      lastSavedPositionSeconds_ = entry->positionSeconds;
    }
    co_await player_->play();
    if (!alive) co_return;
    isLoading_ = false;
    errorText_.reset();
    emit changed();
  } catch (...) {
    if (!alive) co_return;
    QString text = VideoSourceRules::describeUrlsInText(describeException(std::current_exception()));
    const qsizetype prefix = text.indexOf(QLatin1String("Exception: "));
    if (prefix >= 0) text.remove(prefix, 11);
    isLoading_ = false;
    // A set error text also blocks togglePlayback(), as loading does.
    errorText_ = text;
    emit changed();
  }
}

void AudioWatchState::persistProgress(qint64 positionMs, bool force) {
  if (isDisposed()) return;
  const qint64 durationSeconds = durationMs_ / 1000;
  const qint64 positionSeconds = positionMs / 1000;
  // Below one second of duration or position nothing is saved. This keeps the percentage from
  // being divided by zero and a stored position from being replaced by 0 at the start.
  if (durationSeconds <= 0 || positionSeconds <= 0) return;
  // With 60 saved last in an audio of 300 seconds, 64 is skipped and 65 saved. A jump back of five
  // seconds counts as well, and from 299 on the throttle no longer applies, so the end is
  // recorded.
  if (!force && lastSavedPositionSeconds_ && std::llabs(positionSeconds - *lastSavedPositionSeconds_) < 5 &&
      positionSeconds < durationSeconds - 1)
    return;
  lastSavedPositionSeconds_ = positionSeconds;
  // Rounded to the nearest whole number: 269 of 300 seconds is 89.67, which gives 90 and already
  // turns the last argument below true.
  const int percent =
      int(qBound(qint64(0), qint64(std::llround(double(positionMs) / double(durationMs_) * 100.0)), qint64(100)));
  spawn(MediaProgressService::instance().saveProgress(kProgressCourseId, kProgressCourseTitle, inputs_.id,
                                                      inputs_.title, QStringLiteral("audio"), inputs_.thumbnailUrl,
                                                      percent, positionSeconds, durationSeconds, percent >= 90),
        QStringLiteral("audio watch progress"));
}

QCoro::Task<void> AudioWatchState::cacheAudioOffline(QString address, HttpHeaders headers) {
  if (inputs_.id.trimmed().isEmpty()) co_return;
  const QString key = cacheKey();
  std::shared_ptr<OfflineMediaCache> cache = services_.cache;
  std::shared_ptr<HttpClient> client;
  try {
    // Runs at each completion, so an audio that already has its copy ends here without a download.
    if (co_await cache->hasMedia(key)) co_return;
    client = services_.downloadClient();
    HttpRequest request(QStringLiteral("GET"), QUrl(address));
    for (const auto& [name, value] : headers) request.headers().set(name, value);
    request.setDeadlineMs(kDownloadTimeoutMs);
    StreamedResponse response = co_await client->send(std::move(request));
    if (response.statusCode() >= 200 && response.statusCode() <= 299) {
      const QByteArray body = co_await response.readAll();
      if (!body.isEmpty()) co_await cache->saveMedia(key, body);
    } else {
      // The body of a refused request is not read; the response is cancelled instead.
      response.cancel();
    }
  } catch (const std::exception& error) {
    // Tried again the next time the audio plays to its end.
    qWarning().noquote() << "[AudioWatch] no offline copy:"
                         << VideoSourceRules::describeUrlsInText(QString::fromUtf8(error.what()));
  }
  if (client) client->close();
}

void AudioWatchState::togglePlayback() {
  if (isDisposed() || !player_ || isLoading_ || errorText_) return;
  // isPlaying_ is not changed here; it follows the state the player reports.
  if (isPlaying_)
    spawn(player_->pause(), QStringLiteral("audio watch pause"));
  else
    spawn(player_->play(), QStringLiteral("audio watch play"));
}

void AudioWatchState::seek(double fraction) {
  if (isDisposed() || !player_) return;
  const qint64 durationSeconds = durationMs_ / 1000;
  if (durationSeconds <= 0) return;
  // The fraction is clamped and the target rounded to a whole second: 0.5 of 245 seconds is 122.5
  // and seeks to 123.
  const qint64 target =
      qBound(qint64(0), qint64(std::llround(double(durationSeconds) * qBound(0.0, fraction, 1.0))), durationSeconds);
  // Set before the player answers, so the bar stays where the user let go of it.
  positionMs_ = target * 1000;
  spawn(player_->seek(target * 1000), QStringLiteral("audio watch seek"));
  persistProgress(target * 1000, true);
  emit changed();
}

double AudioWatchState::progressFraction() const {
  // An unknown duration reads as the start of the bar and avoids a division by zero.
  if (durationMs_ <= 0) return 0;
  return qBound(0.0, double(positionMs_) / double(durationMs_), 1.0);
}

QString AudioWatchState::formatDuration(qint64 seconds) {
  // A negative input reads "0:00", and anything beyond 365 days is cut to "8760:00:00".
  const qint64 total = qBound(qint64(0), seconds, qint64(31'536'000));
  const qint64 hours = total / 3600;
  const qint64 minutes = (total % 3600) / 60;
  const qint64 secs = total % 60;
  const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return QString::number(minutes) + u':' + two(secs);
  return QString::number(hours) + u':' + two(minutes) + u':' + two(secs);
}

}  // namespace maralen
