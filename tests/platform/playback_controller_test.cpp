// One player followed by several views at once: libmpv with a null audio
// output plays a WAV made for the test while subscribers come and go; a
// file the engine cannot read, a player that could not be made and a
// disposed controller fail their commands clearly and tell everyone.
#include "platform/playback_controller.h"

#include "platform/mpv_library.h"
#include "support/clocked_media_player.h"
#include "support/coro_helpers.h"
#include "utils/app_error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace maralen::testing {
namespace {

// What one subscriber heard.
struct Heard {
  // Entries stand in the order they arrived, so tests can compare whole lists and not just counts.
  QList<MediaPlayerState> states;
  QList<MediaProcessingState> processing;
  QList<qint64> positions;
  QStringList errors;

  // The callbacks hold this object's address, so it must stay where it is and outlive its
  // subscription. The tests declare it before the subscription, which is then destroyed first.
  PlaybackController::Listener listener() {
    PlaybackController::Listener l;
    l.onState = [this](const MediaPlayerState& s) { states << s; };
    l.onProcessingState = [this](MediaProcessingState s) { processing << s; };
    l.onPosition = [this](qint64 ms) { positions << ms; };
    l.onError = [this](const QString& message) { errors << message; };
    return l;
  }
  bool heardPlaying() const {
    return std::any_of(states.begin(), states.end(), [](const MediaPlayerState& s) { return s.playing; });
  }
};

class PlaybackControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // The factory gets the controller's options and changes a copy: with the null audio output the
  // tests need no sound device.
  static std::unique_ptr<PlaybackController> mpvController() {
    return PlaybackController::create([](const MediaPlayerOptions& options) {
      MediaPlayerOptions quiet = options;
      quiet.audioOutput = QStringLiteral("null");
      return createMpvMediaPlayer(quiet);
    });
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return one. The file closes as it goes out of scope, so the bytes are written before the
    // caller uses the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(PlaybackControllerTest, SeveralViewsFollowOnePlayerAndLeaveWhenTheyGo) {
  ASSERT_TRUE(mpvApi().loaded()) << "libmpv could not be loaded (install libmpv2): " << mpvApi().error.toStdString();
  // 1.2 seconds leaves time for two views to go while it still plays, and yet the end comes soon.
  const QString wav = writeFile("narration.wav", ClockedMediaPlayer::makeWav(1'200));
  std::unique_ptr<PlaybackController> playback = mpvController();
  ASSERT_TRUE(playback->hasPlayer()) << playback->unavailableReason().toStdString();

  Heard card;
  Heard watch;
  Heard lesson;
  PlaybackController::Subscription cardSubscription = playback->subscribe(card.listener());
  auto watchScreen = std::make_unique<QObject>();
  // Tied to the life of an object rather than to a subscription: destroying watchScreen ends it.
  playback->follow(watchScreen.get(), watch.listener());
  PlaybackController::Subscription lessonSubscription = playback->subscribe(lesson.listener());
  EXPECT_EQ(playback->subscriberCount(), 3);

  runTask(playback->open(wav));
  EXPECT_EQ(playback->state().processing, MediaProcessingState::Ready);
  runTask(playback->play());
  EXPECT_TRUE(playback->isPlaying());
  // The loop below expects all three to have heard a position, so nobody may leave before some
  // were told; the card stands for the others.
  ASSERT_TRUE(waitUntil([&] { return card.positions.size() >= 2; }, "positions while it plays"));

  // The watch screen closes: it hears no more, the others go on.
  watchScreen.reset();
  EXPECT_EQ(playback->subscriberCount(), 2);
  // A copy of what was heard up to here; after the file's end the lists must still equal it.
  const Heard watchWhenClosed = watch;
  // The lesson player lets go of its subscription.
  lessonSubscription.reset();
  EXPECT_FALSE(lessonSubscription.isActive());
  EXPECT_EQ(playback->subscriberCount(), 1);
  const qsizetype lessonPositions = lesson.positions.size();

  ASSERT_TRUE(waitUntil([&] { return card.processing.contains(MediaProcessingState::Completed); }, "the file's end"));
  EXPECT_FALSE(playback->isPlaying());
  // The two that left are checked as well, on what they heard before going. is_sorted lets equal
  // neighbours pass, so 0, 0, 50 is in order but 50, 0 is not.
  for (const Heard* h : {&card, &watch, &lesson}) {
    EXPECT_TRUE(h->heardPlaying());
    EXPECT_TRUE(h->processing.contains(MediaProcessingState::Ready));
    EXPECT_FALSE(h->positions.isEmpty());
    EXPECT_TRUE(std::is_sorted(h->positions.begin(), h->positions.end()));
    EXPECT_TRUE(h->errors.isEmpty()) << h->errors.join(u'\n').toStdString();
  }
  EXPECT_EQ(watch.positions, watchWhenClosed.positions);
  EXPECT_EQ(watch.processing, watchWhenClosed.processing);
  EXPECT_EQ(lesson.positions.size(), lessonPositions);
  // Both left before the end, so Completed may reach just the card.
  EXPECT_FALSE(watch.processing.contains(MediaProcessingState::Completed));
  EXPECT_FALSE(lesson.processing.contains(MediaProcessingState::Completed));
  // The engine reports as it likes under load; the card saw the playback
  // move on.
  EXPECT_GT(card.positions.last(), card.positions.first());
  // The controller's own position must agree with the last one it told.
  EXPECT_EQ(playback->positionMs(), card.positions.last());

  // Played again from the top, still through the same controller.
  runTask(playback->play());
  EXPECT_TRUE(playback->isPlaying());
  runTask(playback->pause());
  EXPECT_FALSE(playback->isPlaying());
  runTask(playback->dispose());
}

TEST_F(PlaybackControllerTest, AFileTheEngineCannotReadFailsForTheCallerAndIsToldToEveryone) {
  ASSERT_TRUE(mpvApi().loaded()) << "libmpv could not be loaded (install libmpv2): " << mpvApi().error.toStdString();
  std::unique_ptr<PlaybackController> playback = mpvController();
  Heard one;
  Heard two;
  const PlaybackController::Subscription first = playback->subscribe(one.listener());
  const PlaybackController::Subscription second = playback->subscribe(two.listener());

  // Unreadable content and a missing file must end alike: open throws to the caller, and both
  // listeners get the same messages.
  const struct {
    const char* what;
    QString path;
  } cases[] = {
      {"bytes that are no media", writeFile("broken.wav", QByteArray(4'096, '\x5A'))},
      {"a file that is not there", dir.filePath("missing.wav")},
  };
  for (const auto& c : cases) {
    // Emptied for each case, or messages from the first would satisfy the check in the second.
    one.errors.clear();
    two.errors.clear();
    EXPECT_THROW(runTask(playback->open(c.path)), MediaPlayerError) << c.what;
    // Notices still waiting in the event loop get time to arrive before the two lists are
    // compared.
    letEventsRun(20);
    ASSERT_FALSE(one.errors.isEmpty()) << c.what;
    EXPECT_EQ(one.errors, two.errors) << c.what;
    EXPECT_FALSE(playback->isPlaying()) << c.what;
  }
  // The player is still good for a file it can read.
  runTask(playback->open(writeFile("good.wav", ClockedMediaPlayer::makeWav(300))));
  EXPECT_EQ(playback->state().processing, MediaProcessingState::Ready);
  runTask(playback->dispose());
}

TEST_F(PlaybackControllerTest, WithoutAPlayerOrOnceDisposedEveryCommandFailsWithItsReason) {
  // The factory throws, yet create returns a controller: it has no player and gives the message as
  // the reason for later failures.
  auto broken = PlaybackController::create(
      [](const MediaPlayerOptions&) -> std::unique_ptr<MediaPlayer> { throw MediaPlayerError("no sound device"); });
  EXPECT_FALSE(broken->hasPlayer());
  Heard heard;
  const PlaybackController::Subscription subscription = broken->subscribe(heard.listener());

  std::unique_ptr<PlaybackController> disposed = mpvController();
  Heard after;
  // Subscribed before the disposal, so the empty error list at the end cannot come from a listener
  // that was added too late.
  const PlaybackController::Subscription afterSubscription = disposed->subscribe(after.listener());
  runTask(disposed->dispose());
  runTask(disposed->dispose());  // once is enough; twice is harmless
  EXPECT_TRUE(disposed->isDisposed());

  const struct {
    PlaybackController* controller;
    Heard* heard;
    QString reason;
  } controllers[] = {
      {broken.get(), &heard, QStringLiteral("no sound device")},
      {disposed.get(), &after, QStringLiteral("the player has been disposed")},
  };
  const QString wav = writeFile("short.wav", ClockedMediaPlayer::makeWav(200));
  for (const auto& c : controllers) {
    // Wrapped in lambdas so that a command starts when its turn comes. The call and the wait then
    // both sit inside the try, and it does not matter which of them throws.
    const std::function<QCoro::Task<void>()> commands[] = {
        [&] { return c.controller->open(wav); }, [&] { return c.controller->load(wav); },
        [&] { return c.controller->play(); },    [&] { return c.controller->pause(); },
        [&] { return c.controller->seek(100); }, [&] { return c.controller->stop(); },
    };
    for (const auto& command : commands) {
      try {
        runTask(command());
        ADD_FAILURE() << "a command succeeded without a player";
      } catch (const MediaPlayerError& error) {
        EXPECT_EQ(error.message(), c.reason);
      }
    }
    // setVolume is called without a task to wait for, so the error has to come straight from the
    // call.
    EXPECT_THROW(c.controller->setVolume(0.5), MediaPlayerError);
    EXPECT_FALSE(c.controller->isPlaying());
  }
  // The controller without a player tells each failure; the disposed one
  // tells nothing any more.
  EXPECT_EQ(heard.errors.size(), 7);
  EXPECT_EQ(heard.errors.front(), QStringLiteral("no sound device"));
  EXPECT_TRUE(after.errors.isEmpty());
}

}  // namespace
}  // namespace maralen::testing
