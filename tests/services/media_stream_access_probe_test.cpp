// The stream access probe against the fake service: a failed load is
// diagnosed by one ranged request whose status alone decides, within 8 s
// on the virtual clock; a load that works asks nothing.
#include "services/media_stream_access_probe.h"

#include "client_chain_fixture.h"
#include "support/fake_media.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

const QString kPlayerFailure = QStringLiteral("the file could not be played: loading failed");

// Tests here share one stream address, one set of headers and a loader that fails in the way a
// player would, so a test differs only in the route it sets up and in whether the probe is still
// live.
class MediaStreamAccessProbeTest : public ClientChainTest {
 protected:
  QUrl stream() const { return fake.url(QStringLiteral("/api/MediaFile/m1/stream")); }
  // The count goes through a pointer, so the int must outlive the task. Each run adds one, which
  // lets a test see whether the probe called the loader again.
  static std::function<QCoro::Task<int>()> failingLoader(int* runs) {
    return [runs]() -> QCoro::Task<int> {
      ++*runs;
      throw MediaPlayerLikeError(kPlayerFailure);
      // Never reached, but its co_return makes the lambda a coroutine, so the throw surfaces
      // through the awaited task and not from the call itself.
      co_return 0;
    };
  }
  // Stands for the player's own failure type, which must come back as it was.
  class MediaPlayerLikeError : public AppError {
   public:
    using AppError::AppError;
  };
  // The Range here is deliberately not the one expected on the wire: the probe has to replace
  // bytes=100- and keep the other two.
  const HttpHeaders headers{{"Accept", "*/*"}, {"Authorization", "Bearer tok"}, {"Range", "bytes=100-"}};
};

TEST_F(MediaStreamAccessProbeTest, TheStatusOfOneRangedRequestDecides) {
  const struct {
    int status;
    const char* thrown;  // "player", "unavailable" or "denied"
    const char* text;
  } cases[] = {
      {401, "denied", "Медианы ашу үшін жүйеге қайта кіріңіз."},
      {403, "denied", "Бұл медиаға рұқсат жоқ. Курсқа тіркелу күйін тексеріңіз."},
      {404, "unavailable",
       "Бұл сабақтың медиа файлы серверде табылмады. Файл қалпына келтірілгеннен кейін қайта көріңіз."},
      {200, "player", nullptr},
      {206, "player", nullptr},
      {500, "player", nullptr},
      {503, "player", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.clearRequests();
    fake.route("GET", "/api/MediaFile/m1/stream", fakeMedia(QByteArray(64, 'x'), "video/mp4"));
    // For the refusing and failing statuses this later registration must win over the media route
    // set just above.
    if (c.status != 200 && c.status != 206)
      fake.route("GET", "/api/MediaFile/m1/stream", FakeAnswer::json(Json{{"error", "no"}}, c.status));
    MediaStreamAccessProbe probe;
    int runs = 0;
    QString text;
    // Stays empty when nothing is thrown, which then matches none of the three expected words and
    // fails the case.
    std::string thrown;
    try {
      runTask(probe.load<int>(stream(), headers, failingLoader(&runs)));
    } catch (const MediaStreamUnavailableException& e) {
      thrown = "unavailable";
      text = e.message();
    } catch (const MediaStreamAccessDeniedException& e) {
      thrown = "denied";
      text = e.message();
      EXPECT_EQ(e.issue().kind, c.status == 401 ? MediaAccessKind::signIn : MediaAccessKind::forbidden);
    } catch (const MediaPlayerLikeError& e) {
      thrown = "player";
      text = e.message();
    }
    probe.dispose();
    EXPECT_EQ(thrown, c.thrown);
    // A null text in the table means the player's own message must come back untouched, as for
    // 500, where the request failed but says nothing about access.
    EXPECT_EQ(text, c.text ? QString::fromUtf8(c.text) : kPlayerFailure);
    // Diagnosis does not retry the load: the loader runs once whatever the status.
    EXPECT_EQ(runs, 1);
    // One request, a one-byte range in place of the caller's, the other
    // headers as given.
    const QList<FakeRequest> seen = fake.requests();
    // Stops here on a wrong count, since first() on an empty list is undefined.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().method, QStringLiteral("GET"));
    EXPECT_EQ(seen.first().header(u"range"), QStringLiteral("bytes=0-0"));
    EXPECT_EQ(seen.first().header(u"authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(seen.first().header(u"accept"), QStringLiteral("*/*"));
  }
}

TEST_F(MediaStreamAccessProbeTest, ALoadThatWorksAsksNothing) {
  MediaStreamAccessProbe probe;
  const int result = runTask(probe.load<int>(stream(), headers, []() -> QCoro::Task<int> { co_return 42; }));
  EXPECT_EQ(result, 42);
  probe.dispose();
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(MediaStreamAccessProbeTest, ACheckThatHangsGivesWayAfterEightSecondsOnTheClock) {
  // The gate holds back the 404, so the check stays pending until the clock ends it.
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/MediaFile/m1/stream", FakeAnswer::json(Json{{"error", "no"}}, 404).withStall(gate));
  MediaStreamAccessProbe probe;
  int runs = 0;
  auto task = probe.load<int>(stream(), headers, failingLoader(&runs));
  // The task is not awaited yet, so it must reach its request by itself. Waiting for that first
  // puts the check in flight before the clock moves.
  ASSERT_TRUE(fake.waitForRequests(1));
  clock->advance(MediaStreamAccessProbe::kCheckTimeoutMs - 1);
  // Gives queued events a chance to run, so a limit that fires one millisecond early would show as
  // a ready task.
  letEventsRun(50);
  EXPECT_FALSE(task.isReady());
  clock->advance(1);
  // Had the 404 been read, the unavailable exception would come out here. The player's failure
  // shows that the time limit decided instead.
  try {
    runTask(task);
    ADD_FAILURE() << "the load succeeded";
  } catch (const MediaPlayerLikeError& e) {
    EXPECT_EQ(e.message(), kPlayerFailure);
  }
  // Released only after the outcome is known, so the late answer cannot affect it.
  gate->release();
  probe.dispose();
}

TEST_F(MediaStreamAccessProbeTest, ADisposedProbeLeavesThePlayersFailureStanding) {
  // A 404 is ready on purpose: if the disposed probe still asked, the failure would turn into the
  // unavailable one.
  fake.route("GET", "/api/MediaFile/m1/stream", FakeAnswer::json(Json{{"error", "no"}}, 404));
  MediaStreamAccessProbe probe;
  probe.dispose();
  int runs = 0;
  EXPECT_THROW(runTask(probe.load<int>(stream(), headers, failingLoader(&runs))), MediaPlayerLikeError);
  // The two calls differ after dispose: load still runs its loader and passes the failure on,
  // while check itself refuses with StateError.
  EXPECT_THROW(runTask(probe.check(stream(), headers)), StateError);
  EXPECT_EQ(fake.requestCount(), 0);
  // A check alone names the issue.
  MediaStreamAccessProbe fresh;
  EXPECT_EQ(runTask(fresh.check(stream(), headers)), MediaStreamAccessIssue{MediaAccessKind::notFound});
}

TEST(MediaStreamAccessTexts, FollowTheKind) {
  EXPECT_EQ(MediaStreamAccessDeniedException(MediaStreamAccessIssue{MediaAccessKind::signIn}).message(),
            QStringLiteral("Медианы ашу үшін жүйеге қайта кіріңіз."));
  // what() carries the same text as message(), encoded as UTF-8.
  EXPECT_EQ(QString::fromUtf8(MediaStreamUnavailableException().what()),
            QStringLiteral("Бұл сабақтың медиа файлы серверде табылмады. Файл қалпына келтірілгеннен кейін қайта "
                           "көріңіз."));
}

}  // namespace
}  // namespace maralen::testing
