/*
 * Sets up a lesson player against a fake service and lets a test steer it and watch it from
 * outside. A test routes the play address and, if needed, the media, builds an input with lesson()
 * and inputFor(), opens a state and waits for settled(). With scriptedEngine() the state gets a
 * ScriptedAudio, and both sides meet in one shared Script: the player logs its commands there, and
 * the test reaches the newest player through it to report positions or the end. Results are read
 * back from the requests the service received and from the progress store. Opened states live
 * until TearDown.
 */
#pragma once

#include "controllers/courses/lesson_player_state.h"
#include "platform/mpv_library.h"
#include "services/account_fixture.h"
#include "services/media_progress_service.h"
#include "support/fake_media.h"
#include "support/test_media.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// An audio player the test drives: it opens what it is given at once and
// reports the positions, lengths and states the test tells it to.
class ScriptedAudio final : public MediaPlayer {
 public:
  // Shared by the test and the players made from it. The log keeps growing across players until a
  // test clears it, last is a plain pointer that owns nothing, and a durationMs of 0 means that
  // opening a URL reports no length.
  struct Script {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    ScriptedAudio* last = nullptr;
    qint64 durationMs = 0;
  };
  explicit ScriptedAudio(std::shared_ptr<Script> script) : script_(std::move(script)) { script_->last = this; }
  ~ScriptedAudio() override {
    // A newer player may already have registered itself; clearing last without this check would
    // cut the test off from it.
    if (script_->last == this) script_->last = nullptr;
  }

  QCoro::Task<void> stop() override { return step(QStringLiteral("stop")); }
  QCoro::Task<void> load(QString path) override { return step(QStringLiteral("load ") + path); }
  QCoro::Task<void> open(QString path) override { return step(QStringLiteral("open ") + path); }
  QCoro::Task<void> openUrl(QUrl url, HttpHeaders) override {
    co_await step(QStringLiteral("openUrl ") + url.path());
    // Reported from inside the open, so the length is out before the awaiting set-up goes on.
    if (script_->durationMs > 0) reportDuration(script_->durationMs);
  }
  void setVolume(double) override {}
  void setSpeed(double speed) override { script_->log->append(QStringLiteral("speed %1").arg(speed)); }
  QCoro::Task<void> play() override {
    // The state changes before the callback runs, so a listener that calls state() sees the same
    // value it is handed.
    state_.playing = true;
    if (events_.onState) events_.onState(state_);
    return step(QStringLiteral("play"));
  }
  QCoro::Task<void> pause() override {
    state_.playing = false;
    if (events_.onState) events_.onState(state_);
    return step(QStringLiteral("pause"));
  }
  QCoro::Task<void> seek(qint64 positionMs) override { return step(QStringLiteral("seek %1").arg(positionMs)); }
  QCoro::Task<void> dispose() override { return step(QStringLiteral("dispose")); }
  MediaPlayerState state() const override { return state_; }
  void setEvents(MediaPlayerEvents events) override { events_ = std::move(events); }

  void reportPosition(qint64 ms) {
    if (events_.onPosition) events_.onPosition(ms);
  }
  void reportDuration(qint64 ms) {
    if (events_.onDuration) events_.onDuration(ms);
  }
  void reportCompleted() {
    // The end also clears playing. Both callbacks run before this returns, so a test can check
    // their direct effects at once.
    state_ = {false, MediaProcessingState::Completed};
    if (events_.onState) events_.onState(state_);
    if (events_.onProcessingState) events_.onProcessingState(state_.processing);
  }

 private:
  QCoro::Task<void> step(QString entry) {
    // A QCoro::Task starts running when it is called, so the entry is in the log even before the
    // caller awaits the task.
    script_->log->append(entry);
    co_return;
  }
  std::shared_ptr<Script> script_;
  MediaPlayerEvents events_;
  MediaPlayerState state_;
};

// Lesson players against the fake service on the virtual clock, with a
// signed-in user, real libmpv on null outputs (or a scripted audio player)
// and media made by ffmpeg.
class LessonPlayerTest : public AccountTest {
 protected:
  static constexpr const char* kCourse = "c1";
  static constexpr const char* kEvents = "/api/recommendations/events";

  void SetUp() override {
    AccountTest::SetUp();
    ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString() << " (install libmpv2)";
    ASSERT_TRUE(dir.isValid());
    signIn();
    // Routed before a player opens, because opening one already sends an event.
    fake.route(QStringLiteral("POST"), QString::fromLatin1(kEvents), FakeAnswer::json(Json{{"ok", true}}));
  }
  void TearDown() override {
    // The states are destroyed while the base fixture is still up, and the loop then runs so that
    // work they left behind can finish. The vector keeps its emptied pointers.
    for (auto& state : states) state.reset();
    letEventsRun(50);
    AccountTest::TearDown();
  }

  LessonPlayerEngine engine() const {
    LessonPlayerEngine e;
    e.caFile = FakeService::caCertificatePath();
    e.audioOutput = QStringLiteral("null");
    return e;
  }
  LessonPlayerEngine scriptedEngine() {
    LessonPlayerEngine e = engine();
    // Copied into the lambda, so the factory holds the script itself and does not depend on the
    // fixture. The players it makes share one log.
    const std::shared_ptr<ScriptedAudio::Script> s = script;
    e.makeAudio = [s](const MediaPlayerOptions&) -> std::unique_ptr<MediaPlayer> {
      return std::make_unique<ScriptedAudio>(s);
    };
    return e;
  }

  static CourseContent lesson(const QString& id, const QString& type, std::optional<QString> contentUrl = {},
                              std::optional<qint64> duration = {}) {
    CourseContent c;
    c.contentId = id;
    c.title = QStringLiteral("Сабақ ") + id;
    c.contentType = type;
    c.contentUrl = std::move(contentUrl);
    c.duration = duration;
    return c;
  }
  static LessonPlayerInput inputFor(const CourseContent& content, QList<CourseContent> playlist = {},
                                    std::optional<int> index = std::nullopt) {
    LessonPlayerInput input;
    input.content = content;
    input.courseId = QString::fromLatin1(kCourse);
    input.courseTitle = QStringLiteral("Курс");
    // Read before the playlist is moved from. A lesson without a playlist becomes a list of one,
    // at index 0 unless an index is given; with a playlist the index passes through as it is,
    // nullopt included.
    const bool alone = playlist.isEmpty();
    input.playlist = alone ? QList<CourseContent>{content} : std::move(playlist);
    input.initialIndex = alone && !index ? std::optional<int>(0) : index;
    return input;
  }

  LessonPlayerState& open(LessonPlayerInput input, std::optional<LessonPlayerEngine> with = std::nullopt) {
    // Each state sits behind its own pointer, so the returned reference stays valid when a later
    // open() makes the vector grow.
    states.push_back(std::make_unique<LessonPlayerState>(std::move(input), with ? *with : engine()));
    return *states.back();
  }
  // Waits until the set-up has ended, however it ended.
  static ::testing::AssertionResult settled(const LessonPlayerState& state) {
    return waitUntil([&] { return !state.isInitializing() && !state.isLoading(); }, "the set-up ended");
  }

  static QString playPath(const QString& contentId) {
    return QStringLiteral("/api/Course/%1/contents/%2/play").arg(QString::fromLatin1(kCourse), contentId);
  }
  void servePlay(const QString& contentId, const Json& body, int status = 200) {
    fake.route(QStringLiteral("GET"), playPath(contentId), FakeAnswer::json(body, status));
  }
  void serveMedia(const QString& path, const QByteArray& bytes, const QString& type) {
    fake.route(QStringLiteral("GET"), path, fakeMedia(bytes, type));
    fake.route(QStringLiteral("HEAD"), path, fakeMedia(bytes, type));
  }
  QByteArray mp3(int ms = 1'200) {
    const QByteArray bytes = TestMedia::sineMp3(dir.path(), ms);
    // ASSERT needs a void function, so a missing clip is recorded as a failure here and the empty
    // bytes are still returned.
    EXPECT_FALSE(bytes.isEmpty()) << TestMedia::kMissing;
    return bytes;
  }

  // The tracker's events as the service received them: "type source
  // percent seconds", absent values left out.
  QStringList events() const {
    QStringList out;
    for (const FakeRequest& r : fake.requests()) {
      if (r.path != QString::fromLatin1(kEvents)) continue;
      // Stays an empty object if parsing fails: value() below then yields empty strings, and the
      // test fails through ADD_FAILURE instead of an exception.
      Json body = Json::object();
      try {
        body = parseJson(r.body);
      } catch (const std::exception&) {
        ADD_FAILURE() << "an event body that is not JSON";
      }
      QStringList parts{QString::fromStdString(body.value("eventType", "")),
                        QString::fromStdString(body.value("source", ""))};
      // Sent as whole numbers: 100 s of 1000 s reads "progress lesson_player_progress 10 100".
      if (body.contains("percent")) parts << QString::number(body["percent"].get<qint64>());
      if (body.contains("seconds")) parts << QString::number(body["seconds"].get<qint64>());
      out << parts.join(u' ');
    }
    return out;
  }
  // The same, in text order: concurrent events may arrive in any order.
  QStringList sortedEvents() const {
    QStringList out = events();
    out.sort();
    return out;
  }
  int requestsTo(const QString& path) const {
    int count = 0;
    for (const FakeRequest& r : fake.requests()) count += r.path == path ? 1 : 0;
    return count;
  }
  std::optional<MediaProgressEntry> stored(const QString& contentId) {
    return runTask(MediaProgressService::instance().loadEntry(QString::fromLatin1(kCourse), contentId));
  }

  QTemporaryDir dir;
  std::shared_ptr<ScriptedAudio::Script> script = std::make_shared<ScriptedAudio::Script>();
  std::vector<std::unique_ptr<LessonPlayerState>> states;
};

}  // namespace maralen::testing
