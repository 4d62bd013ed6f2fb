#pragma once

#include "controllers/media/watch_inputs.h"
#include "controllers/media/watch_screen_state.h"
#include "platform/http_client.h"
#include "platform/lifecycle_source.h"
#include "platform/media_player.h"
#include "platform/playback_controller.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class OfflineMediaCache;
class UserService;

struct AudioWatchServices {
  std::function<QCoro::Task<std::optional<QString>>()> authToken;
  MediaPlayerFactory playerFactory;
  MediaPlayerOptions playerOptions;
  std::shared_ptr<OfflineMediaCache> cache;
  // The probe's and the offline copy's clients; their own chains when
  // empty.
  std::shared_ptr<HttpClient> probeClient;
  std::function<std::shared_ptr<HttpClient>()> downloadClient;
  LifecycleSource* lifecycle = nullptr;
};

// The audio watch screen's state: the audio from its offline copy when one
// exists, else from the network with the stream access probe; resume at
// the stored position; progress saves throttled while playing and forced
// on a seek and when the application is hidden; an offline copy kept once
// the audio has played to its end; and the delete.
class AudioWatchState final : public WatchScreenState {
  Q_OBJECT
 public:
  using Services = AudioWatchServices;

  static const QString kProgressCourseId;     // "uploaded-audio"
  static const QString kProgressCourseTitle;  // "Maralen Audio"
  static const QString kCacheKeyPrefix;       // "audio_watch_"
  static constexpr qint64 kDownloadTryMs = 6'000;
  static constexpr qint64 kDownloadTimeoutMs = 45'000;

  explicit AudioWatchState(AudioWatchInputs inputs, Services services = {}, QObject* parent = nullptr);
  ~AudioWatchState() override;

  const AudioWatchInputs& inputs() const { return inputs_; }
  // Made when the state starts; null before.
  AudioPlayer* player() const { return player_.get(); }

  // The screen start: the lifecycle observer and the set-up.
  void start();
  QCoro::Task<void> prepareAudio();
  // `force` skips the throttle.
  void persistProgress(qint64 positionMs, bool force = false);
  QCoro::Task<void> cacheAudioOffline(QString address, HttpHeaders headers);
  void togglePlayback();
  // `fraction` of the duration, 0 to 1.
  void seek(double fraction);

  // Whole seconds kept within a year: "4:05" under an hour, "1:02:05" from
  // one on.
  static QString formatDuration(qint64 seconds);

  qint64 positionMs() const { return positionMs_; }
  qint64 durationMs() const { return durationMs_; }
  bool isLoading() const { return isLoading_; }
  bool isPlaying() const { return isPlaying_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const std::optional<qint64>& lastSavedPositionSeconds() const { return lastSavedPositionSeconds_; }
  // Whether the audio was set from the offline copy.
  bool playsLocalCopy() const { return playsLocalCopy_; }
  // The seek bar's value, 0 to 1.
  double progressFraction() const;
  QString cacheKey() const;

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> prepare(Lifetime alive);
  void listen();
  void onLifecycle(AppLifecycleState state);

  AudioWatchInputs inputs_;
  Services services_;
  std::unique_ptr<UserService> userService_;
  std::unique_ptr<AudioPlayer> player_;
  PlaybackController::Subscription listeners_;
  QString address_;
  HttpHeaders headers_;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool isLoading_ = true;
  bool isPlaying_ = false;
  bool playsLocalCopy_ = false;
  bool started_ = false;
  std::optional<QString> errorText_;
  std::optional<qint64> lastSavedPositionSeconds_;
};

}  // namespace maralen
