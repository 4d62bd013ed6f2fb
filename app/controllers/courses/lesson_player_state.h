#pragma once

#include "controllers/screen_state.h"
#include "models/course_enrollment_model.h"
#include "models/course_model.h"
#include "models/media_progress_entry.h"
#include "models/user_model.h"
#include "platform/http_client.h"
#include "platform/lifecycle_source.h"
#include "platform/media_player.h"
#include "platform/playback_controller.h"
#include "platform/video_playback.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class CourseEnrollmentService;
class CourseService;
class LessonVideoControls;
class NetworkRegionService;
class OfflineMediaCache;
class UserService;

// The server or the stream refused the lesson; the message is shown as it
// stands.
class LessonAccessDeniedException : public AppError {
 public:
  using AppError::AppError;
};

// What one lesson player plays: a lesson of a course, with the course's
// playable lessons around it.
struct LessonPlayerInput {
  CourseContent content;
  QString courseTitle;
  QString courseId;
  QList<CourseContent> playlist;
  std::optional<int> initialIndex;
  std::optional<QString> thumbnailUrl;
  std::optional<Course> course;
};

// How the players are made. The application uses the platform's engine;
// tests give the engine null outputs and their own certificates.
struct LessonPlayerEngine {
  // The video player for an address; by default the application's backend.
  std::function<std::shared_ptr<VideoController>(const QUrl&, const VideoPlayerOptions&)> makeVideo;
  // The audio player; by default libmpv.
  MediaPlayerFactory makeAudio;
  // The plain client of the video preflight (not the routing chain); by
  // default a platform client.
  std::function<std::shared_ptr<HttpClient>()> makePlainClient;
  // The routing chain of the offline copy's download; by default a
  // routing client of its own.
  std::function<std::shared_ptr<HttpClient>()> makeRoutingClient;
  QString caFile;
  QString audioOutput;
};

// The lesson player's state: it chooses the lesson's media, starts the
// video or the audio player with their fallbacks, keeps the offline copy of
// lesson audio, stores progress, reports the open, the progress and the
// completion, resumes where the lesson was left, and moves on to the next
// audio lesson. It owns its players and services and ends them when
// disposed. All of it runs on the UI thread.
class LessonPlayerState final : public ScreenState {
  Q_OBJECT
 public:
  enum class Phase { Loading, Ready, Failed, Refused };

  static constexpr int kPlayInfoAttempts = 3;
  static constexpr qint64 kPlayInfoPauseMs = 300;
  static constexpr int kVideoAttempts = 2;
  static constexpr qint64 kVideoInitTimeoutMs = 60'000;
  static constexpr qint64 kPreflightTimeoutMs = 15'000;
  static constexpr qint64 kAudioOfflineTimeoutMs = 10'000;
  static constexpr qint64 kAudioNetworkTimeoutMs = 15'000;
  static constexpr qint64 kOfflineDownloadTimeoutMs = 45'000;
  static constexpr qint64 kNextLessonNoticeMs = 2'000;
  static constexpr qint64 kMaxLessonSeconds = 31'536'000;
  static constexpr qint64 kJumpMs = 15'000;

  // Starts at once: the user, the country and the first set-up.
  explicit LessonPlayerState(LessonPlayerInput input, LessonPlayerEngine engine = {}, QObject* parent = nullptr);
  ~LessonPlayerState() override;

  // The input of a route: the playlist's contents read one by one (those
  // that do not read are left out), the lesson at `position`. None when
  // there is no such lesson.
  static std::optional<LessonPlayerInput> fromRoute(const QString& courseId, const QString& courseTitle,
                                                    const QList<Json>& playlist, int position,
                                                    std::optional<QString> thumbnailUrl, std::optional<Course> course);

  const LessonPlayerInput& input() const { return input_; }
  Phase phase() const;

  // --- Set-up ---------------------------------------------------------------
  // One set-up at a time; a call during a running one is dropped. The
  // panels' retry.
  QCoro::Task<void> initializePlayer();
  void retry();
  bool isInitializing() const { return initializing_; }
  bool isLoading() const { return isLoading_; }
  bool hasError() const { return hasError_; }
  bool accessDenied() const { return accessDenied_; }
  const QString& errorMessage() const { return errorMessage_; }
  const QString& errorDetails() const { return errorDetails_; }
  const QString& accessDenialMessage() const { return accessDenialMessage_; }
  const QString& resolvedMediaUrlSummary() const { return resolvedMediaUrlSummary_; }
  const QString& videoPreflightStatus() const { return videoPreflightStatus_; }
  const QString& initTimeline() const { return initTimeline_; }
  bool playAsVideo() const { return playAsVideo_; }
  const std::optional<UserModel>& currentUser() const { return currentUser_; }
  const std::optional<EnrollmentStatusResponse>& enrollmentStatus() const { return enrollmentStatus_; }

  // The players of the current set-up, when there are.
  VideoController* videoController() const { return videoController_.get(); }
  const std::shared_ptr<LessonVideoControls>& videoControls() const { return videoControls_; }
  PlaybackController* audioPlayer() const { return audioPlayer_.get(); }
  // The lesson plays as video: a ready video player with its controls.
  bool shouldUseVideoPlayer() const;

  // The parts of a set-up, for the set-up and for tests.
  QCoro::Task<void> initializeVideoPlayer(QString url);
  QCoro::Task<void> preflightVideoStream(QString url, std::optional<QString> token);
  QCoro::Task<void> initializeAudioPlayer(QString url);
  QCoro::Task<void> cacheLessonAudioOffline(QString url, HttpHeaders headers);
  QCoro::Task<void> loadEnrollmentStatus();
  // Asks the server for the signed-in user again (after a sign-in).
  QCoro::Task<void> reloadCurrentUser();
  // The screen's enrolment client, shared with the page around the card.
  const std::shared_ptr<CourseEnrollmentService>& enrollmentService() const { return enrollmentService_; }
  QString lessonOfflineEntryKey() const;

  // The user text of a set-up failure.
  static QString mapErrorToMessage(std::exception_ptr error);
  // The diagnostic text of a failure, with `trace` (one frame a line).
  QString buildErrorDetails(std::exception_ptr error, const QString& trace) const;
  // The kind and host of an address, never its path, query or user.
  static QString describeMediaUrlForLog(const std::optional<QString>& url);
  // Every address in `text` in its described form.
  static QString describeUrlsInText(const QString& text);
  // A failure's text form ("Exception: " and the message for a plain one).
  static QString failureText(std::exception_ptr error);

  // --- Progress -------------------------------------------------------------
  qint64 positionMs() const { return positionMs_; }
  qint64 durationMs() const { return durationMs_; }
  bool isPlaying() const { return isPlaying_; }
  const std::optional<MediaProgressEntry>& resumeEntry() const { return resumeEntry_; }
  std::optional<qint64> lastSavedPositionSeconds() const { return lastSavedPositionSeconds_; }
  std::optional<qint64> lastProgressEventSeconds() const { return lastProgressEventSeconds_; }
  bool completionTracked() const { return completionTracked_; }
  bool autoAdvanceTriggered() const { return autoAdvanceTriggered_; }

  void syncPlaybackProgress(qint64 positionMs, bool force = false, bool isCompleted = false);
  void trackCompletionIfNeeded(qint64 positionMs);
  void trackMediaOpen();
  std::optional<qint64> resolveResumePosition() const;
  void handleAudioPlaybackCompleted();
  std::optional<CourseContent> resolveNextAudioContent() const;
  void handleLifecycle(AppLifecycleState state);
  // Percent of `part` in `whole`, halves away from zero, within 0..100.
  static int roundedPercent(qint64 part, qint64 whole);

  // --- Card -----------------------------------------------------------------
  bool isPlayerMinimized() const { return isPlayerMinimized_; }
  void setPlayerMinimized(bool minimized);
  double playbackSpeed() const { return playbackSpeed_; }
  void setPlaybackSpeed(double speed);
  void togglePlayPause();
  // Seeks the active player (the audio player, else the video player).
  void seekTo(qint64 positionMs);
  void jumpBack();
  void jumpForward();
  // The slider: 0..max whole seconds (max at least 1), the value within.
  int sliderMax() const;
  int sliderValue() const;
  double currentAspectRatio() const;
  static QString formatDuration(qint64 ms);

  // The tracker's sources.
  static constexpr const char* kOpenSource = "lesson_player";
  static constexpr const char* kProgressSource = "lesson_player_progress";

 signals:
  // Any field the view shows changed.
  void changed();
  // The view replaces the screen with a player on this lesson.
  void advanceRequested(const maralen::LessonPlayerInput& next);

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> initializePlayerInternal(Lifetime alive);
  QCoro::Task<void> runSetup(Lifetime alive);
  void failSetup(std::exception_ptr error);
  QCoro::Task<void> disposePlayers();
  void mark(const QString& label);
  static void log(const QString& line);
  QCoro::Task<void> loadCurrentUser(Lifetime alive);
  QCoro::Task<void> detectCountry(Lifetime alive);
  QCoro::Task<void> restorePlaybackPositionForVideo();
  QCoro::Task<void> restorePlaybackPositionForAudio();
  void onVideoChanged();
  void onAudioState(const MediaPlayerState& state);
  void onAudioPosition(qint64 positionMs);
  void onAudioDuration(qint64 durationMs);
  qint64 lessonLengthSeconds() const;
  QString contentType() const;
  Json eventMetadata() const;
  void emitChanged();

  LessonPlayerInput input_;
  LessonPlayerEngine engine_;

  std::shared_ptr<UserService> userService_;
  // Shared with the work in flight, which may outlive the state.
  std::shared_ptr<CourseService> courseService_;
  std::shared_ptr<CourseEnrollmentService> enrollmentService_;
  std::shared_ptr<NetworkRegionService> networkRegionService_;
  std::shared_ptr<OfflineMediaCache> offlineCache_;

  std::shared_ptr<VideoController> videoController_;
  VideoController::Subscription videoSubscription_;
  std::shared_ptr<LessonVideoControls> videoControls_;
  std::shared_ptr<PlaybackController> audioPlayer_;
  PlaybackController::Subscription audioSubscription_;
  QUrl audioNetworkUrl_;
  HttpHeaders audioHeaders_;

  bool playAsVideo_ = false;
  bool isLoading_ = true;
  bool hasError_ = false;
  bool accessDenied_ = false;
  QString errorMessage_;
  QString errorDetails_;
  QString accessDenialMessage_;
  QString resolvedMediaUrlSummary_ = QStringLiteral("empty");
  QString videoPreflightStatus_ = QStringLiteral("not-run");
  QString initTimeline_;
  QStringList trace_;
  qint64 setupStartedMs_ = 0;
  bool initializing_ = false;
  std::optional<UserModel> currentUser_;
  std::optional<EnrollmentStatusResponse> enrollmentStatus_;

  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool isPlaying_ = false;
  std::optional<MediaProgressEntry> resumeEntry_;
  std::optional<qint64> lastSavedPositionSeconds_;
  std::optional<qint64> lastProgressEventSeconds_;
  bool completionTracked_ = false;
  bool autoAdvanceTriggered_ = false;

  bool isPlayerMinimized_ = false;
  double playbackSpeed_ = 1.0;

  QMetaObject::Connection lifecycleConnection_;
};

}  // namespace maralen

Q_DECLARE_METATYPE(maralen::LessonPlayerInput)
