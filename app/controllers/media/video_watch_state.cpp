/*
 * Picks one of an item's addresses for the viewer and either plays it in the built-in player or
 * leaves a notice that it opens in the browser. start() looks up the viewer's country and passes
 * it to loadPlatformSource, which a platform choice also enters; that load resolves an address,
 * builds headers, probes the service's own streams and initialises a player. Loads are coroutines
 * writing the same fields, so each takes a number from loadGeneration_ and compares it after its
 * waits before it installs anything. Views hear of new state through changed().
 */
#include "controllers/media/video_watch_state.h"

#include "config/api_config.h"
#include "controllers/media/video_source_rules.h"
#include "platform/qt_http_client.h"
#include "platform/url_launcher.h"
#include "services/media_playback_headers.h"
#include "services/network_region_service.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>

namespace maralen {
namespace {

// Blank text counts as absent: "  " gives none and " a " gives "a", so callers need only test
// whether a value is there.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// The first notice goes with a load that found no address, so activeUrl_ stays empty and no open
// button shows; the second goes with a known address the player cannot take, which the button can
// then open.
const QString VideoWatchState::kNoLinkNotice = QStringLiteral("Бұл арнаның сілтемесі әлі дайын емес.");
const QString VideoWatchState::kBrowserNotice = QStringLiteral("Бұл арнаны Windows браузерінде ашуға болады.");
const QString VideoWatchState::kLaunchFailedText = QStringLiteral("Сілтемені ашу мүмкін болмады.");

// The base reads canDelete and onDelete before inputs_ moves the whole struct, because bases are
// initialised before members. The body then fills each empty service with the application's own,
// so later code calls them without checking.
VideoWatchState::VideoWatchState(VideoWatchInputs inputs, Services services, QObject* parent)
    : WatchScreenState(inputs.canDelete, inputs.onDelete, parent),
      inputs_(std::move(inputs)),
      services_(std::move(services)) {
  if (!services_.countryCode) {
    regionService_ = std::make_unique<NetworkRegionService>();
    // The lambda captures the raw pointer, not the owner; it stays valid because regionService_
    // lives as long as this state.
    NetworkRegionService* region = regionService_.get();
    services_.countryCode = [region] { return region->detectCountryCode(); };
  }
  if (!services_.authToken) {
    userService_ = std::make_unique<UserService>();
    UserService* users = userService_.get();
    services_.authToken = [users] { return users->getAuthToken(); };
  }
  if (!services_.preflightClient) services_.preflightClient = std::make_shared<QtHttpClient>();
  if (!services_.makePlayer)
    services_.makePlayer = [](const QUrl& url, const VideoPlayerOptions& options) {
      return VideoPlayback::backend().createVideoController(url, options);
    };
  if (!services_.packageName) services_.packageName = [] { return applicationPackageName(); };
  // The watch screen plays alone.
  services_.playerOptions.allowBackgroundPlayback = true;
  // Both flags overwrite what the caller put in playerOptions; its other fields are kept.
  services_.playerOptions.mixWithOthers = false;
}

// Disposal must start here: once the base destructor runs, a virtual call no longer reaches this
// class's onDispose.
VideoWatchState::~VideoWatchState() {
  dispose();
}

// Raising the generation makes a load still waiting fail its owns() check, so it cannot install a
// player after the close. The preflight client is closed even when the caller supplied it, while a
// user service exists only if the constructor made one.
void VideoWatchState::onDispose() {
  ++loadGeneration_;
  releasePlayer(std::exchange(videoController_, nullptr));
  if (services_.preflightClient) services_.preflightClient->close();
  if (userService_) userService_->dispose();
}

// Takes the pointer by value, so callers use std::exchange to clear their own copy first and
// nothing else reaches a player that is being disposed. The disposal is spawned and not awaited,
// which lets this be called from a catch block and from onDispose.
void VideoWatchState::releasePlayer(std::shared_ptr<VideoController> player) {
  // Its dispose ends what the views hear.
  if (!player) return;
  spawn(player->dispose(), QStringLiteral("video watch player release"));
}

// The order matters: alive is tested first, so loadGeneration_ is not read from a state that is
// already gone.
bool VideoWatchState::owns(const Lifetime& alive, int generation) const {
  return alive && generation == loadGeneration_;
}

// Works once per state; a second call or one after disposal does nothing. Neither task is awaited
// here, and failing to find a referer does not hold up the source.
void VideoWatchState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  run(warmYoutubeClientIdentity(lifetime()), QStringLiteral("video watch referer"));
  run(prepareSource(lifetime()), QStringLiteral("video watch source"));
}

QCoro::Task<void> VideoWatchState::warmYoutubeClientIdentity(Lifetime alive) {
  if (!alive) co_return;
  co_await resolveYoutubeReferer();
}

QCoro::Task<std::optional<QString>> VideoWatchState::resolveYoutubeReferer() {
  // Copies: co_return of a member would move out of it.
  if (youtubeReferer_ && !youtubeReferer_->trimmed().isEmpty()) co_return std::optional<QString>(*youtubeReferer_);
  try {
    const QString name = services_.packageName().trimmed().toLower();
    if (name.isEmpty()) co_return std::nullopt;
    youtubeReferer_ = QStringLiteral("https://") + name;
    recordDebug(QStringLiteral("youtube referer=") + *youtubeReferer_);
    co_return std::optional<QString>(*youtubeReferer_);
  } catch (...) {
    recordDebug(QStringLiteral("youtube referer unavailable error=") +
                VideoSourceRules::describeUrlsInText(describeException(std::current_exception())));
    co_return std::nullopt;
  }
}

QCoro::Task<void> VideoWatchState::prepareSource(Lifetime alive) {
  std::optional<QString> country;
  try {
    country = co_await services_.countryCode();
  } catch (const std::exception& error) {
    // Without a region the viewer counts as one outside China.
    qWarning().noquote() << "[VideoWatch] the region is unknown:" << error.what();
  }
  if (!alive) co_return;
  // A platform already set means a load ran while the region lookup was waiting, for instance from
  // a chip. That choice is kept and loaded again with the country now known, without the automatic
  // search through other platforms.
  const bool automatic = !platform_.has_value();
  const QString requested = platform_.value_or(VideoSourceRules::primaryPlatformForViewer(country));
  co_await loadPlatformSource(automatic, country, requested);
}

void VideoWatchState::selectPlatform(const QString& platform) {
  if (isDisposed() || !canSelectPlatform(platform)) return;
  run(loadPlatformSource(false, countryCode_, platform), QStringLiteral("video watch platform"));
}

// Uses the same resolution as the load itself, so a platform without its own address can still be
// selected when the item has a fallback address.
bool VideoWatchState::canSelectPlatform(const QString& platform) const {
  const ResolvedVideoSource source = resolveSourceForPlayback(false, countryCode_, platform);
  return source.targetUrl && !source.targetUrl->trimmed().isEmpty();
}

std::optional<QString> VideoWatchState::currentYoutubeUrl() const {
  return VideoSourceRules::normalizeAssetUrl(inputs_.youtubeUrl);
}

std::optional<QString> VideoWatchState::currentTencentUrl() const {
  return VideoSourceRules::normalizeAssetUrl(inputs_.tencentUrl);
}

std::optional<QString> VideoWatchState::currentFallbackUrl() const {
  return VideoSourceRules::normalizeAssetUrl(inputs_.fallbackMediaUrl);
}

// Names other than Tencent and direct are answered with the YouTube address. allowFallback matters
// for Tencent only, where a missing address may be replaced by the fallback one.
std::optional<QString> VideoWatchState::urlForPlatform(const QString& platform, bool allowFallback) const {
  if (platform == VideoSourceRules::kTencent) {
    if (auto tencent = trimmedOrNone(currentTencentUrl())) return tencent;
    if (allowFallback) return trimmedOrNone(currentFallbackUrl());
    return std::nullopt;
  }
  if (platform == VideoSourceRules::kDirect) return currentFallbackUrl();
  return currentYoutubeUrl();
}

// Tries the requested platform first, then, for an automatic load, the rest of the viewer's order
// without repeats; the first with an address wins. Tencent may win with the fallback address and
// still be reported as Tencent. With no winner the platform is null but the target can still hold
// the fallback: a YouTube chip on an item with only a fallback gives {none, none, fallback}.
ResolvedVideoSource VideoWatchState::resolveSourceForPlayback(bool automatic, const std::optional<QString>& countryCode,
                                                              const QString& platform) const {
  QStringList candidates{VideoSourceRules::normalizePlatformName(platform)};
  if (automatic)
    for (const QString& next : VideoSourceRules::automaticPlatformOrder(countryCode))
      if (!candidates.contains(next)) candidates << next;
  for (const QString& candidate : candidates) {
    const auto url = trimmedOrNone(urlForPlatform(candidate, candidate == VideoSourceRules::kTencent));
    if (url) return {candidate, url, url};
  }
  return {std::nullopt, std::nullopt, trimmedOrNone(currentFallbackUrl())};
}

QCoro::Task<HttpHeaders> VideoWatchState::directMediaHeaders(QString address) {
  auto building =
      mediaPlaybackHeadersFor(QUrl(address), mediaUserAgent(QStringLiteral("Video Player")), services_.authToken);
  HttpHeaders headers = co_await building;
  co_return headers;
}

// Probes the service's own streams for the debug list only. Nothing is returned and exceptions are
// caught, so a bad status or a timeout never stops the load, though the load does wait for the
// answer.
QCoro::Task<void> VideoWatchState::recordDirectMediaPreflight(QString address, HttpHeaders headers) {
  if (!VideoSourceRules::isAppHostedMediaUrl(address)) co_return;
  const Lifetime alive = lifetime();
  // A local copy keeps the client object alive across the wait even if this state is destroyed
  // meanwhile.
  std::shared_ptr<HttpClient> client = services_.preflightClient;
  try {
    HttpRequest request(QStringLiteral("HEAD"), QUrl(address));
    for (const auto& [name, value] : headers) request.headers().set(name, value);
    // Set after the loop so that the probe's own agent text takes the place of the player's.
    request.headers().set(QStringLiteral("User-Agent"), mediaUserAgent(QStringLiteral("Video Preflight")));
    request.setDeadlineMs(kPreflightTimeoutMs);
    StreamedResponse response = co_await client->send(std::move(request));
    response.cancel();
    // The state may have gone during the request, and recordDebug writes its members.
    if (!alive) co_return;
    recordDebug(QStringLiteral("native preflight status=%1 type=%2 length=%3")
                    .arg(response.statusCode())
                    .arg(response.headers().value(u"content-type", QStringLiteral("unknown")),
                         response.headers().value(u"content-length", QStringLiteral("unknown"))));
  } catch (...) {
    if (!alive) co_return;
    recordDebug(QStringLiteral("native preflight failed error=") +
                VideoSourceRules::describeUrlsInText(describeException(std::current_exception())));
  }
}

// The text parameters are taken by value because the coroutine outlives the caller's arguments at
// its first wait. Every outcome that is still current ends with isLoading_ false and one of three
// results: a ready player, a notice, or an error text.
QCoro::Task<void> VideoWatchState::loadPlatformSource(bool automatic, std::optional<QString> countryCode,
                                                      QString platform) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  // The newest load owns the state. If load 1 waits for headers while a chip starts load 2, load 1
  // wakes with 1 against 2 and leaves without writing.
  const int generation = ++loadGeneration_;
  const ResolvedVideoSource source = resolveSourceForPlayback(automatic, countryCode, platform);
  const QString requested = VideoSourceRules::normalizePlatformName(platform);
  const QString shown = source.platform.value_or(requested);
  const std::optional<QString> playbackUrl =
      VideoSourceRules::buildPlaybackUrl(shown, source.preferredUrl, source.targetUrl);

  // The old player goes before the first changed(), so views never see it beside the loading state
  // of the new platform.
  releasePlayer(std::exchange(videoController_, nullptr));
  platform_ = shown;
  activeUrl_.reset();
  platformNotice_.reset();
  errorText_.reset();
  debugEvents_.clear();
  isLoading_ = true;
  isNativeReady_ = false;
  emit changed();

  if (!source.targetUrl || source.targetUrl->isEmpty() || !playbackUrl || playbackUrl->isEmpty()) {
    recordDebug(QStringLiteral("source unavailable requested=") + requested + QStringLiteral(" resolved=") +
                source.platform.value_or(VideoSourceRules::kDirect));
    countryCode_ = countryCode;
    platform_ = shown;
    platformNotice_ = kNoLinkNotice;
    isLoading_ = false;
    emit changed();
    co_return;
  }

  const QString resolvedName = source.platform.value_or(VideoSourceRules::kDirect);
  std::shared_ptr<VideoController> player;
  try {
    if (source.platform == VideoSourceRules::kYouTube) {
      const auto id = VideoSourceRules::extractYouTubeVideoId(source.preferredUrl.value_or(*source.targetUrl));
      if (id && !id->isEmpty()) recordDebug(QStringLiteral("youtube desktop watch fallback videoId=") + *id);
    }
    const QUrl playback(*playbackUrl);
    // Only http(s) addresses reach the player; anything else is a page.
    if (!VideoSourceRules::looksLikeDirectMedia(*playbackUrl) || !VideoPlayback::isPlayableAddress(playback)) {
      countryCode_ = countryCode;
      platform_ = shown;
      // The resolved target is kept rather than the built playback address; this is what the open
      // button hands to the browser.
      activeUrl_ = source.targetUrl;
      platformNotice_ = kBrowserNotice;
      errorText_.reset();
      isLoading_ = false;
      emit changed();
      co_return;
    }
    const HttpHeaders headers = co_await directMediaHeaders(*playbackUrl);
    // Checked after each wait, since a newer load or the close may have come in between.
    if (!owns(alive, generation)) co_return;
    co_await recordDirectMediaPreflight(*playbackUrl, headers);
    if (!owns(alive, generation)) co_return;
    const QString described = VideoSourceRules::describeMediaUrlForLog(playbackUrl);
    recordDebug(QStringLiteral("native video init start platform=") + shown + QStringLiteral(" url=") + described);
    // A copy, so that this load's headers do not stay in services_ for the next one.
    VideoPlayerOptions options = services_.playerOptions;
    options.headers = headers;
    player = services_.makePlayer(playback, options);
    // Thrown so that a missing player takes the same path as a failed initialisation and ends in
    // an error text.
    if (!player) throw AppError(QStringLiteral("the video player could not be made"));
    co_await player->initialize();
    if (!owns(alive, generation)) {
      // A newer load or the screen's close came first: this one lets go.
      releasePlayer(std::exchange(player, nullptr));
      co_return;
    }
    player->play();
    countryCode_ = countryCode;
    platform_ = shown;
    activeUrl_ = source.targetUrl;
    // The local pointer is emptied as the player is installed, so the catch block below cannot
    // release a player the state now holds.
    videoController_ = std::exchange(player, nullptr);
    platformNotice_.reset();
    isLoading_ = false;
    isNativeReady_ = true;
    recordDebug(QStringLiteral("native video ready platform=") + shown + QStringLiteral(" url=") + described);
    emit changed();
  } catch (...) {
    const QString error = VideoSourceRules::describeUrlsInText(describeException(std::current_exception()));
    // Released before the checks below, because an outdated load must also let go of its player
    // even though its error is dropped.
    releasePlayer(std::exchange(player, nullptr));
    if (!alive) co_return;
    if (generation != loadGeneration_) co_return;
    recordDebug(QStringLiteral("source load failed platform=") + resolvedName + QStringLiteral(" error=") + error);
    countryCode_ = countryCode;
    platform_ = shown;
    activeUrl_ = source.targetUrl;
    errorText_ = error;
    isLoading_ = false;
    emit changed();
  }
}

// Adds a line stamped with local time and keeps the newest kDebugEventLimit: with six held, a
// seventh pushes out the oldest. It also emits changed(), so listeners are called in the middle of
// a load.
void VideoWatchState::recordDebug(const QString& text) {
  const QString line = Clock::current().nowLocal().toString(QStringLiteral("HH:mm:ss")) + u' ' + text;
  qDebug().noquote() << "[VideoWatch]" << line;
  QStringList events = debugEvents_;
  events << line;
  debugEvents_ = VideoSourceRules::trimDebugEvents(events, kDebugEventLimit);
  if (!isDisposed()) emit changed();
}

// A blank or malformed address returns silently. A valid address with another scheme, a refused
// launch or a launch that throws ends in the posted message.
void VideoWatchState::openCurrentPlatformExternally() {
  const QString address = activeUrl_.value_or(QString()).trimmed();
  if (address.isEmpty()) return;
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return;
  const QString scheme = url.scheme().toLower();
  bool opened = false;
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
    try {
      opened = UrlLauncher::current().openUrl(url);
    } catch (const std::exception& error) {
      qWarning().noquote() << "[VideoWatch] the browser did not open:"
                           << VideoSourceRules::describeUrlsInText(QString::fromUtf8(error.what()));
    }
  }
  if (!opened) postError(kLaunchFailedText);
}

void VideoWatchState::togglePlayback() {
  VideoController* player = videoController_.get();
  if (!player || !player->isInitialized()) return;
  const VideoPlayerValue value = player->value();
  const bool wasPlaying = value.playing;
  // A finished video starts over: paused at 90000 of 90000 ms, it seeks to 0 and then plays. A
  // duration of zero skips this, as no end is known.
  if (value.durationMs > 0 && value.positionMs >= value.durationMs)
    spawn(player->seek(0), QStringLiteral("video watch restart"));
  if (wasPlaying)
    player->pause();
  else
    player->play();
  emit changed();
}

void VideoWatchState::seekBy(qint64 stepMs) {
  VideoController* player = videoController_.get();
  if (!player || !player->isInitialized()) return;
  seekTo(player->value().positionMs + stepMs);
}

// Clamps to the playable range: with a duration of 60000 ms, 65000 becomes 60000 and -6000 becomes
// 0. While the duration is zero only the lower bound applies. seekBy relies on this and passes its
// sum unchecked.
void VideoWatchState::seekTo(qint64 positionMs) {
  VideoController* player = videoController_.get();
  if (!player || !player->isInitialized()) return;
  const qint64 duration = player->value().durationMs;
  qint64 target = qMax<qint64>(0, positionMs);
  if (duration > 0 && target > duration) target = duration;
  spawn(player->seek(target), QStringLiteral("video watch seek"));
}

// activeUrl_ is cleared when a load begins, so the button stays hidden until the load settles on
// an address.
bool VideoWatchState::showsOpenButton() const {
  if (activeUrl_.value_or(QString()).trimmed().isEmpty()) return false;
  return inputs_.allowPlatformOverride || platformNotice_.has_value() || errorText_.has_value();
}

bool VideoWatchState::hasLinkedArticle() const {
  return !inputs_.articleId.value_or(QString()).trimmed().isEmpty();
}

QString VideoWatchState::linkedArticleTitle() const {
  const QString title = inputs_.articleTitle.value_or(QString()).trimmed();
  return title.isEmpty() ? QStringLiteral("Мақаланы оқу") : title;
}

QString VideoWatchState::platformPolicyHint() const {
  if (countryCode_ == QStringLiteral("CN"))
    return QStringLiteral("Қытай IP: ашық та, жабық та Tencent арнасымен көреді");
  return QStringLiteral("Ашық видео: YouTube сілтемесімен көреді");
}

// For YouTube and Tencent the fixed advice replaces the recorded error; only other platforms show
// errorText_ itself, with a general text when it is blank.
QString VideoWatchState::platformErrorMessage() const {
  const QString platform = platform_.value_or(VideoSourceRules::primaryPlatformForViewer(countryCode_));
  if (platform == VideoSourceRules::kYouTube)
    return QStringLiteral(
        "YouTube бұл видеоны ішкі player-де аша алмады. Төмендегі батырмамен YouTube-тың өзінде ашып көріңіз.");
  if (platform == VideoSourceRules::kTencent)
    return QStringLiteral(
        "Tencent арнасы қазір ішкі player-де ашылмады. Төмендегі батырмамен платформаның өзінде ашып көріңіз.");
  const QString error = errorText_.value_or(QString()).trimmed();
  if (!error.isEmpty()) return error;
  return QStringLiteral("Ішкі player аша алмады. Төмендегі батырмамен платформаның өзінде ашып көріңіз.");
}

// The item's own cover wins; a blank one falls back to the cover derived from the YouTube address,
// which may also be none.
std::optional<QString> VideoWatchState::effectiveThumbnailUrl() const {
  if (auto cover = trimmedOrNone(VideoSourceRules::normalizeAssetUrl(inputs_.thumbnailUrl))) return cover;
  return VideoSourceRules::deriveYouTubeThumbnailUrl(currentYoutubeUrl());
}

// Drops the badge that exactly equals the current platform's name; before a platform is set all
// badges remain.
QStringList VideoWatchState::shownBadges() const {
  QStringList out;
  for (const QString& badge : inputs_.badges)
    if (!platform_ || badge != *platform_) out << badge;
  return out;
}

}  // namespace maralen
