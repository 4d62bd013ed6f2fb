// The read-along narration of a book, end to end over real files and the
// fake service: the audio and timeline fetched when missing, a generated WAV
// played on the virtual clock (and once through libmpv) with its timeline
// driving the highlight, the reader's side following it, and every failure
// reported as an error record.
#include "services/word_listener.h"

#include "book_files_fixture.h"
#include "controllers/read_along_follower.h"
#include "support/clocked_media_player.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Entries i = 0..count-1, each one second long, in file order.
Json secondsTimeline(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(Json{{"index", i}, {"start_time", i}, {"end_time", i + 1}});
  return list;
}

// Everything a listener said, in order.
struct Heard {
  QList<HighlightEvent> highlights;
  QList<bool> playing;
  QList<DownloadProgress> progress;
  void listen(WordListener& listener) {
    QObject::connect(&listener, &WordListener::highlight, &listener,
                     [this](const HighlightEvent& e) { highlights.append(e); });
    QObject::connect(&listener, &WordListener::playingStateChanged, &listener, [this](bool p) { playing.append(p); });
    QObject::connect(&listener, &WordListener::progress, &listener,
                     [this](const DownloadProgress& p) { progress.append(p); });
  }
  QStringList errors() const {
    QStringList out;
    for (const DownloadProgress& p : progress)
      if (p.hasError) out << p.errorMessage.value_or(QString());
    return out;
  }
};

class WordListenerTest : public BookFilesTest {
 protected:
  void writeBook(const QString& id, qint64 audioMs, const Json& timeline) {
    writeBytes(audioOf(id), ClockedMediaPlayer::makeWav(audioMs));
    writeBytes(timelineOf(id), dumpJson(timeline));
  }
  std::unique_ptr<WordListener> makeListener(const QString& id) {
    auto listener = std::make_unique<WordListener>(id, players.factory());
    heard.listen(*listener);
    return listener;
  }
  // Plays on: the virtual clock moves by `ms`, timers firing in order.
  void playFor(qint64 ms) { clock->advance(ms); }

  ClockedPlayerFactory players;
  Heard heard;
};

TEST_F(WordListenerTest, APreparedBookPlaysAndTheTimelineDrivesTheHighlight) {
  writeBook("b1", 10'000, secondsTimeline(10));
  auto listener = makeListener("b1");
  EXPECT_TRUE(runTask(listener->initialize()));
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_TRUE(listener->isInitialized());
  EXPECT_EQ(listener->timeline().size(), 10);
  EXPECT_EQ(players.calls(), QStringList({"open", "volume 1"}));
  ASSERT_GE(heard.progress.size(), 2);
  EXPECT_DOUBLE_EQ(heard.progress.first().progress, 0.01);
  EXPECT_DOUBLE_EQ(heard.progress.last().progress, 1.0);
  EXPECT_TRUE(heard.progress.last().isComplete);
  EXPECT_TRUE(heard.errors().isEmpty());

  runTask(listener->togglePlayback());
  EXPECT_EQ(heard.playing.last(), true);
  EXPECT_EQ(players.calls().last(), QStringLiteral("play"));

  // At 3 s the prediction half a second ahead sits inside entry 3, and the
  // event carries its index plus two.
  playFor(3'010);
  ASSERT_FALSE(heard.highlights.isEmpty());
  EXPECT_EQ(heard.highlights.last().index, std::optional<qint64>(5));
  EXPECT_NEAR(heard.highlights.last().progress, 0.5, 0.03);
  EXPECT_EQ(heard.highlights.last().toJson()["index"], Json(5));
  EXPECT_EQ(heard.highlights.first().index, std::optional<qint64>(2));
  // Segments come in order; within one, an event repeats only when its
  // progress moved by more than 0.01.
  for (qsizetype i = 1; i < heard.highlights.size(); ++i) {
    const HighlightEvent& before = heard.highlights[i - 1];
    const HighlightEvent& now = heard.highlights[i];
    ASSERT_GE(*now.index, *before.index);
    if (*now.index == *before.index) {
      EXPECT_GT(std::abs(now.progress - before.progress), 0.01);
    }
  }

  // To the end: the empty event, then nothing more.
  playFor(8'000);
  EXPECT_EQ(heard.highlights.last(), (HighlightEvent{std::nullopt, 0.0}));
  EXPECT_EQ(heard.highlights.last().toJson(), (Json{{"index", nullptr}, {"progress", 0.0}}));
  EXPECT_EQ(heard.playing.last(), false);
  const qsizetype events = heard.highlights.size();
  playFor(2'000);
  EXPECT_EQ(heard.highlights.size(), events);
}

TEST_F(WordListenerTest, MissingAudioAndTimelineAreFetchedFirst) {
  const QByteArray wav = ClockedMediaPlayer::makeWav(2'000);
  fake.route("GET", "/uploads/b2/timeline.json",
             FakeAnswer::json(Json{{"timeline", Json::array({Json{{"id", "1"}, {"start", "0:00.5"}, {"end", 1.5}}})}}));
  fake.route("GET", "/uploads/b2/audio_book.mp3", FakeAnswer::text(wav, "audio/mpeg"));
  auto listener = makeListener("b2");
  auto first = listener->initialize();
  // A second call during preparation answers at once, without waiting.
  auto second = listener->initialize();
  ASSERT_TRUE(second.isReady());
  EXPECT_FALSE(runTask(second));
  EXPECT_TRUE(finishThroughPauses(first));
  EXPECT_EQ(readBytes(audioOf("b2")), wav);
  ASSERT_EQ(listener->timeline().size(), 1);
  EXPECT_EQ(listener->timeline()[0], (TimelineEntry{1, 0, 1, 0.5, 1.5, 1.0}));
  EXPECT_EQ(listener->audioFilePath(), std::optional<QString>(audioOf("b2")));
  EXPECT_EQ(listener->timelineFilePath(), std::optional<QString>(timelineOf("b2")));
  // The download's own records came through between the first and last.
  EXPECT_GT(heard.progress.size(), 2);
  EXPECT_TRUE(heard.progress.last().isComplete);
  EXPECT_TRUE(heard.errors().isEmpty());
  EXPECT_TRUE(runTask(listener->initialize()));
}

TEST_F(WordListenerTest, FailuresBecomeErrorRecordsAndALaterCallTriesAgain) {
  struct Case {
    const char* name;
    QString id;
    std::function<void()> arrange;
    QString errorStart;
  } cases[] = {
      {"no support folder", "c1", [this] { withoutSupportFolder(); },
       QStringLiteral("Құрылғы storage рұқсаты шектеулі")},
      {"nowhere to download from", "c2", [] {}, QStringLiteral("Download failed: ")},
      {"audio the player refuses", "c3",
       [this] {
         writeBytes(audioOf("c3"), "not audio at all");
         writeBytes(timelineOf("c3"), "[]");
       },
       QStringLiteral("Failed to load audio: not a playable file")},
      {"an unsafe book id", "../c4", [] {}, QStringLiteral("Initialization failed: ")},
  };
  for (const Case& c : cases) {
    DownloadManagerTestAccess::setSupportPathSource({});
    c.arrange();
    heard = {};
    auto listener = makeListener(c.id);
    auto task = listener->initialize();
    EXPECT_FALSE(finishThroughPauses(task)) << c.name;
    // A download's own failure records come first; the listener's is last.
    ASSERT_FALSE(heard.errors().isEmpty()) << c.name;
    EXPECT_TRUE(heard.errors().last().startsWith(c.errorStart))
        << c.name << ": " << heard.errors().last().toStdString();
    EXPECT_FALSE(listener->isInitialized()) << c.name;
    // Toggling prepares again, and fails again the same way.
    const qsizetype errors = heard.errors().size();
    auto toggle = listener->togglePlayback();
    finishThroughPauses(toggle);
    EXPECT_GT(heard.errors().size(), errors) << c.name;
    EXPECT_TRUE(heard.errors().last().startsWith(c.errorStart)) << c.name;
    EXPECT_FALSE(heard.playing.contains(true)) << c.name;
  }
  // Once the audio is fine, the same listener gets ready.
  DownloadManagerTestAccess::setSupportPathSource({});
  auto listener = makeListener("c3");
  EXPECT_FALSE(runTask(listener->initialize()));
  writeBytes(audioOf("c3"), ClockedMediaPlayer::makeWav(1'000));
  EXPECT_TRUE(runTask(listener->initialize()));
}

TEST_F(WordListenerTest, ATapPausesNarrationThatPlaysAndNothingElse) {
  writeBook("b3", 5'000, secondsTimeline(5));
  auto listener = makeListener("b3");
  runTask(listener->togglePlayback());
  EXPECT_EQ(heard.playing.last(), true);
  playFor(500);
  runTask(listener->handleTextTap());
  EXPECT_EQ(heard.playing.last(), false);
  EXPECT_EQ(players.calls().last(), QStringLiteral("pause"));
  const QStringList calls = players.calls();
  const QList<bool> playing = heard.playing;
  runTask(listener->handleTextTap());
  EXPECT_EQ(players.calls(), calls);
  EXPECT_EQ(heard.playing, playing);
  // Paused, the highlight rests once the last pending event is out.
  playFor(NarrationHighlighter::kCoalesceMs);
  const qsizetype events = heard.highlights.size();
  playFor(1'000);
  EXPECT_EQ(heard.highlights.size(), events);
  // The toggle goes on from where it paused.
  runTask(listener->togglePlayback());
  EXPECT_EQ(heard.playing.last(), true);
  EXPECT_EQ(players.last->positionMs(), 500);
  runTask(listener->togglePlayback());
  EXPECT_EQ(heard.playing.last(), false);
}

TEST_F(WordListenerTest, APlaybackThatWillNotStartIsRetriedFromTheFileOnce) {
  writeBook("b4", 3'000, secondsTimeline(3));
  for (const int failing : {1, 2}) {
    heard = {};
    players.script.failingPlays = failing;
    auto listener = makeListener("b4");
    ASSERT_TRUE(runTask(listener->initialize()));
    players.script.log->clear();
    runTask(listener->togglePlayback());
    EXPECT_EQ(players.calls(), QStringList({"play", "stop", "open", "play"})) << failing;
    if (failing == 1) {
      EXPECT_EQ(heard.playing.last(), true);
      EXPECT_TRUE(heard.errors().isEmpty());
    } else {
      EXPECT_FALSE(heard.playing.contains(true));
      EXPECT_EQ(heard.errors(), QStringList({"Playback failed, please try again"}));
    }
  }
}

TEST_F(WordListenerTest, TheReaderFollowsTheHighlightWhileNarrationPlays) {
  writeBook("b5", 6'000, secondsTimeline(6));
  QList<Segment> segments;
  QHash<qint64, int> indexMap;
  for (int i = 0; i < 10; ++i) {
    segments << Segment::fromJson(Json{{"type", "paragraph"}, {"index", i}, {"text", "жол"}});
    indexMap.insert(i + 1, i);
  }
  bool canMove = true;
  ReadAlongFollower follower({[&]() -> const QList<Segment>& { return segments; },
                              [&]() -> const QHash<qint64, int>& { return indexMap; }, [&] { return canMove; }});
  QList<int> moves;
  int changes = 0;
  QObject::connect(&follower, &ReadAlongFollower::moveRequested, &follower, [&](int p) { moves.append(p); });
  QObject::connect(&follower, &ReadAlongFollower::changed, &follower, [&] { ++changes; });
  auto listener = makeListener("b5");
  follower.setupAudioListeners(listener.get());
  runTask(listener->togglePlayback());
  EXPECT_TRUE(follower.isNarrationPlaying());
  playFor(3'010);
  // Entry 3 → event 5 → the reader moves to the segment of document index 4.
  EXPECT_EQ(follower.highlightedSegmentIndex(), std::optional<qint64>(5));
  ASSERT_FALSE(moves.isEmpty());
  EXPECT_EQ(moves.last(), 4);
  EXPECT_GT(changes, 0);
  // Without a list to move, the highlight still changes but nothing moves.
  canMove = false;
  const qsizetype moved = moves.size();
  playFor(1'000);
  EXPECT_EQ(follower.highlightedSegmentIndex(), std::optional<qint64>(6));
  EXPECT_EQ(moves.size(), moved);
  canMove = true;

  // Disposing during playback ends the player and every channel.
  listener->dispose();
  EXPECT_TRUE(players.calls().contains(QStringLiteral("dispose")));
  const int changesBefore = changes;
  const qsizetype events = heard.highlights.size();
  playFor(3'000);
  EXPECT_EQ(changes, changesBefore);
  EXPECT_EQ(heard.highlights.size(), events);
  const qsizetype playingEvents = heard.playing.size();
  runTask(listener->togglePlayback());
  runTask(listener->handleTextTap());
  EXPECT_EQ(heard.highlights.size(), events);
  EXPECT_EQ(heard.playing.size(), playingEvents);
  EXPECT_EQ(changes, changesBefore);
}

TEST_F(WordListenerTest, AGeneratedWavPlaysThroughLibmpvAndDrivesTheHighlight) {
  writeBook("b6", 1'500,
            Json{{"segments", Json::array({Json{{"index", 0}, {"start", 0}, {"end", 0.5}},
                                           Json{{"index", 1}, {"start", "0:00.5"}, {"end", "0:01"}},
                                           Json{{"index", 2}, {"start", 1}, {"duration", 0.5}}})}});
  bool made = false;
  WordListener listener(QStringLiteral("b6"), [&made](const MediaPlayerOptions& options) {
    MediaPlayerOptions quiet = options;
    quiet.audioOutput = QStringLiteral("null");
    made = true;
    return createMpvMediaPlayer(quiet);
  });
  ASSERT_TRUE(made);
  heard.listen(listener);
  ASSERT_TRUE(runTask(listener.initialize())) << heard.errors().join(u'\n').toStdString();
  runTask(listener.togglePlayback());
  EXPECT_TRUE(heard.playing.contains(true));
  // The engine plays in real time; the narration's timers run on the
  // virtual clock, moved along while waiting.
  ASSERT_TRUE(waitUntil(
      [&] {
        clock->advance(10);
        return !heard.highlights.isEmpty() && !heard.highlights.last().index;
      },
      "the end of the narration"));
  QList<qint64> indexes;
  for (const HighlightEvent& e : heard.highlights)
    if (e.index && (indexes.isEmpty() || indexes.last() != *e.index)) indexes << *e.index;
  ASSERT_FALSE(indexes.isEmpty());
  EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
  for (const qint64 index : indexes) EXPECT_TRUE(index >= 2 && index <= 4) << index;
  EXPECT_EQ(indexes.last(), 4);
  EXPECT_EQ(heard.playing.last(), false);
  listener.dispose();
}

TEST(NarrationHighlighter, ABurstOfUpdatesPublishesOnlyItsLast) {
  ScopedVirtualClock clock;
  QList<HighlightEvent> seen;
  NarrationHighlighter highlighter([&](const HighlightEvent& e) { seen.append(e); });
  Timeline timeline = {TimelineEntry{0, 0, 0, 0, 1, 1}, TimelineEntry{1, 1, 1, 1, 2, 1}};
  highlighter.setTimeline(timeline);
  highlighter.updateWithPrediction(0);
  clock->advance(4);
  highlighter.updateWithPrediction(100);
  clock->advance(4);
  highlighter.updateWithPrediction(200);
  EXPECT_TRUE(seen.isEmpty());
  clock->advance(10);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].index, std::optional<qint64>(2));
  EXPECT_DOUBLE_EQ(seen[0].progress, 0.7);
  // The same segment with progress moved by 0.01 or less: nothing.
  highlighter.updateWithPrediction(205);
  clock->advance(10);
  EXPECT_EQ(seen.size(), 1);
  // A new segment always goes out; the base is looked up by list position.
  highlighter.updateWithPrediction(700);
  clock->advance(10);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1].index, std::optional<qint64>(3));
  // After the last entry nothing changes.
  highlighter.updateWithPrediction(5'000);
  clock->advance(10);
  EXPECT_EQ(seen.size(), 2);
  // The cache answers the first 30 s after warming up, and empties itself
  // after 500 sync ticks.
  highlighter.warmUpCache();
  EXPECT_GT(highlighter.cacheSize(), 0u);
  for (int i = 0; i < NarrationHighlighter::kCacheClearTicks + 1; ++i) highlighter.syncTick(0, 20);
  EXPECT_EQ(highlighter.cacheSize(), 0u);
  highlighter.completed();
  EXPECT_EQ(seen.last(), (HighlightEvent{std::nullopt, 0.0}));
}

}  // namespace
}  // namespace maralen::testing
