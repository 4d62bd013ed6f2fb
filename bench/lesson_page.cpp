// The lesson player's page, optimised build, offscreen, against the fake
// service over HTTPS:
// - the lesson text's renderer on a 100 KB lesson (headings, paragraphs,
//   breaks, entities), cold: "process_ms" (goal: under 10 ms);
// - the comments page at 1280 x 720 with 500 comments, scrolled 40 pixels
//   a frame from top to bottom, each frame painted: "longest_frame_ms" and
//   "mean_frame_ms" (goal: every frame within 16.7 ms, 60 frames a second);
// - the card's bounds moving between the full and the minimized player:
//   the UI thread's longest turn while the 240 ms animation runs,
//   "longest_turn_ms" (goal: no frame over 16 ms).
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/courses/lesson_comment_list_model.h"
#include "controllers/courses/lesson_page_state.h"
#include "controllers/courses/lesson_rich_text.h"
#include "platform/app_paths.h"
#include "platform/mpv_library.h"
#include "platform/reduced_motion.h"
#include "screens/courses/lesson_player_screen.h"
#include "support/fake_media.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/stall_monitor.h"
#include "support/test_media.h"
#include "utils/app_context.h"
#include "widgets/discovery_glass.h"
#include "widgets/model_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>
#include <memory>

namespace {

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;
using maralen::testing::TestMedia;

// Points at the service on main's stack. It is set before RunSpecifiedBenchmarks, so the benchmark
// functions can add their own routes, and it must not be used once main's inner block has ended.
FakeService* fake = nullptr;

// The UI thread's own processor time: on a loaded machine a frame's wall
// time also holds time spent waiting for a processor.
double threadCpuMs() {
  timespec now{};
  // This clock counts the calling thread alone, so both readings of a pair have to come from the
  // same thread. Only the difference between two readings has a meaning here.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Pumps the event loop in passes of at most about 2 ms until the condition holds or the limit
// passes. The condition is asked once more at the end, so false means a timeout. It runs many
// times and should have no side effects.
bool runUntil(const std::function<bool()>& done, int limitMs = 30'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  return done();
}

// Waits while events are still being handled, so timers, network answers and layout go on during
// the pause. A plain sleep would hold them all back until after it.
void runFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Adds whole sections until the UTF-8 size reaches the wanted number of bytes, so the text can run
// over by part of one section. The size is taken in UTF-8 because a Cyrillic letter is one QChar
// but two bytes. A size of zero gives an empty text.
QString lessonText(qsizetype bytes) {
  QString text;
  int n = 0;
  while (text.toUtf8().size() < bytes) {
    text += QStringLiteral("<h2>Бөлім %1</h2>").arg(n);
    for (int i = 0; i < 6; ++i)
      text += QStringLiteral(
          "<p>Абай &mdash; қазақтың ұлы ақыны. Ол &laquo;Қара сөздерінде&raquo; адам болу туралы жазды&hellip;<br>"
          "Құнанбай &amp; Абай: әке мен бала. &#1178;ызықты &#x4E9;леңдер.</p>\n\n\n");
    ++n;
  }
  return text;
}

void BM_ProcessRichText100KB(benchmark::State& state) {
  const QString text = lessonText(100 * 1024);
  for (auto _ : state) {
    // A fresh copy, so nothing is shared with the last round.
    const QString input = QString(text.constData(), text.size());
    QElapsedTimer clock;
    clock.start();
    const QList<LessonParagraph> paragraphs = LessonRichText::paragraphs(input);
    // Only the call to paragraphs() lies inside the measured span; the copy above and the release
    // of the result do not. SetIterationTime takes seconds, hence the division of nanoseconds by
    // 1e9.
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    benchmark::DoNotOptimize(paragraphs.size());
  }
  state.counters["input_kib"] = double(text.toUtf8().size()) / 1024.0;
  // A separate run after the loop, so that counting the paragraphs adds nothing to the measured
  // time.
  state.counters["paragraphs"] = double(LessonRichText::paragraphs(text).size());
}
BENCHMARK(BM_ProcessRichText100KB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Builds a playlist of one lesson. The id also appears in the paths of the fake routes, so a
// benchmark must register its routes under the same id and under the course "bench".
LessonPlayerInput inputFor(const QString& id) {
  LessonPlayerInput input;
  input.courseId = QStringLiteral("bench");
  input.courseTitle = QStringLiteral("Курс");
  input.content.contentId = id;
  input.content.title = QStringLiteral("Сабақ");
  input.content.contentType = QStringLiteral("Audio");
  input.playlist = {input.content};
  input.initialIndex = 0;
  return input;
}

// The certificate path lets the player check the fake service's HTTPS certificate, and the "null"
// output lets audio play on a machine without a sound device.
LessonPlayerEngine engine() {
  LessonPlayerEngine e;
  e.caFile = FakeService::caCertificatePath();
  e.audioOutput = QStringLiteral("null");
  return e;
}

void BM_CommentListScrolls(benchmark::State& state) {
  Json comments = Json::array();
  // The remainders mix the rows: every fourth comment has the long text, every third has the other
  // name and every fifth is liked. Comment 60 is all three at once, while comment 1 is none of
  // them.
  for (int i = 0; i < 500; ++i)
    comments.push_back(Json{{"commentId", std::to_string(i)},
                            {"userName", i % 3 ? "Айгерім" : "Нұржан"},
                            {"content", i % 4 ? "Өте пайдалы сабақ, рахмет! Дыбысы анық, тыңдауға жеңіл."
                                              : "Келесі бөлімін күтемін. Мысалдар көбірек болса екен, әсіресе "
                                                "өлеңдердің талдауы мен тарихи деректер."},
                            {"createdAt", "2026-01-10T08:30:00Z"},
                            {"isLiked", i % 5 == 0},
                            {"likeCount", i % 7}});
  fake->route("GET", "/api/CourseContent/scroll/comments", FakeAnswer::json(comments));
  // The answer refuses access and names no playUrl, so this benchmark is about the comments and
  // not about playback. Both routes are in place before the screen is built.
  fake->route("GET", "/api/Course/bench/contents/scroll/play", FakeAnswer::json(Json{{"hasAccess", false}}));
  LessonPlayerScreen screen(inputFor(QStringLiteral("scroll")), engine());
  screen.resize(1280, 720);
  screen.show();
  // Waits for the full 500 rows as well as for the end of loading, because a shorter list would
  // give fewer and different frames.
  if (!runUntil([&] { return !screen.state()->isLoading() && screen.commentModel()->rowCount() == 500; })) {
    state.SkipWithError("the comments did not load");
    return;
  }
  screen.page()->setCurrentTab(LessonPageState::kCommentsTab);
  // Gives the tab change time to settle, so its work does not fall into the first measured frame.
  runFor(100);
  ModelListView* list = screen.commentList();
  // These totals live outside the loop, so the counters cover the frames of all rounds together
  // and not just the last one.
  double longest = 0;
  double total = 0;
  int frames = 0;
  int slow = 0;
  int slowCpu = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    // The jump back to the top is painted before the round's clock starts, so it counts neither as
    // a frame nor towards the round.
    list->jumpTo(0);
    list->viewport()->repaint();
    QElapsedTimer round;
    round.start();
    // Goes down in whole steps of 40 and leaves out a shorter last step. With an extent of 1010
    // the offsets are 40, 80 and so on up to 1000, which makes 25 frames.
    for (int offset = 40; offset <= list->maximumScrollExtent(); offset += 40) {
      QElapsedTimer frame;
      frame.start();
      const double cpuBefore = threadCpuMs();
      list->jumpTo(offset);
      // repaint() paints before it returns. update() would only queue the painting for the event
      // loop, and the frame clock would miss it.
      list->viewport()->repaint();
      const double ms = double(frame.nsecsElapsed()) / 1e6;
      const double cpu = threadCpuMs() - cpuBefore;
      longest = std::max(longest, ms);
      longestCpu = std::max(longestCpu, cpu);
      total += ms;
      ++frames;
      // The limit is 1000 / 60, about 16.67 ms. Wall time and processor time are counted apart: a
      // frame that is slow only by the first was probably waiting for a processor.
      if (ms > 1000.0 / 60.0) ++slow;
      if (cpu > 1000.0 / 60.0) ++slowCpu;
    }
    state.SetIterationTime(double(round.nsecsElapsed()) / 1e9);
  }
  state.counters["frames"] = frames;
  state.counters["longest_frame_ms"] = longest;
  // A list that fits its viewport has no step to scroll, so the mean must not divide by zero.
  state.counters["mean_frame_ms"] = frames ? total / frames : 0;
  state.counters["frames_over_16_7ms"] = slow;
  state.counters["longest_frame_cpu_ms"] = longestCpu;
  state.counters["frames_over_16_7ms_cpu"] = slowCpu;
}
BENCHMARK(BM_CommentListScrolls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CardBoundsAnimation(benchmark::State& state) {
  fake->route("GET", "/api/CourseContent/card/comments", FakeAnswer::json(Json::array()));
  fake->route("GET", "/api/Course/bench/contents/card/play",
              FakeAnswer::json(Json{{"playUrl", "/api/MediaFile/card/stream"}}));
  // Reduced motion is set to off, since the animation itself is what gets measured.
  ReducedMotion::setForTests(false);
  LessonPlayerScreen screen(inputFor(QStringLiteral("card")), engine());
  screen.resize(1280, 720);
  screen.show();
  // Loading can also end in another phase than Ready, so the phase is checked once the wait has
  // succeeded.
  if (!runUntil([&] { return !screen.state()->isLoading(); }) ||
      screen.state()->phase() != LessonPlayerState::Phase::Ready) {
    state.SkipWithError("the lesson did not start");
    return;
  }
  runFor(200);
  double longest = 0;
  double longestCpu = 0;
  double longestFrame = 0;
  int slowFrames = 0;
  int frames = 0;
  bool minimized = false;
  for (auto _ : state) {
    // The direction changes each round, starting with full to minimized, so ten rounds give five
    // moves each way.
    minimized = !minimized;
    bench::StallMonitor monitor;
    // The monitor starts before the state change, so the work done directly inside
    // setPlayerMinimized falls within its span too.
    monitor.start();
    QElapsedTimer clock;
    clock.start();
    screen.state()->setPlayerMinimized(minimized);
    // The frames of the motion itself: each step of the bounds, laid out
    // and painted at once.
    QElapsedTimer frame;
    frame.start();
    QMetaObject::Connection stepping;
    stepping = QObject::connect(screen.findChild<QVariantAnimation*>(QStringLiteral("LessonCardBoundsAnimation")),
                                &QVariantAnimation::valueChanged, &screen, [&] {
                                  // The clock restarts inside the slot, so a frame's time is that
                                  // of the repaint alone and leaves out the wait between two
                                  // animation steps.
                                  frame.restart();
                                  screen.repaint();
                                  const double ms = double(frame.nsecsElapsed()) / 1e6;
                                  longestFrame = std::max(longestFrame, ms);
                                  slowFrames += ms > 16.0 ? 1 : 0;
                                  ++frames;
                                });
    // The 30 ms floor keeps the wait from ending before the animation has begun, when
    // boundsAnimating() may still be false. It also means that a round never reports less than
    // about 30 ms.
    runUntil([&] { return clock.elapsed() > 30 && !screen.boundsAnimating(); }, 2'000);
    // The slot refers to this round's frame clock, so it must be disconnected before that variable
    // goes out of scope. Otherwise the next round would also run one slot more per step.
    QObject::disconnect(stepping);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
  state.counters["frames"] = frames;
  state.counters["longest_frame_ms"] = longestFrame;
  state.counters["frames_over_16ms"] = slowFrames;
}
BENCHMARK(BM_CardBoundsAnimation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is being constructed, so the variable has to
  // be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    // The inner block makes the context, the service and the clip's directory go away before the
    // application object and the temporary root do.
    AppContext context;
    // Puts the app's files under the temporary root, so a run starts from empty storage and leaves
    // the user's own data alone.
    AppPaths::setRoot(root.path());
    if (!mpvApi().loaded()) {
      std::fprintf(stderr, "%s\n", qPrintable(mpvApi().error));
      return 1;
    }
    QTemporaryDir dir;
    FakeService service;
    fake = &service;
    maralen::installLoopbackServers(service);
    const QByteArray clip = TestMedia::sineMp3(dir.path(), 20'000);
    if (clip.isEmpty()) {
      std::fprintf(stderr, "%s\n", TestMedia::kMissing);
      return 1;
    }
    // The playUrl in the card benchmark's play answer leads to this route, which therefore has to
    // exist before the benchmarks run.
    service.route("GET", "/api/MediaFile/card/stream", maralen::testing::fakeMedia(clip, "audio/mpeg"));
    // Initialize takes the flags it knows out of argv, so whatever the next check still finds
    // there is a mistyped or foreign argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  return status;
}
