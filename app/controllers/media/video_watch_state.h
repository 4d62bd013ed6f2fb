#pragma once

#include "controllers/media/watch_inputs.h"
#include "controllers/media/watch_screen_state.h"
#include "platform/http_client.h"
#include "platform/video_playback.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class NetworkRegionService;
class UserService;

// The address a load takes: from which platform, and what to play or open.
struct ResolvedVideoSource {
  std::optional<QString> platform;
  std::optional<QString> preferredUrl;
  std::optional<QString> targetUrl;
  bool operator==(const ResolvedVideoSource&) const = default;
};

// What the state reaches outside; every member empty takes the
// application's own.
struct VideoWatchServices {
  std::function<QCoro::Task<std::optional<QString>>()> countryCode;
  std::function<QCoro::Task<std::optional<QString>>()> authToken;
  // HEAD preflights go straight to the address, not through the routing
  // client.
  std::shared_ptr<HttpClient> preflightClient;
  std::function<std::shared_ptr<VideoController>(const QUrl&, const VideoPlayerOptions&)> makePlayer;
  VideoPlayerOptions playerOptions;
  std::function<QString()> packageName;
};

// The video watch screen's state: which of the item's addresses plays for
// this viewer, the built-in player of a direct stream, the notice for a
// page only a browser shows, the debug list administrators read, opening
// the address outside and the delete. Each load has a generation: only the
// newest one installs its player; an older one's player is released as soon
// as it is made.
class VideoWatchState final : public WatchScreenState {
  Q_OBJECT
 public:
  using Services = VideoWatchServices;

  static const QString kNoLinkNotice;   // "Бұл арнаның сілтемесі әлі дайын емес."
  static const QString kBrowserNotice;  // "Бұл арнаны Windows браузерінде ашуға болады."
  static const QString kLaunchFailedText;
  static constexpr qint64 kPreflightTimeoutMs = 12'000;
  static constexpr int kDebugEventLimit = 6;

  explicit VideoWatchState(VideoWatchInputs inputs, Services services = {}, QObject* parent = nullptr);
  ~VideoWatchState() override;

  const VideoWatchInputs& inputs() const { return inputs_; }

  // The screen start: the referer, then the first load.
  void start();
  // A platform chip: a load of that platform alone.
  void selectPlatform(const QString& platform);
  bool canSelectPlatform(const QString& platform) const;

  QCoro::Task<void> loadPlatformSource(bool automatic, std::optional<QString> countryCode, QString platform);
  ResolvedVideoSource resolveSourceForPlayback(bool automatic, const std::optional<QString>& countryCode,
                                               const QString& platform) const;
  std::optional<QString> urlForPlatform(const QString& platform, bool allowFallback) const;
  std::optional<QString> currentYoutubeUrl() const;
  std::optional<QString> currentTencentUrl() const;
  std::optional<QString> currentFallbackUrl() const;
  QCoro::Task<HttpHeaders> directMediaHeaders(QString address);
  QCoro::Task<void> recordDirectMediaPreflight(QString address, HttpHeaders headers);
  QCoro::Task<std::optional<QString>> resolveYoutubeReferer();

  // Opens the active address in the system browser; http(s) only. A launch
  // that fails posts a short message.
  void openCurrentPlatformExternally();

  // The player controls, for an initialised player only.
  void togglePlayback();
  void seekBy(qint64 stepMs);
  void seekTo(qint64 positionMs);

  void recordDebug(const QString& text);

  // What the page shows.
  const std::optional<QString>& countryCode() const { return countryCode_; }
  const std::optional<QString>& platform() const { return platform_; }
  const std::optional<QString>& activeUrl() const { return activeUrl_; }
  const std::optional<QString>& platformNotice() const { return platformNotice_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const QStringList& debugEvents() const { return debugEvents_; }
  bool isLoading() const { return isLoading_; }
  bool isNativeReady() const { return isNativeReady_; }
  const std::shared_ptr<VideoController>& videoController() const { return videoController_; }
  const std::optional<QString>& youtubeReferer() const { return youtubeReferer_; }
  int loadGeneration() const { return loadGeneration_; }

  bool showsOpenButton() const;
  bool hasLinkedArticle() const;
  QString platformPolicyHint() const;
  QString platformErrorMessage() const;
  std::optional<QString> effectiveThumbnailUrl() const;
  QStringList shownBadges() const;
  QString linkedArticleTitle() const;

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> prepareSource(Lifetime alive);
  QCoro::Task<void> warmYoutubeClientIdentity(Lifetime alive);
  // Whether the load of `generation` may still write the state.
  bool owns(const Lifetime& alive, int generation) const;
  void releasePlayer(std::shared_ptr<VideoController> player);

  VideoWatchInputs inputs_;
  Services services_;
  std::unique_ptr<NetworkRegionService> regionService_;
  std::unique_ptr<UserService> userService_;

  std::shared_ptr<VideoController> videoController_;
  std::optional<QString> countryCode_;
  std::optional<QString> platform_;
  std::optional<QString> activeUrl_;
  std::optional<QString> platformNotice_;
  std::optional<QString> errorText_;
  QStringList debugEvents_;
  bool isLoading_ = true;
  bool isNativeReady_ = false;
  std::optional<QString> youtubeReferer_;
  int loadGeneration_ = 0;
  bool started_ = false;
};

}  // namespace maralen
