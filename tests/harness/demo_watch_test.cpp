// The demo's uploads in the watch screens' logic, against the demo service
// with a real libmpv: the video with its own stream plays inside with its
// preflight, the YouTube-only one offers its page outside, and the audio
// plays from the network.
#include "controllers/media/audio_watch_state.h"
#include "controllers/media/video_watch_state.h"
#include "controllers/media/watch_inputs.h"
#include "platform/mpv_library.h"
#include "platform/mpv_media_player.h"
#include "services/client_chain_fixture.h"
#include "services/media_book_summary_service.h"
#include "support/fake_service_demo.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Serves the demo folder through the fixture's fake service: a request that no route of its own
// covers goes to `answers`, which is built over tests/data/demo. The test can then take an item
// from that folder and have its media requests answered from the same data.
class DemoWatchTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
    answers = std::make_unique<DemoAnswers>(QStringList{data});
    // The callback reads `answers` through `this` at the time of each request, so the object has
    // to be in place before the first request and stay there as long as the service may call it.
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }

  // Builds the item from its JSON file directly, without a request. The function returns a value,
  // so it can use EXPECT but not ASSERT: a missing file is reported with the id, and parsing the
  // empty text then throws.
  UploadedMediaItem upload(const QString& id) {
    QFile file(QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath("tests/data/demo/api/media/" + id + ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
    return UploadedMediaItem::fromServerJson(Json::parse(file.readAll().toStdString()));
  }

  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(DemoWatchTest, TheDemoUploadsPlayOrOfferTheirPage) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  MpvMediaPlayerBackend backend;
  VideoWatchServices services;
  services.countryCode = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KZ"); };
  services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  // The backend is captured by reference and stands outside the blocks below, so it outlives each
  // state that creates a player through it.
  services.makePlayer = [&backend](const QUrl& url, const VideoPlayerOptions& options) {
    return backend.createVideoController(url, options);
  };
  // The player makes its own TLS connections and needs the test CA for them. The null output lets
  // mpv run on a machine without a sound device.
  services.playerOptions.caFile = FakeService::caCertificatePath();
  services.playerOptions.audioOutput = QStringLiteral("null");
  {
    const UploadedMediaItem item = upload("demo-upload-video-kan-men-ter");
    ASSERT_TRUE(item.articleId);
    VideoWatchState state(VideoWatchInputs::fromUpload(item, "Видео кітапбаян", {}, true, false, {}), services);
    EXPECT_TRUE(state.hasLinkedArticle());
    state.start();
    // Loading can end while work is still queued, so both are awaited before the results are read.
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading() && state.pendingWork() == 0; }, "the demo video"));
    ASSERT_FALSE(state.errorText()) << state.errorText()->toStdString();
    EXPECT_TRUE(state.isNativeReady());
    EXPECT_EQ(state.platform(), QStringLiteral("direct"));
    ASSERT_TRUE(state.debugEvents().first().contains(QLatin1String("native preflight status=200")))
        << state.debugEvents().join(u'|').toStdString();
    // Being ready does not mean that a picture has been decoded, so the first frame gets a wait of
    // its own.
    ASSERT_TRUE(waitUntil([&] { return !state.videoController()->currentFrame().isNull(); }, "a picture"));
    state.dispose();
  }
  {
    const UploadedMediaItem item = upload("demo-upload-video-abai-youtube");
    VideoWatchState state(VideoWatchInputs::fromUpload(item, "Видео кітапбаян", {}, false, false, {}), services);
    state.start();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(state.platformNotice(), VideoWatchState::kBrowserNotice);
    EXPECT_TRUE(state.showsOpenButton());
    // A page that opens outside must leave no player behind, hence the null controller.
    EXPECT_FALSE(state.videoController());
  }
  {
    const UploadedMediaItem item = upload("demo-upload-audio-kyz-zhibek");
    AudioWatchServices audio;
    audio.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    audio.playerOptions.caFile = FakeService::caCertificatePath();
    audio.playerOptions.audioOutput = QStringLiteral("null");
    AudioWatchState state(AudioWatchInputs::fromUpload(item, "Аудио кітапбаян", {}, false, {}), audio);
    state.start();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, "the demo audio"));
    ASSERT_FALSE(state.errorText()) << state.errorText()->toStdString();
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying() || state.durationMs() > 0; }, "the audio playing"));
    EXPECT_GT(state.durationMs(), 0);
  }
}

}  // namespace
}  // namespace maralen::testing
