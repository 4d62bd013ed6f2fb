/*
 * Plays one course lesson and keeps its whole state. A set-up closes the old players, reads the
 * stored position and the play information, settles one media address, then opens a video or audio
 * player and seeks to the resume point. Whatever goes wrong on the way is an exception that ends
 * in failSetup, which sorts it into a refusal or an error with its texts. Afterwards the players'
 * callbacks feed position and length back here, and these drive the stored progress, the tracked
 * events and the move to the next audio lesson. Much of this runs in coroutines, so members are
 * touched after a wait only once the lifetime token has been tested.
 */
#include "controllers/courses/lesson_player_state.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "controllers/courses/lesson_video_controls.h"
#include "platform/orientation_policy.h"
#include "platform/qt_http_client.h"
#include "platform/test_config_file.h"
#include "services/course_enrollment_service.h"
#include "services/course_service.h"
#include "services/media_playback_headers.h"
#include "services/media_progress_service.h"
#include "services/media_stream_access_probe.h"
#include "services/network_region_service.h"
#include "services/offline_media_cache.h"
#include "services/recommendation_service.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/async.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QRegularExpression>

#include <cmath>

namespace maralen {
namespace {

const QString kNoAccessText = QStringLiteral("Бұл сабаққа рұқсат жоқ.");
// Without the full stop this is the default denial text when failSetup recognises a refusal by its
// wording. The text above goes out inside an exception, when the server refuses without giving a
// reason.
const QString kNoAccessShort = QStringLiteral("Бұл сабаққа рұқсат жоқ");
const QString kNoMediaText = QStringLiteral("Медиа файл табылмады. Сабақ баптауын тексеріңіз.");
const QString kUnsupportedType = QStringLiteral("Қолдау көрсетілмейтін медиа түрі: ");
const QString kBadUrlText = QStringLiteral("Медиа URL форматы дұрыс емес");
const QString kVideoTimeoutText = QStringLiteral(
    "Видео жүктеу уақыты асып кетті.\nСервер видео файлын беріп тұр, бірақ құрылғы player-і оны "
    "уақытында аша алмады.");
const QString kAudioTimeoutText = QStringLiteral("Аудио жүктеу уақыты асып кетті. Байланысты қайта тексеріңіз.");
const QString kSignInAgainText = QStringLiteral("Медианы ашу үшін жүйеге қайта кіріңіз.");
const QString kForbiddenMediaText = QStringLiteral("Бұл медиаға рұқсат жоқ. Курсқа тіркелу күйін тексеріңіз.");
const QString kRefusedLessonText = QStringLiteral("Бұл сабаққа рұқсат жоқ. Жүйеге кіруді немесе тіркелуді тексеріңіз.");
const QString kAudio404Text = QStringLiteral("Медиа файл табылмады (404). Файл жүктелгенін тексеріңіз.");
const QString kNextAudioPrefix = QStringLiteral("Келесі аудио: ");

bool isHttpAddress(const QString& url) {
  return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

// The name of a failure's kind, as the preflight status records it.
QString kindName(std::exception_ptr error) {
  // Rethrowing is the way to ask an exception_ptr for its type. The first clause that fits wins,
  // so a type that fits several gets its name from the order here.
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return QStringLiteral("TimeoutException");
  } catch (const HttpException& e) {
    return e.isTimeout() ? QStringLiteral("TimeoutException") : QStringLiteral("HttpException");
  } catch (const PlainException&) {
    return QStringLiteral("Exception");
  } catch (const FormatError&) {
    return QStringLiteral("FormatException");
  } catch (const AppError&) {
    return QStringLiteral("HttpException");
  } catch (...) {
    return QStringLiteral("Error");
  }
}

// A set-up step waits at most `ms` on the clock for `task`; past it the step
// fails with `message`. `keep` stays alive until the task itself has ended,
// since the task runs on inside the object it belongs to.
QCoro::Task<void> withLimit(QCoro::Task<void> task, qint64 ms, QString message, std::shared_ptr<void> keep) {
  // The task and the timer both hold this completion, and whichever settles it first decides
  // whether the wait at the end returns or throws.
  Completion<void> done(Resume::Inline);
  struct Runner {
    // A static function with parameters by value: they move into the coroutine's own frame. The
    // captures of a lambda coroutine would go with the lambda, while this one may run on long
    // after the limit has passed.
    static QCoro::Task<void> run(QCoro::Task<void> task, Completion<void> done, std::shared_ptr<void> keep) {
      try {
        co_await task;
        done.complete();
      } catch (...) {
        done.fail(std::current_exception());
      }
      // Reached after success and after failure, so the owner is let go only when its task has
      // really ended, even if the caller gave up earlier.
      keep.reset();
    }
  };
  // The returned task is dropped on purpose. A QCoro task starts at once and keeps running without
  // its handle, so the timer below already races against it.
  Runner::run(std::move(task), done, std::move(keep));
  SingleShotTimer limit;
  limit.start(ms, [done, message]() mutable { done.fail(std::make_exception_ptr(PlainException(message))); });
  co_await done;
}

// A scheme other than http(s) ("ftp:", "file:", "data:").
bool hasOtherScheme(const QString& address) {
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
  const QRegularExpressionMatch match = scheme.match(address);
  if (!match.hasMatch()) return false;
  const QString name = match.captured(1).toLower();
  return name != QLatin1String("http") && name != QLatin1String("https");
}

// The first address the play answer names directly, as the server wrote it.
QString directPlayCandidate(const Json& raw) {
  if (!raw.is_object()) return QString();
  // The order of the keys is the order of preference. A value that is missing, not a string or
  // blank does not end the search; the next key is tried.
  for (const char* key : {"playUrl", "playURL", "vodPlayUrl", "vodPlayURL", "url", "streamUrl"}) {
    const auto it = raw.find(key);
    if (it == raw.end() || !it->is_string()) continue;
    const QString candidate = QString::fromStdString(it->get_ref<const std::string&>()).trimmed();
    if (!candidate.isEmpty()) return candidate;
  }
  return QString();
}

// The audio player's network open, its own time limit in the user's words.
QCoro::Task<void> openStream(std::shared_ptr<PlaybackController> player, QUrl url, HttpHeaders headers) {
  // The arguments are held by value in this coroutine's frame, so player, address and headers last
  // as long as the open. Only the timeout is reworded; other failures keep their type, which
  // initializeAudioPlayer needs to tell a refusal from a missing file.
  try {
    co_await player->openUrl(url, headers);
  } catch (const TimeoutError&) {
    throw PlainException(kAudioTimeoutText);
  }
}

// Pauses the caller on the clock.
QCoro::Task<void> pause(qint64 ms) {
  co_await sleep(ms);
}

}  // namespace

// --- Construction ------------------------------------------------------------

LessonPlayerState::LessonPlayerState(LessonPlayerInput input, LessonPlayerEngine engine, QObject* parent)
    : ScreenState(parent), input_(std::move(input)), engine_(std::move(engine)) {
  // Factories the caller gave are kept and the gaps are filled with the real ones. This has to
  // happen before retry() below, because the set-up calls the factories without testing them and
  // an empty std::function throws.
  if (!engine_.makeVideo)
    engine_.makeVideo = [](const QUrl& url, const VideoPlayerOptions& options) {
      return VideoPlayback::backend().createVideoController(url, options);
    };
  if (!engine_.makeAudio)
    engine_.makeAudio = [](const MediaPlayerOptions& options) { return createMpvMediaPlayer(options); };
  if (!engine_.makePlainClient) engine_.makePlainClient = [] { return std::make_shared<QtHttpClient>(); };
  // End-to-end runs against the fake service give its certificate.
  if (engine_.caFile.isEmpty()) engine_.caFile = TestConfigFile::caCertificatePath();
  if (!engine_.makeRoutingClient)
    engine_.makeRoutingClient = []() -> std::shared_ptr<HttpClient> { return RoutingHttpClient::create(); };

  // The services must exist before the tasks at the end of the constructor start: those run at
  // once up to their first wait, and loadCurrentUser and detectCountry use their service without a
  // null test.
  userService_ = std::make_shared<UserService>();
  courseService_ = std::make_shared<CourseService>();
  enrollmentService_ = std::make_shared<CourseEnrollmentService>();
  networkRegionService_ = std::make_shared<NetworkRegionService>();
  offlineCache_ = std::make_shared<OfflineMediaCache>();

  // 1. The lesson's own type decides how it starts; a stream without
  // pictures may still turn it into audio.
  playAsVideo_ = input_.content.contentType.toLower() == QLatin1String("video");
  // 2. Going to the background saves where the lesson stands.
  lifecycleConnection_ = connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                 [this](AppLifecycleState state) { handleLifecycle(state); });
  // 4. The user, the country and the set-up run side by side.
  run(loadCurrentUser(lifetime()), QStringLiteral("lesson player: current user"));
  run(detectCountry(lifetime()), QStringLiteral("lesson player: country"));
  retry();
}

// Called here and not left to the base class: once this destructor has finished, a virtual call no
// longer reaches this class's onDispose, and the members it needs are gone.
LessonPlayerState::~LessonPlayerState() {
  dispose();
}

// Turns the raw playlist of a route into the player's input. `position` counts in the raw list,
// and entries that do not parse are dropped, so the index kept in the input can be smaller. The
// result is empty when the position is out of range or when the chosen entry itself does not
// parse.
std::optional<LessonPlayerInput> LessonPlayerState::fromRoute(const QString& courseId, const QString& courseTitle,
                                                              const QList<Json>& playlist, int position,
                                                              std::optional<QString> thumbnailUrl,
                                                              std::optional<Course> course) {
  if (position < 0 || position >= playlist.size()) return std::nullopt;
  LessonPlayerInput input;
  input.courseId = courseId;
  input.courseTitle = courseTitle;
  input.thumbnailUrl = std::move(thumbnailUrl);
  input.course = std::move(course);
  std::optional<CourseContent> chosen;
  for (int i = 0; i < playlist.size(); ++i) {
    try {
      CourseContent content = CourseContent::fromJson(playlist[i]);
      if (i == position) {
        chosen = content;
        // Taken before the append, so it is the place the entry is about to get. With position 3
        // and a broken entry 1, two entries are already kept and the index becomes 2.
        input.initialIndex = int(input.playlist.size());
      }
      input.playlist.append(std::move(content));
    } catch (const std::exception& error) {
      qWarning().noquote() << "lesson player: a playlist entry was left out:" << describeUrlsInText(error.what());
    }
  }
  if (!chosen) return std::nullopt;
  input.content = std::move(*chosen);
  return input;
}

// The order matters: a running set-up hides whatever result went before. failSetup sets exactly
// one of the refused and failed flags, so these two do not compete.
LessonPlayerState::Phase LessonPlayerState::phase() const {
  if (isLoading_) return Phase::Loading;
  if (accessDenied_) return Phase::Refused;
  if (hasError_) return Phase::Failed;
  return Phase::Ready;
}

// The controls are made last, after the seek to the resume point, so this turns true only when the
// picture can be shown at the right place. It turns false as soon as disposePlayers takes the
// members out.
bool LessonPlayerState::shouldUseVideoPlayer() const {
  return playAsVideo_ && videoController_ && videoController_->isInitialized() && videoControls_;
}

// The audio set-up looks the offline copy up under this key and cacheLessonAudioOffline stores it
// under the same one, so a change here orphans the copies already saved. Course "12" and lesson
// "7" give "lesson_audio_12_7".
QString LessonPlayerState::lessonOfflineEntryKey() const {
  return QStringLiteral("lesson_audio_") + input_.courseId + QStringLiteral("_") + input_.content.contentId;
}

void LessonPlayerState::emitChanged() {
  if (!isDisposed()) emit changed();
}

// Each line passes through describeUrlsInText, which cuts addresses down to scheme and host, so a
// query with a token in it does not reach the log. Log through here rather than with qDebug
// directly.
void LessonPlayerState::log(const QString& line) {
  qDebug().noquote() << "lesson player:" << describeUrlsInText(line);
}

// --- Start-up helpers --------------------------------------------------------

QCoro::Task<void> LessonPlayerState::loadCurrentUser(Lifetime alive) {
  // The local pointer keeps the service alive through the wait, even if the state and its own
  // pointer go meanwhile. The other coroutines here copy their services for the same reason.
  const std::shared_ptr<UserService> users = userService_;
  try {
    std::optional<UserModel> user = co_await users->getCurrentUser();
    // The token must be tested after each wait and before any member is used: the screen may have
    // closed in between, and `this` with it. The catch below tests it too, since log() is a
    // member.
    if (!alive) co_return;
    currentUser_ = std::move(user);
    emitChanged();
  } catch (const std::exception& error) {
    if (alive) log(QStringLiteral("the current user did not load: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> LessonPlayerState::reloadCurrentUser() {
  co_await loadCurrentUser(lifetime());
}

QCoro::Task<void> LessonPlayerState::detectCountry(Lifetime alive) {
  const std::shared_ptr<NetworkRegionService> region = networkRegionService_;
  try {
    co_await region->detectCountryCode();
  } catch (...) {
    // The headers simply go without a fresh country.
  }
  (void)alive;
}

// Started by failSetup after a refusal, since the access panel needs the status. A failure is only
// logged and leaves the status from an earlier call in place.
QCoro::Task<void> LessonPlayerState::loadEnrollmentStatus() {
  const Lifetime alive = lifetime();
  const std::shared_ptr<CourseEnrollmentService> enrollment = enrollmentService_;
  if (!enrollment) co_return;
  try {
    EnrollmentStatusResponse status = co_await enrollment->getEnrollmentStatus(input_.courseId);
    if (!alive) co_return;
    enrollmentStatus_ = std::move(status);
    emitChanged();
  } catch (const std::exception& error) {
    if (alive) log(QStringLiteral("Тіркелу күйін жүктеу қатесі: ") + QString::fromUtf8(error.what()));
  }
}

// --- Set-up ------------------------------------------------------------------

void LessonPlayerState::retry() {
  // Nobody waits for the set-up; its outcome shows through the phase and the changed signal. A
  // call while one is running has no effect, because initializePlayer drops it.
  run(initializePlayer(), QStringLiteral("lesson player: set-up"));
}

QCoro::Task<void> LessonPlayerState::initializePlayer() {
  if (initializing_ || isDisposed()) {
    log(QStringLiteral("a set-up is running; this call is dropped"));
    co_return;
  }
  // Two set-ups at once would close and replace each other's players, so this flag lets one
  // through. initializePlayerInternal turns a failed set-up into state instead of throwing, so the
  // flag is cleared after a failure as well and the next retry() gets in.
  initializing_ = true;
  const Lifetime alive = lifetime();
  co_await initializePlayerInternal(alive);
  if (alive) initializing_ = false;
}

QCoro::Task<void> LessonPlayerState::disposePlayers() {
  // Taken out first, so nothing plays on through a half-finished disposal.
  const std::shared_ptr<LessonVideoControls> controls = std::exchange(videoControls_, nullptr);
  const std::shared_ptr<VideoController> video = std::exchange(videoController_, nullptr);
  const std::shared_ptr<PlaybackController> audio = std::exchange(audioPlayer_, nullptr);
  // The subscriptions go before the first wait, so changes the old players report while closing no
  // longer reach onAudioState or onVideoChanged and are not stored as progress.
  audioSubscription_.reset();
  videoSubscription_.reset();
  // One by one, each failure caught, so one that fails leaves none running.
  try {
    if (controls) co_await controls->dispose();
  } catch (const std::exception& error) {
    log(QStringLiteral("the video controls did not close: ") + QString::fromUtf8(error.what()));
  }
  try {
    if (video) co_await video->dispose();
  } catch (const std::exception& error) {
    log(QStringLiteral("the video player did not close: ") + QString::fromUtf8(error.what()));
  }
  try {
    if (audio) co_await audio->dispose();
  } catch (const std::exception& error) {
    log(QStringLiteral("the audio player did not close: ") + QString::fromUtf8(error.what()));
  }
}

// The time is counted from the start of the set-up, not from the previous mark: "resume+40ms →
// playInfo+310ms" means the play information took 270 ms. The same label goes to trace_ as a
// numbered line, "#1 lesson set-up: playInfo" in this case, which failSetup puts in the error
// details.
void LessonPlayerState::mark(const QString& label) {
  const qint64 elapsed = Clock::current().nowMs() - setupStartedMs_;
  if (!initTimeline_.isEmpty()) initTimeline_ += QStringLiteral(" → ");
  initTimeline_ += label + QStringLiteral("+") + QString::number(elapsed) + QStringLiteral("ms");
  trace_.append(QStringLiteral("#%1 lesson set-up: %2").arg(trace_.size()).arg(label));
  log(QStringLiteral("set-up: ") + initTimeline_);
}

QCoro::Task<void> LessonPlayerState::initializePlayerInternal(Lifetime alive) {
  co_await disposePlayers();
  if (!alive) co_return;
  // Everything that belongs to a single run is reset before runSetup begins. The completion and
  // advance flags are among it, so a lesson set up again can report its completion and move on
  // once more, and the start time must be set before the first mark.
  isLoading_ = true;
  hasError_ = false;
  accessDenied_ = false;
  autoAdvanceTriggered_ = false;
  completionTracked_ = false;
  lastSavedPositionSeconds_.reset();
  lastProgressEventSeconds_.reset();
  resumeEntry_.reset();
  setupStartedMs_ = Clock::current().nowMs();
  initTimeline_.clear();
  trace_.clear();
  emitChanged();
  try {
    co_await runSetup(alive);
    if (!alive) co_return;
    isLoading_ = false;
    emitChanged();
  } catch (...) {
    // The exception is handed on as a pointer, so failSetup can rethrow it as often as it needs to
    // sort it by type.
    if (alive) failSetup(std::current_exception());
  }
}

QCoro::Task<void> LessonPlayerState::runSetup(Lifetime alive) {
  // Copies in the coroutine's frame: the arguments given to the services stay valid even if the
  // screen closes during one of the waits.
  const CourseContent content = input_.content;
  const QString courseId = input_.courseId;

  std::optional<MediaProgressEntry> entry;
  try {
    entry = co_await MediaProgressService::instance().loadEntry(courseId, content.contentId);
  } catch (const std::exception& error) {
    log(QStringLiteral("the stored progress did not load: ") + QString::fromUtf8(error.what()));
  }
  if (!alive) co_return;
  // A failed read leaves the entry empty. It costs the resume point only; the lesson then starts
  // from the beginning.
  resumeEntry_ = std::move(entry);
  mark(QStringLiteral("resume"));

  // The play information, in up to three tries; a 404 is final.
  std::optional<ContentPlayModel> playInfo;
  const std::shared_ptr<CourseService> courses = courseService_;
  for (int attempt = 1; attempt <= kPlayInfoAttempts; ++attempt) {
    // The flag carries the failure out of the catch block, because co_await is not allowed inside
    // a handler and the pause before the next try needs it. An answer that comes back empty
    // without an exception counts as final and ends the tries.
    bool failed = false;
    try {
      playInfo = co_await courses->getContentPlayInfo(courseId, content.contentId);
    } catch (const std::exception& error) {
      failed = true;
      if (alive) log(QStringLiteral("play information, try %1: %2").arg(attempt).arg(QString::fromUtf8(error.what())));
    }
    if (!alive) co_return;
    if (!failed) break;
    // The pause grows with the attempt: one unit after the first failure, two after the second,
    // none after the last. When all tries fail the set-up still goes on, with the addresses the
    // lesson record itself holds.
    if (attempt < kPlayInfoAttempts) {
      co_await pause(attempt * kPlayInfoPauseMs);
      if (!alive) co_return;
    }
  }
  mark(playInfo ? QStringLiteral("playInfo") : QStringLiteral("playInfo(fail)"));

  // Only the JSON value false refuses; the text "false" does not.
  if (playInfo && playInfo->raw.is_object()) {
    const auto hasAccess = playInfo->raw.find("hasAccess");
    if (hasAccess != playInfo->raw.end() && hasAccess->is_boolean() && !hasAccess->get<bool>()) {
      // A reason that is not a string is shown as its JSON text, so the number 12 becomes "12". A
      // missing, null or blank reason falls back to the general text.
      QString reason;
      const auto denial = playInfo->raw.find("accessDenialReason");
      if (denial != playInfo->raw.end() && !denial->is_null())
        reason = denial->is_string() ? QString::fromStdString(denial->get<std::string>())
                                     : QString::fromStdString(denial->dump());
      reason = reason.trimmed();
      throw LessonAccessDeniedException(reason.isEmpty() ? kNoAccessText : reason);
    }
  }
  mark(QStringLiteral("access"));

  // The play model puts any address it cannot use on the primary server;
  // the server's own text tells whether it named another scheme.
  if (playInfo && hasOtherScheme(directPlayCandidate(playInfo->raw))) throw PlainException(kBadUrlText);
  QString address;
  const auto trimmed = [](const std::optional<QString>& v) { return v ? v->trimmed() : QString(); };
  // The first address that is not blank wins: the play answer, the lesson's video address, its
  // content address, and last the stream path built from the media file's id.
  if (playInfo && !trimmed(playInfo->playUrl).isEmpty())
    address = trimmed(playInfo->playUrl);
  else if (!trimmed(content.videoUrl).isEmpty())
    address = trimmed(content.videoUrl);
  else if (!trimmed(content.contentUrl).isEmpty())
    address = trimmed(content.contentUrl);
  else if (content.mediaFileId)
    address = ApiConfig::primaryBaseUrl() + QStringLiteral("/api/MediaFile/") + *content.mediaFileId +
              QStringLiteral("/stream");
  if (address.isEmpty()) throw PlainException(kNoMediaText);
  // Another scheme would otherwise be taken for a path on the primary server.
  if (hasOtherScheme(address)) throw PlainException(kBadUrlText);
  // When the sanitizer returns nothing, the address stays as it was. The player set-ups then test
  // it again and refuse what is not a playable http(s) address.
  if (const std::optional<QString> clean = sanitizeNetworkUrl(address, ApiConfig::primaryBaseUrl(), true))
    address = *clean;
  // Only the shortened form is kept, for the error details. The preflight status starts over here,
  // so "not-run" in the details means that no video stream was checked for this address.
  resolvedMediaUrlSummary_ = describeMediaUrlForLog(address);
  videoPreflightStatus_ = QStringLiteral("not-run");
  mark(QStringLiteral("url"));

  const QString type = content.contentType.toLower();
  if (type == QLatin1String("audio")) {
    playAsVideo_ = false;
    emitChanged();
    co_await initializeAudioPlayer(address);
    if (!alive) co_return;
    mark(QStringLiteral("audioReady"));
  } else if (type == QLatin1String("video")) {
    // Set before the signal, so the view lays out the right kind of card while the player opens.
    // initializeVideoPlayer may still set it back to false for a stream without a picture, and the
    // mark reads "videoReady" in that case too.
    playAsVideo_ = true;
    emitChanged();
    co_await initializeVideoPlayer(address);
    if (!alive) co_return;
    mark(QStringLiteral("videoReady"));
  } else {
    throw PlainException(kUnsupportedType + content.contentType);
  }
}

// Ends a failed set-up. The details are built first, from the trace of this run; then exactly one
// of the refused and failed flags is set, loading ends and the card is unfolded so its message has
// room. The signal goes out once, after all fields agree.
void LessonPlayerState::failSetup(std::exception_ptr error) {
  const QString text = failureText(error);
  log(QStringLiteral("set-up failed: ") + text + QStringLiteral("\n") + trace_.join(u'\n'));
  errorDetails_ = buildErrorDetails(error, trace_.join(u'\n'));
  bool denied = false;
  QString denialMessage = kNoAccessShort;
  try {
    std::rethrow_exception(error);
  } catch (const LessonAccessDeniedException& refused) {
    denied = true;
    denialMessage = refused.message();
  } catch (...) {
    // Failures of other types are taken as refusals by their wording. They show the short standard
    // text, whereas a LessonAccessDeniedException brings its own message.
    denied = text.contains(QLatin1String("401")) || text.contains(QLatin1String("403")) ||
             text.contains(QLatin1String("-1013"));
  }
  accessDenialMessage_ = denialMessage;
  accessDenied_ = denied;
  hasError_ = !denied;
  errorMessage_ = mapErrorToMessage(error);
  isLoading_ = false;
  isPlayerMinimized_ = false;
  emitChanged();
  // Only the access panel needs the enrolment status, so it is asked for after a refusal and not
  // after other failures. It arrives later with a signal of its own.
  if (denied) run(loadEnrollmentStatus(), QStringLiteral("lesson player: enrolment status"));
}

// Opens the video in up to kVideoAttempts tries, each with a fresh player. If the last one fails,
// preflightVideoStream asks the server why. A stream that opens without a picture is closed and
// handed to initializeAudioPlayer.
QCoro::Task<void> LessonPlayerState::initializeVideoPlayer(QString url) {
  const Lifetime alive = lifetime();
  // Only the service's streams over http(s) reach the engine.
  if (!isHttpAddress(url) || !VideoPlayback::isPlayableAddress(QUrl(url))) throw PlainException(kBadUrlText);
  const std::shared_ptr<UserService> users = userService_;
  const std::optional<QString> token = co_await users->getAuthToken();
  if (!alive) co_return;
  // Named values only inside co_await: g++ 12 may destroy a temporary there
  // twice.
  const QUrl address(url);
  const QString agent = mediaUserAgent(QStringLiteral("Video Player"));
  const HttpHeaders headers = co_await buildMediaPlaybackHeaders(address, token, agent);
  if (!alive) co_return;

  std::shared_ptr<VideoController> video;
  for (int attempt = 1; attempt <= kVideoAttempts; ++attempt) {
    VideoPlayerOptions options;
    options.headers = headers;
    options.allowBackgroundPlayback = true;
    options.mixWithOthers = true;
    options.openTimeoutMs = kVideoInitTimeoutMs;
    options.caFile = engine_.caFile;
    options.audioOutput = engine_.audioOutput;
    video = engine_.makeVideo(address, options);
    // Stored before the open begins, so a disposal during the wait finds the player and closes it.
    // The local pointer keeps it alive for this coroutine.
    videoController_ = video;
    std::exception_ptr failure;
    try {
      // A factory that returns nothing is treated like a player that failed to open, so it takes
      // the same path through retry and preflight.
      if (!video) throw MediaPlayerError(QStringLiteral("no video player"));
      try {
        co_await video->initialize();
      } catch (const TimeoutError&) {
        throw PlainException(kVideoTimeoutText);
      }
    } catch (...) {
      // Kept for later, because closing the player below has to be awaited and co_await is not
      // allowed inside a handler.
      failure = std::current_exception();
    }
    if (!failure) break;
    if (video) {
      try {
        co_await video->dispose();
      } catch (...) {
        // A player that fails to close is gone all the same.
      }
    }
    // The lifetime comes first, since the member may be gone. The comparison leaves the member
    // alone if it no longer holds this attempt's player.
    if (alive && videoController_ == video) videoController_.reset();
    video.reset();
    if (attempt < kVideoAttempts && alive) {
      log(QStringLiteral("video attempt %1 failed, trying again: %2").arg(attempt).arg(failureText(failure)));
      continue;
    }
    if (alive) {
      log(QStringLiteral("video failed: ") + failureText(failure));
      // If the check throws, its error replaces the player's: a 403 from the server becomes a
      // refusal and opens the access panel. If it returns quietly, as after a 200 or a 405, the
      // player's own failure is thrown below.
      co_await preflightVideoStream(url, token);
    }
    std::rethrow_exception(failure);
  }
  if (!alive) co_return;

  const VideoPlayerValue value = video->value();
  // Needed before the position is restored: resolveResumePosition keeps the resume point away from
  // the end by this length.
  durationMs_ = value.durationMs;
  const QSize size = value.size;
  if (size.width() > 0 && size.height() > 0) {
    // The state follows first, so the view (through the controls) hears a
    // change after the state has taken it.
    const QPointer<LessonPlayerState> self(this);
    videoSubscription_ = video->subscribe([self] {
      if (self) self->onVideoChanged();
    });
    // The seek comes before the controls exist, and the view shows the video only once they do, so
    // the viewer does not see the first frame and then a jump.
    co_await restorePlaybackPositionForVideo();
    if (!alive) co_return;
    videoControls_ = std::make_shared<LessonVideoControls>(video);
    videoControls_->start();
    emitChanged();
    trackMediaOpen();
    co_return;
  }

  // A stream without pictures plays on the audio player.
  log(QStringLiteral("the video has no picture; playing it as audio"));
  {
    // Taken out before the first wait, so togglePlayPause, seekTo and setPlaybackSpeed cannot
    // reach a player that is closing.
    const std::shared_ptr<LessonVideoControls> controls = std::exchange(videoControls_, nullptr);
    const std::shared_ptr<VideoController> stale = std::exchange(videoController_, nullptr);
    try {
      if (stale) co_await stale->dispose();
      if (controls) co_await controls->dispose();
    } catch (...) {
      // Ending it is all that is asked of it.
    }
  }
  if (!alive) co_return;
  // Must come before the audio set-up: contentType() reads this flag, so the open event and the
  // stored progress are recorded as "audio", and handleAudioPlaybackCompleted does nothing while
  // it is true.
  playAsVideo_ = false;
  emitChanged();
  co_await initializeAudioPlayer(url);
}

// Asks for the stream's headers with HEAD to learn why the player could not open it. A quiet
// return means the server raised no objection; a throw carries a clearer reason than the player's.
// In both cases the status text is left for the error details.
QCoro::Task<void> LessonPlayerState::preflightVideoStream(QString url, std::optional<QString> token) {
  const Lifetime alive = lifetime();
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
    videoPreflightStatus_ = QStringLiteral("invalid-url");
    co_return;
  }
  std::exception_ptr failure;
  try {
    const QString agent = mediaUserAgent(QStringLiteral("Video Preflight"));
    const HttpHeaders headers = co_await buildMediaPlaybackHeaders(parsed, token, agent);
    const std::shared_ptr<HttpClient> client = engine_.makePlainClient();
    HttpRequest request(QStringLiteral("HEAD"), parsed);
    request.headers() = headers;
    request.setDeadlineMs(kPreflightTimeoutMs);
    HttpResponse response;
    // The client is closed on both ways out, and the bare throw passes the original exception on
    // to the handlers below.
    try {
      StreamedResponse streamed = co_await client->send(std::move(request));
      response = co_await readFully(std::move(streamed));
    } catch (...) {
      client->close();
      throw;
    }
    client->close();
    const auto header = [&](const char* name) {
      const std::optional<QString> v = response.headers.find(QString::fromLatin1(name));
      return v && !v->isEmpty() ? *v : QStringLiteral("unknown");
    };
    const int status = response.statusCode;
    const QString summary = QStringLiteral("status=%1, type=%2, length=%3")
                                .arg(status)
                                .arg(header("content-type"), header("content-length"));
    // Stored before the status is judged, so the error details show it even when the next lines
    // throw.
    if (alive) videoPreflightStatus_ = summary;
    // 401 and 403 become a refusal, 404 gets its own text, and other answers from 400 up fail with
    // their number. 405 passes, because it says the server does not take HEAD, not that the stream
    // is missing.
    if (status == 401 || status == 403) throw LessonAccessDeniedException(kRefusedLessonText);
    if (status == 404) throw PlainException(QStringLiteral("Видео файл табылмады HTTP 404"));
    if (status < 400 || status == 405) co_return;
    throw PlainException(QStringLiteral("Видео stream тексерісі өтпеді HTTP ") + QString::number(status));
  } catch (const LessonAccessDeniedException&) {
    // A refusal leaves with the plain status text. Other failures get a suffix below: a 404 reads
    // "status=404, ...; failed: Exception", and a request that ran out of time reads "not-run;
    // failed: TimeoutException".
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive) videoPreflightStatus_ += QStringLiteral("; failed: ") + kindName(failure);
  std::rethrow_exception(failure);
}

// Opens the lesson on the audio player, from the offline copy if there is one, else from the
// network. Both the audio lessons and the videos without a picture end up here. Listeners, the
// resume point and play follow in that order once either source is open.
QCoro::Task<void> LessonPlayerState::initializeAudioPlayer(QString url) {
  const Lifetime alive = lifetime();
  if (!isHttpAddress(url) || !VideoPlayback::isPlayableAddress(QUrl(url))) throw PlainException(kBadUrlText);
  MediaPlayerOptions options;
  options.takeAudioFocus = false;
  options.keepOpen = true;
  options.audioOutput = engine_.audioOutput;
  options.caFile = engine_.caFile;
  options.openTimeoutMs = kAudioNetworkTimeoutMs;
  const std::shared_ptr<PlaybackController> player(PlaybackController::create(engine_.makeAudio, options));
  // Stored at once, so a disposal during any of the waits below finds the player and closes it.
  audioPlayer_ = player;
  // Heard from the start, so the length the engine reports while it opens
  // is known when the open ends; the listeners themselves come after.
  audioSubscription_ = player->subscribe({});

  const std::shared_ptr<UserService> users = userService_;
  const std::optional<QString> token = co_await users->getAuthToken();
  if (!alive) co_return;
  log(token ? QStringLiteral("audio: with a token") : QStringLiteral("audio: without a token"));
  const QUrl address(url);
  const QString agent = mediaUserAgent(QStringLiteral("Audio Player"));
  const HttpHeaders headers = co_await buildMediaPlaybackHeaders(address, token, agent);
  if (!alive) co_return;

  bool offline = false;
  if (!input_.content.contentId.trimmed().isEmpty()) {
    const std::shared_ptr<OfflineMediaCache> cache = offlineCache_;
    try {
      const QString key = lessonOfflineEntryKey();
      // The player is passed twice: for the open itself and as the object withLimit keeps alive,
      // because an open that misses its limit goes on inside the player. A missed limit or a
      // broken copy leads to the network stream instead of failing the lesson.
      const OfflineMediaCache::LocalOpener opener = [player](QString path) {
        return withLimit(player->open(path), kAudioOfflineTimeoutMs,
                         QStringLiteral("the offline copy did not open in time"), player);
      };
      offline = co_await cache->openLocalMedia(key, opener);
    } catch (const std::exception& error) {
      offline = false;
      if (alive) log(QStringLiteral("the offline copy was not used: ") + QString::fromUtf8(error.what()));
    }
    if (!alive) co_return;
    if (offline) log(QStringLiteral("audio from the offline copy"));
  }

  if (!offline) {
    MediaStreamAccessProbe probe;
    std::exception_ptr failure;
    try {
      // The lambda is no coroutine itself. It copies its captures into openStream's parameters, so
      // they do not depend on how long the probe keeps the loader.
      const std::function<QCoro::Task<void>()> loader = [player, address, headers]() {
        return openStream(player, address, headers);
      };
      co_await probe.load<void>(address, headers, loader);
    } catch (...) {
      failure = std::current_exception();
    }
    // Reached after success and failure alike, since the exception was stored and not thrown on.
    probe.dispose();
    if (failure) {
      try {
        // Sorts the failure by type first and by its text last. A need to sign in and a forbidden
        // stream become refusals, which lead to the access panel instead of the error card.
        std::rethrow_exception(failure);
      } catch (const MediaStreamAccessDeniedException& denied) {
        if (denied.issue().kind == MediaAccessKind::signIn) throw LessonAccessDeniedException(kSignInAgainText);
        if (denied.issue().kind == MediaAccessKind::forbidden) throw LessonAccessDeniedException(kForbiddenMediaText);
        throw;
      } catch (const MediaStreamUnavailableException&) {
        // Passed on as it is, because mapErrorToMessage shows this type's own message.
        throw;
      } catch (const LessonAccessDeniedException&) {
        throw;
      } catch (...) {
        // The first match decides, so a text that holds both 404 and 403 counts as a missing file.
        // If nothing matches, the bare throw keeps the original type, which lets mapErrorToMessage
        // recognise a MediaPlayerError.
        const QString text = failureText(failure);
        if (text.contains(QLatin1String("404"))) throw PlainException(kAudio404Text);
        if (text.contains(QLatin1String("403")) || text.contains(QLatin1String("401")) ||
            text.contains(QLatin1String("-1013")))
          throw LessonAccessDeniedException(kRefusedLessonText);
        if (text.contains(QLatin1String("Invalid argument"))) throw PlainException(kBadUrlText);
        throw;
      }
    }
  }
  if (!alive) co_return;

  durationMs_ = qMax<qint64>(0, player->durationMs());
  // Kept for the end of playback, when onAudioState passes them to cacheLessonAudioOffline to
  // fetch the same stream again as a file.
  audioNetworkUrl_ = address;
  audioHeaders_ = headers;
  // The listeners hold a guarded pointer, so a callback that arrives after the state has gone
  // finds null and does nothing.
  const QPointer<LessonPlayerState> self(this);
  PlaybackController::Listener listener;
  listener.onState = [self](const MediaPlayerState& state) {
    if (self) self->onAudioState(state);
  };
  listener.onPosition = [self](qint64 ms) {
    if (self) self->onAudioPosition(ms);
  };
  listener.onDuration = [self](qint64 ms) {
    if (self) self->onAudioDuration(ms);
  };
  audioSubscription_ = player->subscribe(std::move(listener));
  co_await restorePlaybackPositionForAudio();
  if (!alive) co_return;
  // Not awaited: the set-up should end and the card appear without waiting for playback. Starting
  // after the seek keeps the opening seconds from sounding before the resume point.
  spawn(player->play(), QStringLiteral("lesson player: audio play"));
  emitChanged();
  trackMediaOpen();
}

// Downloads the finished lesson so that the next set-up can open it locally. It works without the
// user noticing: failures are swallowed and no state changes.
QCoro::Task<void> LessonPlayerState::cacheLessonAudioOffline(QString url, HttpHeaders headers) {
  // Without a lesson id the key would be shared by all such lessons of the course. The audio
  // set-up skips the offline copy under the same condition.
  if (input_.content.contentId.trimmed().isEmpty()) co_return;
  // Only locals past the first wait: the screen may have moved on to the
  // next lesson and gone.
  const QString key = lessonOfflineEntryKey();
  // An instance of its own, because offlineCache_ is closed in onDispose and the download may
  // still be running then.
  const auto cache = std::make_shared<OfflineMediaCache>();
  const std::shared_ptr<HttpClient> client = engine_.makeRoutingClient();
  try {
    if (co_await cache->hasMedia(key)) {
      if (client) client->close();
      co_return;
    }
    HttpRequest request(QStringLiteral("GET"), QUrl(url));
    request.headers() = headers;
    request.setDeadlineMs(kOfflineDownloadTimeoutMs);
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    // Only a complete success with content is stored. An error page saved under this key would be
    // offered to the player as the lesson's sound.
    if (response.statusCode >= 200 && response.statusCode <= 299 && !response.body.isEmpty())
      co_await cache->saveMedia(key, response.body);
  } catch (...) {
    // The next set-up streams again; nothing to tell.
  }
  if (client) client->close();
  cache->close();
}

// --- Failure texts -----------------------------------------------------------

QString LessonPlayerState::failureText(std::exception_ptr error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureTextForm(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Picks the text for the error card; the first rule that fits wins. The wording is searched before
// the MediaPlayerError type is considered, so a player error that mentions 404 is shown as a
// missing file and not as a connection problem. What no rule knows is shown as it is, with its
// addresses shortened.
QString LessonPlayerState::mapErrorToMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MediaStreamUnavailableException& missing) {
    return missing.message();
  } catch (...) {
  }
  const QString text = failureText(error);
  if (text.contains(QLatin1String("RANGE_UNSUPPORTED")))
    return QStringLiteral(
        "Видео сервері бөлшектеп жүктеуді (HTTP Range / 206) қолдамайды.\nСол себепті iOS плеері бұл видеоны аша "
        "алмайды. Сервердегі ағын нүктесінде Range қолдауын қосу қажет.");
  if (text.contains(QLatin1String("418")))
    return QStringLiteral("Видео қызметі уақытша қолжетімсіз\nКейін қайта көріңіз");
  if (text.contains(QLatin1String("404")))
    return QStringLiteral("Медиа файл табылмады\nФайл өшірілген немесе жылжыған болуы мүмкін");
  if (text.toLower().contains(QLatin1String("timeout")) || text.contains(QLatin1String("timed out")) ||
      text.contains(QLatin1String("-1001")))
    return QStringLiteral(
        "Видео серверден дұрыс келді, бірақ құрылғы player-і оны уақытында аша алмады.\nФайлды қайта өңдеу немесе "
        "қысқа форматқа ауыстыру қажет болуы мүмкін.");
  try {
    std::rethrow_exception(error);
  } catch (const MediaPlayerError&) {
    return QStringLiteral("Аудио ашылмады. Интернет байланысын тексеріп, қайта көріңіз.");
  } catch (...) {
  }
  return QStringLiteral("Медиа файл жүктелмеді: ") + describeUrlsInText(text);
}

// Builds the text the error card can copy or send. Addresses go in shortened, both those of the
// lesson record and those inside the failure's message. `trace` is the list of set-up marks from
// failSetup, so the last section shows how far the set-up came rather than call frames.
QString LessonPlayerState::buildErrorDetails(std::exception_ptr error, const QString& trace) const {
  const CourseContent& content = input_.content;
  QString out;
  const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
  line(QStringLiteral("=== Қате дерегі ==="));
  line(QString());
  line(QStringLiteral("Уақыты: ") + Clock::current().nowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
  line(QStringLiteral("Курс ID: ") + input_.courseId);
  line(QStringLiteral("Сабақ ID: ") + content.contentId);
  line(QStringLiteral("Сабақ атауы: ") + content.title);
  line(QStringLiteral("Сабақ түрі: ") + content.contentType);
  line(QString());
  line(QStringLiteral("=== Медиа URL дерегі ==="));
  line(QStringLiteral("VideoUrl: ") + describeMediaUrlForLog(content.videoUrl));
  line(QStringLiteral("ContentUrl: ") + describeMediaUrlForLog(content.contentUrl));
  line(QStringLiteral("MediaFileId: ") + content.mediaFileId.value_or(QStringLiteral("null")));
  line(QStringLiteral("ResolvedMediaUrl: ") + resolvedMediaUrlSummary_);
  line(QStringLiteral("VideoPreflight: ") + videoPreflightStatus_);
  line(QStringLiteral("InitTimeline: ") + (initTimeline_.isEmpty() ? QStringLiteral("not-started") : initTimeline_));
  line(QString());
  line(QStringLiteral("=== Қате хабары ==="));
  line(describeUrlsInText(failureText(error)));
  line(QString());
  line(QStringLiteral("=== Stack trace ==="));
  // Splitting an empty string gives one empty entry, not none, hence the separate case.
  const QStringList frames = trace.isEmpty() ? QStringList() : trace.split(u'\n');
  for (int i = 0; i < frames.size() && i < 20; ++i) line(describeUrlsInText(frames[i]));
  // With 25 lines the first 20 are printed and this note gives 25 as the total.
  if (frames.size() > 20) {
    line(QString());
    line(QStringLiteral("... (барлығы ") + QString::number(frames.size()) +
         QStringLiteral(" жол, алғашқы 20 жол көрсетілді)"));
  }
  return out;
}

QString LessonPlayerState::describeMediaUrlForLog(const std::optional<QString>& url) {
  const QString text = url ? url->trimmed() : QString();
  if (text.isEmpty()) return QStringLiteral("empty");
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
    // An IPv6 host keeps its brackets, so the description reads as an address.
    const QString host = parsed.host().contains(u':') ? u'[' + parsed.host() + u']' : parsed.host();
    return parsed.scheme() + QStringLiteral("://") + host + QStringLiteral("/...");
  }
  if (text.startsWith(u'/')) return QStringLiteral("internal-stream");
  return QStringLiteral("set");
}

// Shortens the addresses inside a running text in two passes: first those with a scheme, through
// describeMediaUrlForLog, then the queries and user names of addresses without one. The text
// around them is kept.
QString LessonPlayerState::describeUrlsInText(const QString& text) {
  static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
  QString out;
  qsizetype last = 0;
  for (auto it = address.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // Closing punctuation belongs to the sentence, not to the address.
    QString found = match.captured();
    while (!found.isEmpty() && !found.endsWith(QStringLiteral("/...")) &&
           QStringLiteral(".,;:!?)]").contains(found.back()))
      found.chop(1);
    out += text.mid(last, match.capturedStart() - last);
    out += describeMediaUrlForLog(found);
    last = match.capturedStart() + found.size();
  }
  out += text.mid(last);
  // Addresses without a scheme: a path keeps no query or fragment, a
  // "//host" no user.
  static const QRegularExpression pathQuery(QStringLiteral(R"((?<![A-Za-z0-9+.\-])(/[^\s"'<>?#]*)[?#][^\s"'<>]*)"));
  static const QRegularExpression userInfo(QStringLiteral(R"(//[^\s"'<>/@]*@)"));
  // "GET /a/b?x=1 failed" becomes "GET /a/b failed", and the next line turns "//user@host" into
  // "//host".
  out.replace(pathQuery, QStringLiteral("\\1"));
  out.replace(userInfo, QStringLiteral("//"));
  return out;
}

// --- Progress ----------------------------------------------------------------

int LessonPlayerState::roundedPercent(qint64 part, qint64 whole) {
  // An unknown length gives 0 rather than a division by zero. The result is rounded, not cut: 268
  // of 300 seconds is 89.3 and gives 89, 269 is 89.7 and gives 90, which already counts as
  // completed. A position past the end is held at 100.
  if (whole <= 0) return 0;
  const double percent = std::round(double(part) / double(whole) * 100.0);
  return int(qBound(0.0, percent, 100.0));
}

// The length the course record states, in seconds. It stands in while the player has not reported
// one; a missing or negative value gives 0, which callers read as unknown.
qint64 LessonPlayerState::lessonLengthSeconds() const {
  return qMax<qint64>(0, input_.content.duration.value_or(0));
}

// Follows the player in use, not the lesson's declared type, so a video without a picture is
// recorded as "audio".
QString LessonPlayerState::contentType() const {
  return playAsVideo_ ? QStringLiteral("video") : QStringLiteral("audio");
}

Json LessonPlayerState::eventMetadata() const {
  Json metadata = Json::object();
  metadata["courseId"] = toStd(input_.courseId);
  metadata["courseTitle"] = toStd(input_.courseTitle);
  metadata["contentTitle"] = toStd(input_.content.title);
  return metadata;
}

// Called on each position change and throttled separately for storing and for events. `force`
// skips both throttles, for moments when no later call may come. `isCompleted` marks the lesson as
// finished, stores it and sends no progress event.
void LessonPlayerState::syncPlaybackProgress(qint64 positionMs, bool force, bool isCompleted) {
  const qint64 p = positionMs / 1000;
  // The player's length counts first and the record's fills in when it is under a second. If both
  // are unknown there is no percentage, and nothing is stored.
  qint64 d = durationMs_ / 1000;
  if (d < 1) d = lessonLengthSeconds();
  if (p <= 0 || d <= 0) return;
  const int percent = roundedPercent(p, d);
  // One second into a 300-second lesson rounds to 0 percent and is dropped, even with `force`, so
  // merely opening a lesson does not overwrite an earlier position.
  if (percent == 0 && !isCompleted) return;
  // A write needs a move of more than 4 seconds in either direction: after 100 the next is at 105,
  // or at 95 after a jump back. From 90 percent on each call writes, so the end of the lesson is
  // not lost between two steps.
  const bool save = force || !lastSavedPositionSeconds_ || std::llabs(p - *lastSavedPositionSeconds_) > 4 ||
                    percent > 89 || isCompleted;
  if (save) {
    lastSavedPositionSeconds_ = p;
    spawn(MediaProgressService::instance().saveProgress(
              input_.courseId, input_.courseTitle, input_.content.contentId, input_.content.title, contentType(),
              input_.thumbnailUrl ? input_.thumbnailUrl : input_.content.thumbnailUrl, percent, p, d,
              isCompleted || percent > 89),
          QStringLiteral("lesson player: save progress"));
  }
  // From 90 percent the "complete" event of trackCompletionIfNeeded takes over.
  if (isCompleted || percent == 0 || percent >= 90) return;
  // The difference is signed, unlike the one above. After an event at 100 seconds and a jump back
  // to 20, the next one comes at 130, so a passage heard again is not reported again.
  if (!force && lastProgressEventSeconds_ && p - *lastProgressEventSeconds_ < 30) return;
  lastProgressEventSeconds_ = p;
  spawn(
      RecommendationService::instance().trackEvent(input_.content.contentId, contentType(), QStringLiteral("progress"),
                                                   eventMetadata(), QString::fromLatin1(kProgressSource), percent, p),
      QStringLiteral("lesson player: progress event"));
}

void LessonPlayerState::trackCompletionIfNeeded(qint64 positionMs) {
  if (completionTracked_) return;
  // Needs the length the player reports; the record's estimate is not used to declare a lesson
  // finished.
  if (durationMs_ <= 0) return;
  const int percent = roundedPercent(positionMs, durationMs_);
  if (percent <= 89) return;
  // Set before the calls below, so later position changes in the last tenth do not send the event
  // again. A new set-up clears it.
  completionTracked_ = true;
  syncPlaybackProgress(positionMs, true, true);
  spawn(RecommendationService::instance().trackEvent(input_.content.contentId, contentType(),
                                                     QStringLiteral("complete"), eventMetadata(),
                                                     QString::fromLatin1(kOpenSource), percent, positionMs / 1000),
        QStringLiteral("lesson player: complete event"));
}

void LessonPlayerState::trackMediaOpen() {
  spawn(RecommendationService::instance().trackEvent(input_.content.contentId, contentType(), QStringLiteral("open"),
                                                     eventMetadata(), QString::fromLatin1(kOpenSource)),
        QStringLiteral("lesson player: open event"));
}

// Decides where to continue, in seconds. There is no resume point for a finished lesson or one
// left within its first three seconds.
std::optional<qint64> LessonPlayerState::resolveResumePosition() const {
  if (!resumeEntry_ || resumeEntry_->isCompleted || resumeEntry_->positionSeconds < 3) return std::nullopt;
  qint64 d = durationMs_ / 1000;
  if (d <= 0) d = qBound<qint64>(0, lessonLengthSeconds(), kMaxLessonSeconds);
  qint64 position = resumeEntry_->positionSeconds;
  if (d > 0) {
    // Keeps at least five seconds before the end. Of 300 seconds, a stored 298 becomes 295; if the
    // media is only 7 seconds long, a stored 10 becomes 2, which is under three, and the lesson
    // starts from the beginning. With an unknown length the stored value is used as it is.
    position = qMin(position, qMax<qint64>(d - 5, 0));
    if (position < 3) return std::nullopt;
  }
  return position;
}

QCoro::Task<void> LessonPlayerState::restorePlaybackPositionForVideo() {
  const std::optional<qint64> resume = resolveResumePosition();
  const std::shared_ptr<VideoController> video = videoController_;
  if (!resume || !video) co_return;
  const Lifetime alive = lifetime();
  co_await video->seek(*resume * 1000);
  if (!alive) co_return;
  positionMs_ = *resume * 1000;
  // The restored position counts as already saved, so the first changes after it do not write the
  // same place again. The audio version does the same.
  lastSavedPositionSeconds_ = *resume;
}

QCoro::Task<void> LessonPlayerState::restorePlaybackPositionForAudio() {
  const std::optional<qint64> resume = resolveResumePosition();
  const std::shared_ptr<PlaybackController> audio = audioPlayer_;
  if (!resume || !audio) co_return;
  const Lifetime alive = lifetime();
  co_await audio->seek(*resume * 1000);
  if (!alive) co_return;
  positionMs_ = *resume * 1000;
  lastSavedPositionSeconds_ = *resume;
}

void LessonPlayerState::onVideoChanged() {
  if (isDisposed() || !videoController_) return;
  const VideoPlayerValue value = videoController_->value();
  trackCompletionIfNeeded(value.positionMs);
  syncPlaybackProgress(value.positionMs);
  // The position is compared in whole seconds, as the card shows it. A step from 12100 to 12900 ms
  // updates the fields without a signal, and 13000 ms sends one.
  const bool same =
      value.playing == isPlaying_ && value.positionMs / 1000 == positionMs_ / 1000 && value.durationMs == durationMs_;
  isPlaying_ = value.playing;
  positionMs_ = value.positionMs;
  durationMs_ = value.durationMs;
  if (!same) emitChanged();
}

void LessonPlayerState::onAudioState(const MediaPlayerState& state) {
  if (isDisposed()) return;
  isPlaying_ = state.playing;
  emitChanged();
  // The copy is started first: it takes its key from the members before its first wait, and the
  // advance may lead to this screen being closed. If the state is reported again, a copy already
  // stored is not downloaded anew and autoAdvanceTriggered_ stops a second advance.
  if (state.processing == MediaProcessingState::Completed) {
    run(cacheLessonAudioOffline(audioNetworkUrl_.toString(), audioHeaders_),
        QStringLiteral("lesson player: offline copy"));
    handleAudioPlaybackCompleted();
  }
}

void LessonPlayerState::onAudioPosition(qint64 positionMs) {
  if (isDisposed()) return;
  trackCompletionIfNeeded(positionMs);
  syncPlaybackProgress(positionMs);
  positionMs_ = positionMs;
  emitChanged();
}

void LessonPlayerState::onAudioDuration(qint64 durationMs) {
  // A length of zero or less is ignored, so one that is already known is not lost.
  if (isDisposed() || durationMs <= 0) return;
  durationMs_ = durationMs;
  emitChanged();
}

// Finds the next audio lesson after the current one and passes over other types: in audio, video,
// audio the first leads to the third. The given index is used when there is one; otherwise the
// lesson is looked up by id, and one that is not in the list has no successor.
std::optional<CourseContent> LessonPlayerState::resolveNextAudioContent() const {
  const QList<CourseContent>& playlist = input_.playlist;
  if (playlist.isEmpty()) return std::nullopt;
  int current = -1;
  if (input_.initialIndex) {
    current = *input_.initialIndex;
  } else {
    for (int i = 0; i < playlist.size(); ++i)
      if (playlist[i].contentId == input_.content.contentId) {
        current = i;
        break;
      }
    if (current < 0) return std::nullopt;
  }
  for (int i = qMax(0, current + 1); i < playlist.size(); ++i)
    if (playlist[i].contentType.trimmed().toLower() == QLatin1String("audio")) return playlist[i];
  return std::nullopt;
}

void LessonPlayerState::handleAudioPlaybackCompleted() {
  if (playAsVideo_ || autoAdvanceTriggered_ || isDisposed()) return;
  const std::optional<CourseContent> next = resolveNextAudioContent();
  if (!next) return;
  // Set before the signal, so a repeated end of playback cannot ask for the next lesson twice. A
  // new set-up clears it.
  autoAdvanceTriggered_ = true;
  LessonPlayerInput following;
  following.content = *next;
  following.courseTitle = input_.courseTitle;
  following.courseId = input_.courseId;
  following.playlist = input_.playlist;
  following.thumbnailUrl = input_.thumbnailUrl;
  following.course = input_.course;
  for (int i = 0; i < input_.playlist.size(); ++i)
    if (input_.playlist[i].contentId == next->contentId) {
      following.initialIndex = i;
      break;
    }
  postInfo(kNextAudioPrefix + next->title, kNextLessonNoticeMs);
  // Only the request goes out, with everything the next player needs: the same course and
  // playlist, and the index of the new lesson. Opening it is up to the receiver.
  emit advanceRequested(following);
}

void LessonPlayerState::handleLifecycle(AppLifecycleState state) {
  if (isDisposed()) return;
  if (state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused) {
    // Forced, because playback may not report again before the system ends the application, and a
    // move of under 4 seconds would otherwise go unsaved.
    syncPlaybackProgress(positionMs_, true);
  } else if (state == AppLifecycleState::Resumed) {
    log(QStringLiteral("the application is back"));
  }
}

void LessonPlayerState::onDispose() {
  // 1. The last known position is stored whatever comes next.
  syncPlaybackProgress(positionMs_, true);
  // 2. No more lifecycle notices.
  disconnect(lifecycleConnection_);
  // 4. The players end on their own, one by one, after the state has gone.
  struct Closing {
    // Static and by value, so the frame owns the players and nothing refers to the state that is
    // going away. Each is closed in its own try, so one failure does not leave the next one
    // running.
    static QCoro::Task<void> run(std::shared_ptr<LessonVideoControls> controls, std::shared_ptr<VideoController> video,
                                 std::shared_ptr<PlaybackController> audio) {
      try {
        if (controls) co_await controls->dispose();
      } catch (...) {
      }
      try {
        if (video) co_await video->dispose();
      } catch (...) {
      }
      try {
        if (audio) co_await audio->dispose();
      } catch (...) {
      }
    }
  };
  // Dropped before the players are closed, so their last reports do not come back to a state that
  // is being taken apart.
  audioSubscription_.reset();
  videoSubscription_.reset();
  spawn(Closing::run(std::exchange(videoControls_, nullptr), std::exchange(videoController_, nullptr),
                     std::exchange(audioPlayer_, nullptr)),
        QStringLiteral("lesson player: close players"));
  // 6. The screen's own services.
  if (courseService_) courseService_->dispose();
  if (enrollmentService_) enrollmentService_->dispose();
  if (offlineCache_) offlineCache_->close();
  if (userService_) userService_->dispose();
  // 7. Back to the upright screen the rest of the program expects.
  OrientationPolicy::preferPortraitUp();
}

// --- Card --------------------------------------------------------------------

void LessonPlayerState::setPlayerMinimized(bool minimized) {
  if (isPlayerMinimized_ == minimized) return;
  isPlayerMinimized_ = minimized;
  emitChanged();
}

// Of the two players one at most remains after a set-up, since the video one is taken out before
// audio replaces it. Testing audio first here, in togglePlayPause and in seekTo therefore just
// finds the one in use.
void LessonPlayerState::setPlaybackSpeed(double speed) {
  playbackSpeed_ = speed;
  if (audioPlayer_)
    audioPlayer_->setSpeed(speed);
  else if (videoController_)
    videoController_->setSpeed(speed);
  emitChanged();
}

void LessonPlayerState::togglePlayPause() {
  if (audioPlayer_) {
    // isPlaying_ is not changed here. The player's own report sets it, so the button follows what
    // really happens, even when a command fails.
    spawn(isPlaying_ ? audioPlayer_->pause() : audioPlayer_->play(), QStringLiteral("lesson player: play/pause"));
  } else if (videoController_) {
    if (isPlaying_)
      videoController_->pause();
    else
      videoController_->play();
  }
}

void LessonPlayerState::seekTo(qint64 positionMs) {
  // Only the lower end is limited here; jumpForward and the slider keep to the upper end
  // themselves. positionMs_ changes when the player reports the new place.
  positionMs = qMax<qint64>(0, positionMs);
  if (audioPlayer_)
    spawn(audioPlayer_->seek(positionMs), QStringLiteral("lesson player: seek"));
  else if (videoController_)
    spawn(videoController_->seek(positionMs), QStringLiteral("lesson player: seek"));
}

void LessonPlayerState::jumpBack() {
  seekTo(qMax<qint64>(0, positionMs_ - kJumpMs));
}

void LessonPlayerState::jumpForward() {
  const qint64 target = positionMs_ + kJumpMs;
  seekTo(target > durationMs_ ? durationMs_ : target);
}

int LessonPlayerState::sliderMax() const {
  const qint64 seconds = durationMs_ / 1000;
  // At least 1, so the slider has a range while the length is unknown. 250500 ms gives 250.
  return seconds >= 1 ? int(qMin<qint64>(seconds, std::numeric_limits<int>::max())) : 1;
}

int LessonPlayerState::sliderValue() const {
  // Held within the slider's range, since a reported position can run past the length: 251200 ms
  // against a maximum of 250 gives 250.
  return int(qBound<qint64>(0, positionMs_ / 1000, qint64(sliderMax())));
}

// Without a video player the card is 16:9. With one that is not ready or has no size it is square,
// and afterwards it follows the picture: 1080 by 1920 gives 0.5625.
double LessonPlayerState::currentAspectRatio() const {
  constexpr double kWide = 16.0 / 9.0;
  if (!videoController_) return kWide;
  double ratio = 1.0;
  const VideoPlayerValue value = videoController_->value();
  if (videoController_->isInitialized() && value.size.width() != 0 && value.size.height() != 0) {
    const double quotient = double(value.size.width()) / double(value.size.height());
    if (quotient > 0) ratio = quotient;
  }
  return std::isfinite(ratio) && ratio > 0 ? ratio : kWide;
}

// Hours appear only when there are some, and without a leading zero: 3725000 ms gives "1:02:05"
// and 65000 ms gives "01:05". Parts of a second are cut off, and a negative value gives "00:00".
QString LessonPlayerState::formatDuration(qint64 ms) {
  const qint64 total = qMax<qint64>(0, ms / 1000);
  const qint64 hours = total / 3600;
  const qint64 minutes = total / 60 % 60;
  const qint64 seconds = total % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours > 0) return QString::number(hours) + u':' + two(minutes) + u':' + two(seconds);
  return two(minutes) + u':' + two(seconds);
}

}  // namespace maralen
