// My courses with 1,000 courses scrolled frame by frame at 1280 x 720, the
// covers coming from the image cache (loaded once before the frames): each
// iteration moves the list and paints its viewport. A frame of 60 per
// second has 16 ms; frames_per_second is the rate on CPU time, and
// pictures_alive shows that only the cards in view have picture views.
#include "platform/app_paths.h"
#include "screens/courses/purchased_courses_screen.h"
#include "services/image_loader.h"
#include "utils/app_context.h"
#include "widgets/model_list_view.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

// A few small covers as inline pictures, so that the cache holds them all.
QStringList covers(int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) {
    QImage image(128, 128, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    out << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
  }
  return out;
}

void warm(const QStringList& candidates) {
  for (const QString& candidate : candidates) {
    bool done = false;
    auto task = [](QString c, bool* flag) -> QCoro::Task<void> {
      try {
        co_await maralen::ImageLoader::load(c);
      } catch (...) {
      }
      *flag = true;
    }(candidate, &done);
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void BM_MyCoursesScroll(benchmark::State& state) {
  const QStringList pictures = covers(24);
  warm(pictures);
  QList<maralen::Course> courses;
  for (int i = 0; i < state.range(0); ++i) {
    maralen::Course course;
    course.courseId = QStringLiteral("c%1").arg(i);
    course.title = QStringLiteral("Қазақ хандығының тарихы, %1-курс").arg(i);
    course.lessonCount = 12;
    course.duration = 150;
    course.instructorName = QStringLiteral("Ерлан Сәдуақасов");
    course.thumbnailUrl = pictures[i % pictures.size()];
    courses << course;
  }
  maralen::PurchasedCoursesScreen screen(false, nullptr);
  screen.resize(1280, 720);
  screen.show();
  screen.state()->setCourses(courses);
  QApplication::processEvents();
  maralen::ModelListView* list = screen.list();
  QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int offset = 0;
  for (auto _ : state) {
    offset = (offset + 37) % std::max(1, list->maximumScrollExtent());
    list->jumpTo(offset);
    QPainter painter(&frame);
    list->viewport()->render(&painter);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pictures_alive"] = list->pictureCount();
}
BENCHMARK(BM_MyCoursesScroll)->Arg(1'000)->ArgName("courses")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  maralen::AppContext context;
  QTemporaryDir root;
  maralen::AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  maralen::AppPaths::setRoot(QString());
  return 0;
}
