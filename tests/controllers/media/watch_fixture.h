#pragma once

#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "platform/url_launcher.h"
#include "platform/video_playback.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/memory_token_vault.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QImage>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// Records every address it is asked to open; answers as told.
class RecordingUrlLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    // Noted before the throw, so an attempt that fails still shows in the list.
    opened << url;
    if (throws) throw AppError(QStringLiteral("no browser for ") + url.toString());
    return answer;
  }
  QList<QUrl> opened;
  bool answer = true;
  bool throws = false;
};

// A video player whose opening the test completes or fails.
class ScriptedVideoPlayer final : public VideoController {
 public:
  explicit ScriptedVideoPlayer(QUrl address, VideoPlayerOptions given) : url(std::move(address)), options(given) {}
  QCoro::Task<void> initialize() override {
    ++initializeCalls;
    // Waits here until the test completes or fails `opened`. A failure leaves by this line, so
    // `initialized` stays false and no change is notified.
    co_await opened;
    initialized = true;
    value_.size = QSize(320, 180);
    notifyChanged();
  }
  void play() override {
    ++playCalls;
    value_.playing = true;
  }
  void pause() override { value_.playing = false; }
  QCoro::Task<void> dispose() override {
    ++disposeCalls;
    co_return;
  }
  bool isInitialized() const override { return initialized; }
  bool isPlaying() const override { return value_.playing; }
  double aspectRatio() const override { return 16.0 / 9.0; }
  QImage currentFrame() const override { return frame; }
  QCoro::Task<void> seek(qint64 ms) override {
    seeks << ms;
    value_.positionMs = ms;
    co_return;
  }
  VideoPlayerValue value() const override {
    VideoPlayerValue v = value_;
    // The stored value's own flag is not kept up to date; the copy takes it from the field that
    // isInitialized() reads, so the two agree.
    v.initialized = initialized;
    return v;
  }
  void setTimes(qint64 positionMs, qint64 durationMs) {
    value_.positionMs = positionMs;
    value_.durationMs = durationMs;
    notifyChanged();
  }

  QUrl url;
  VideoPlayerOptions options;
  Completion<void> opened;
  bool initialized = false;
  int initializeCalls = 0;
  int playCalls = 0;
  int disposeCalls = 0;
  QList<qint64> seeks;
  QImage frame;

 private:
  VideoPlayerValue value_;
};

// The fake service as the primary server; preferences and tokens in memory;
// time virtual.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSettings settings = ServerSettings::builtIn();
    settings.primaryBaseUrl = fake.baseUrl().toString();
    settings.regionalReadBaseUrl.clear();
    settings.regionalReadHttpBaseUrl.clear();
    settings.legacyDomain = QStringLiteral("legacy.maralen.test");
    settings.geoServiceUrls.clear();
    testing_hooks::installServerSettings(settings);
    StoreFactory::useStoreForTests(prefs);
    TokenStore::useInstanceForTests(tokens);
    UrlLauncher::install(launcher);
  }
  void TearDown() override {
    // A coroutine still suspended in initialize() would outlast the test. Failing it lets it end,
    // and the event turns below let its callers unwind while the fakes are alive.
    for (auto& player : players)
      if (!player->opened.isDone()) player->opened.fail(std::make_exception_ptr(AppError("the test ended")));
    letEventsRun(20);
  }

  // Makes scripted players and keeps them for the test to drive.
  std::function<std::shared_ptr<VideoController>(const QUrl&, const VideoPlayerOptions&)> scriptedPlayers() {
    // Captures the fixture, so the factory must not be called after the test object is gone.
    return [this](const QUrl& url, const VideoPlayerOptions& options) {
      players.push_back(std::make_shared<ScriptedVideoPlayer>(url, options));
      return players.back();
    };
  }

  // Declared first and so destroyed last: the members below go while time is still virtual.
  ScopedVirtualClock clock;
  FakeService fake;
  std::shared_ptr<MemoryStore> prefs = std::make_shared<MemoryStore>();
  std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
  std::shared_ptr<TokenStore> tokens = std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>());
  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
  std::vector<std::shared_ptr<ScriptedVideoPlayer>> players;
};

}  // namespace maralen::testing
