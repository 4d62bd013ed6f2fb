// The media hub's page, optimised build, offscreen at 1280 x 720, against the
// fake service over HTTPS: a hub of 80 courses (3 sections of 6 lessons
// each), 20 uploads (four of them lessons' media, two a course's own, so 14
// listed) and 30 configured categories (18 video, 12 audio), every card with
// a cover served as a 640 x 360 PNG.
// - HubFullRedraw: the page drawn again from the state after the signed-in
//   user changed (administrator and editor in turn: every card changes and
//   is made again), through the course-content exclusion, the sections, the
//   chips, the layout and the painted frame: "redraw_cpu_ms" (the UI
//   thread's processor time until the frame is painted; goal under 16 ms),
//   with "page_ms" the state's part alone and the UI thread's longest turn.
// - HubOpen: the hub made cold, its caches read and the service's answers
//   drawn until every cover in sight shows: the UI thread's longest turn.
// - HubScroll: the page scrolled 40 pixels a frame from top to bottom with
//   its covers, each frame painted: "frames_per_second" on the UI thread's
//   processor time (goal 60), beside the wall-time rate and the frame times.
// - HubTabSwitch: a tap on the video tab, then on the all tab: the UI
//   thread's processor time from the tap to the painted frame of the page
//   laid out again (goal under 16 ms), and the longest turn while the tab's
//   180 ms turn runs.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/media/media_hub_state.h"
#include "platform/app_paths.h"
#include "screens/media/media_hub_screen.h"
#include "storage/prefs_store.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "widgets/media/media_hub_parts.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include <time.h>

namespace {

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeRequest;
using maralen::testing::FakeService;

FakeService* fake = nullptr;

constexpr int kCourses = 80;
constexpr int kUploads = 20;
constexpr int kVideoCategories = 18;
constexpr int kAudioCategories = 12;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool runUntil(const std::function<bool()>& done, int limitMs = 60'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  return done();
}

std::string text(const QString& value) {
  return value.toStdString();
}

QString coverPath(const QString& name) {
  return QStringLiteral("/covers/%1.png").arg(name);
}

QByteArray coverPng(int seed) {
  QImage image(640, 360, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 360);
  gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
  gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 90) % 360, 160, 120));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("Noto Sans"), 48, QFont::Bold));
  painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool isAudio(const QString& type) {
  return type == QLatin1String("audio");
}

QString categoryName(const QString& type, int i) {
  static const char* const kWords[] = {"Әдебиет", "Тарих", "Поэзия", "Роман", "Ертегі", "Ғылым"};
  const QString kind = isAudio(type) ? QStringLiteral("аудио") : QStringLiteral("видео");
  return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(kWords[i % 6]), kind).arg(i);
}

Json categories(const QString& type) {
  Json list = Json::array();
  const int count = isAudio(type) ? kAudioCategories : kVideoCategories;
  const int base = isAudio(type) ? 100 : 0;
  for (int i = 0; i < count; ++i)
    list.push_back({{"id", base + i},
                    {"name", text(categoryName(type, i))},
                    {"mediaType", text(type)},
                    {"slug", text(QStringLiteral("%1-%2").arg(type).arg(i))},
                    {"sortOrder", i % 5}});
  return list;
}

// The lesson whose media an upload is: the first lesson of courses 0 to 3.
QString lessonMediaId(int course, int section, int lesson) {
  return QStringLiteral("media-%1-%2-%3").arg(course).arg(section).arg(lesson);
}

Json courseJson(int c) {
  const bool audio = c % 2 == 0;
  Json sections = Json::array();
  for (int s = 0; s < 3; ++s) {
    Json lessons = Json::array();
    for (int l = 0; l < 6; ++l)
      lessons.push_back({{"contentId", text(QStringLiteral("c%1-%2-%3").arg(c).arg(s).arg(l))},
                         {"title", text(QStringLiteral("Тарау %1.%2").arg(c).arg(s * 6 + l))},
                         {"contentType", audio ? "Audio" : "Video"},
                         {"mediaFileId", text(lessonMediaId(c, s, l))},
                         {"isPublished", true},
                         {"orderIndex", l}});
    sections.push_back(
        {{"sectionId", text(QStringLiteral("s%1-%2").arg(c).arg(s))}, {"orderIndex", s}, {"contents", lessons}});
  }
  const QString type = audio ? QStringLiteral("audio") : QStringLiteral("video");
  const int category = audio ? c % kAudioCategories : c % kVideoCategories;
  return {
      {"courseId", text(QStringLiteral("course-%1").arg(c))},
      {"title", text(QStringLiteral("Кітапбаян: Роман %1").arg(c))},
      {"shortDescription", "Романның қысқаша мазмұны, подкаст түрінде, бірнеше бөлімде айтылады."},
      {"instructorName", c % 3 ? "Асел Нұрланқызы" : ""},
      {"studentCount", c * 137},
      {"categoryName", text(categoryName(type, category))},
      {"thumbnailUrl", text(fake->url(coverPath(QStringLiteral("c%1").arg(c))).toString())},
      {"isPublished", true},
      {"lessonCount", 18},
      {"createdAt", text(QStringLiteral("2025-%1-1%2T10:00:00Z").arg(1 + c % 9, 2, 10, QLatin1Char('0')).arg(c % 10))},
      {"sections", sections}};
}

// Uploads 0 to 3 are lessons' media, 4 and 5 belong to a course; the rest
// are listed.
QString uploadId(int i) {
  return i < 4 ? lessonMediaId(i, 0, 0) : QStringLiteral("upload-%1").arg(i);
}

Json uploadRow(int i) {
  const bool audio = i % 3 == 0;
  const QString type = audio ? QStringLiteral("audio") : QStringLiteral("video");
  Json row{{"id", text(uploadId(i))},
           {"mediaType", text(type)},
           {"title", text(QStringLiteral("Кітапбаян: жүктелген %1").arg(i))},
           {"topic", "Әдебиет"},
           {"introduction", "Шығарманың қысқаша баяндамасы."},
           {"createdAtUtc", text(QStringLiteral("2026-01-%1T09:30:00Z").arg(1 + i, 2, 10, QLatin1Char('0')))},
           {"mediaCategoryId", audio ? 100 + i % kAudioCategories : i % kVideoCategories},
           {"mediaCategoryName", text(categoryName(type, i))},
           {"localUrl", text(QStringLiteral("/api/MediaFile/upload-%1/stream").arg(i))},
           {"thumbnailUrl", text(fake->url(coverPath(QStringLiteral("u%1").arg(i))).toString())},
           {"status", i % 4 ? "ready" : "uploading"}};
  if (i == 4 || i == 5) row["courseId"] = "course-7";
  return row;
}

// What this machine kept of its uploads: the same ids, with publish results.
QList<UploadedMediaItem> localUploads() {
  QList<UploadedMediaItem> out;
  for (int i = 0; i < kUploads; ++i) {
    UploadedMediaItem item = UploadedMediaItem::fromServerJson(uploadRow(i));
    if (!item.isAudio()) {
      MediaVideoPlatformResult youtube;
      youtube.platform = MediaVideoPlatform::youtube;
      youtube.status = i % 2 ? MediaVideoPublishStatus::pending : MediaVideoPublishStatus::inProgress;
      MediaVideoPlatformResult tencent;
      tencent.platform = MediaVideoPlatform::tencent;
      tencent.status = MediaVideoPublishStatus::pending;
      item.platformResults = {youtube, tencent};
    }
    out << item;
  }
  return out;
}

void serve() {
  Json courses = Json::array();
  for (int c = 0; c < kCourses; ++c) courses.push_back(courseJson(c));
  fake->route("GET", "/api/Course", FakeAnswer::json(Json{{"items", courses}}));
  const Json video = categories(QStringLiteral("video"));
  const Json audio = categories(QStringLiteral("audio"));
  fake->route("GET", "/api/media/categories", [video, audio](const FakeRequest& request) {
    return FakeAnswer::json(request.queryValue(u"mediaType") == QStringLiteral("audio") ? audio : video);
  });
  Json rows = Json::array();
  for (int i = 0; i < kUploads; ++i) rows.push_back(uploadRow(i));
  fake->route("GET", "/api/media/list", FakeAnswer::json(rows));
  for (int c = 0; c < kCourses; ++c)
    fake->route("GET", coverPath(QStringLiteral("c%1").arg(c)), FakeAnswer::text(coverPng(c), "image/png"));
  for (int i = 0; i < kUploads; ++i)
    fake->route("GET", coverPath(QStringLiteral("u%1").arg(i)), FakeAnswer::text(coverPng(100 + i), "image/png"));
}

// This machine's list of its uploads, as the hub left it.
QCoro::Task<void> seedUploads() {
  QCoro::Task<PrefsStore> getting = PrefsStore::getInstance();
  PrefsStore store = co_await getting;
  QCoro::Task<bool> writing =
      store.setString(QString::fromLatin1(MediaHubState::kUploadsKey), MediaHubState::encodeUploads(localUploads()));
  co_await writing;
}

UserModel administrator() {
  return UserModel::fromJson(Json{{"id", "bench-admin"}, {"username", "bench"}, {"roles", {"admin"}}});
}

UserModel editor() {
  return UserModel::fromJson(Json{{"id", "bench-editor"}, {"username", "bench"}, {"roles", {"editor"}}});
}

bool coversShown(const MediaHubScreen& screen) {
  for (const MediaCatalogCard* card : screen.cards())
    if (!card->cover()->showsPicture()) return false;
  return true;
}

// Tells when the window has painted: the page's root gets a paint event
// for every frame the window draws.
class PaintWatch final : public QObject {
 public:
  explicit PaintWatch(QWidget* window) { window->installEventFilter(this); }
  int frames = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++frames;
    return false;
  }
};

// What one change cost until its frame was painted: wall time, and the UI
// thread's own processor time (the work, without waiting for the platform's
// next frame or for a processor on a loaded machine).
struct Frame {
  double wallMs = 0;
  double cpuMs = 0;
};

// The hub loaded, laid out and shown with every cover.
struct Hub {
  Hub() : screen(administrator(), {}, false, nullptr), watch(&screen) {
    screen.resize(1280, 720);
    screen.show();
    MediaHubState* state = screen.state();
    QCoro::Task<void> restoring = state->restoreUploadedVideos();
    bench::drive(restoring);
    QCoro::Task<void> loading = state->loadMediaHub();
    bench::drive(loading);
    ready = runUntil([&] { return state->pendingWork() == 0 && !state->isLoading() && !screen.cards().isEmpty(); }) &&
            runUntil([&] { return coversShown(screen); });
    runUntil([] { return false; }, 300);
  }

  // Makes the change, then runs the event loop as the program does until
  // the window has painted the frame that shows it.
  Frame drawn(const std::function<void()>& change) {
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    const int before = watch.frames;
    change();
    QTimer wake;
    wake.start(50);
    while (watch.frames == before && clock.elapsed() < 10'000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {double(clock.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
  }

  MediaHubScreen screen;
  PaintWatch watch;
  bool ready = false;
};

// Runs the event loop for `ms`, giving the UI thread's longest turn.
double longestTurnFor(int ms, double* cpu) {
  bench::StallMonitor monitor;
  monitor.start();
  runUntil([] { return false; }, ms);
  const double longest = monitor.stop();
  *cpu = monitor.longestCpuMs();
  return longest;
}

void BM_HubFullRedraw(benchmark::State& state) {
  Hub hub;
  if (!hub.ready) {
    state.SkipWithError("the hub did not load with its covers");
    return;
  }
  MediaHubState* hubState = hub.screen.state();
  // The catalogue in sight, so that the change shows.
  if (auto* body = hub.screen.scrollArea()->widget()->findChild<MediaCatalogBody*>())
    hub.screen.scrollArea()->verticalScrollBar()->setValue(body->y());
  runUntil([&] { return coversShown(hub.screen); });
  bool administratorShown = true;
  double pageMs = 0;
  double slowest = 0;
  double slowestCpu = 0;
  double longest = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    QElapsedTimer page;
    page.start();
    const MediaHubPage computed = hubState->page();
    benchmark::DoNotOptimize(computed.uploadSections.size());
    pageMs = std::max(pageMs, double(page.nsecsElapsed()) / 1e6);

    // The signed-in user changes between an administrator and an editor:
    // the platform badges and the courses' delete buttons come and go, so
    // every card is made again and the page is laid out and painted anew.
    administratorShown = !administratorShown;
    bench::StallMonitor monitor;
    monitor.start();
    const Frame frame = hub.drawn([&] { hubState->setCurrentUser(administratorShown ? administrator() : editor()); });
    state.SetIterationTime(frame.cpuMs / 1e3);
    slowest = std::max(slowest, frame.wallMs);
    slowestCpu = std::max(slowestCpu, frame.cpuMs);
    runUntil([&] { return coversShown(hub.screen); });
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
  }
  const MediaHubPage shown = hubState->page();
  state.counters["cards_made"] = double(hub.screen.cards().size());
  state.counters["sections"] = double(shown.uploadSections.size() + (shown.courses.isEmpty() ? 0 : 1));
  state.counters["chips"] = double(shown.chips.size());
  state.counters["uploads_listed"] = double(hubState->catalogEntries().size());
  state.counters["page_ms"] = pageMs;
  state.counters["redraw_cpu_ms_slowest"] = slowestCpu;
  state.counters["redraw_wall_ms_slowest"] = slowest;
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_HubFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The hub opened cold: made, its caches read and the service's answers
// drawn, until every cover shows; the UI thread's longest turn on the way.
void BM_HubOpen(benchmark::State& state) {
  double longest = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    bench::StallMonitor monitor;
    monitor.start();
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    {
      Hub hub;
      ready = hub.ready;
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    if (!ready) {
      state.SkipWithError("the hub did not load with its covers");
      return;
    }
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_HubOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HubScroll(benchmark::State& state) {
  Hub hub;
  if (!hub.ready) {
    state.SkipWithError("the hub did not load with its covers");
    return;
  }
  QScrollBar* bar = hub.screen.scrollArea()->verticalScrollBar();
  double longest = 0;
  double longestCpu = 0;
  double total = 0;
  double totalCpu = 0;
  int frames = 0;
  int slow = 0;
  int slowCpu = 0;
  for (auto _ : state) {
    bar->setValue(0);
    hub.screen.repaint();
    QElapsedTimer round;
    round.start();
    for (int offset = 40; offset <= bar->maximum(); offset += 40) {
      QElapsedTimer frame;
      frame.start();
      const double cpuBefore = threadCpuMs();
      bar->setValue(offset);
      hub.screen.repaint();
      const double ms = double(frame.nsecsElapsed()) / 1e6;
      const double cpu = threadCpuMs() - cpuBefore;
      longest = std::max(longest, ms);
      longestCpu = std::max(longestCpu, cpu);
      total += ms;
      totalCpu += cpu;
      ++frames;
      if (ms > 1000.0 / 60.0) ++slow;
      if (cpu > 1000.0 / 60.0) ++slowCpu;
    }
    state.SetIterationTime(double(round.nsecsElapsed()) / 1e9);
  }
  state.counters["page_height_px"] = double(bar->maximum() + bar->pageStep());
  state.counters["frames"] = frames;
  state.counters["mean_frame_ms"] = frames ? total / frames : 0;
  state.counters["longest_frame_ms"] = longest;
  state.counters["mean_frame_cpu_ms"] = frames ? totalCpu / frames : 0;
  state.counters["longest_frame_cpu_ms"] = longestCpu;
  state.counters["frames_over_16_7ms"] = slow;
  state.counters["frames_over_16_7ms_cpu"] = slowCpu;
  state.counters["frames_per_second"] = frames && totalCpu > 0 ? 1000.0 * frames / totalCpu : 0;
  state.counters["frames_per_second_wall"] = frames && total > 0 ? 1000.0 * frames / total : 0;
}
BENCHMARK(BM_HubScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HubTabSwitch(benchmark::State& state) {
  Hub hub;
  if (!hub.ready) {
    state.SkipWithError("the hub did not load with its covers");
    return;
  }
  double longest = 0;
  double longestCpu = 0;
  double slowest = 0;
  double slowestCpu = 0;
  bool toVideo = false;
  for (auto _ : state) {
    toVideo = !toVideo;
    const MediaPrimaryTab tab = toVideo ? MediaPrimaryTab::video : MediaPrimaryTab::all;
    const Frame frame = hub.drawn([&] { hub.screen.tabButton(tab)->click(); });
    state.SetIterationTime(frame.cpuMs / 1e3);
    slowest = std::max(slowest, frame.wallMs);
    slowestCpu = std::max(slowestCpu, frame.cpuMs);
    // The tab's 180 ms turn, and the frames it paints.
    double cpu = 0;
    longest = std::max(longest, longestTurnFor(MediaHubToggleButton::kAnimationMs + 60, &cpu));
    longestCpu = std::max(longestCpu, cpu);
  }
  state.counters["cards_made_after"] = double(hub.screen.cards().size());
  state.counters["switch_cpu_ms_slowest"] = slowestCpu;
  state.counters["switch_wall_ms_slowest"] = slowest;
  state.counters["longest_turn_after_ms"] = longest;
  state.counters["longest_turn_after_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_HubTabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    FakeService service;
    fake = &service;
    maralen::installLoopbackServers(service);
    serve();
    {
      QCoro::Task<void> seeding = seedUploads();
      bench::drive(seeding);
    }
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
