#pragma once

// What the walks through the real screens share: the application object
// that watches every event it delivers, as the program's host does for its
// stall report; input posted as it arrives; the steps, each watched from its
// input to its settling; and the shelf the fake service answers with.
#include "platform/stall_monitor.h"
#include "utils/json.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace maralen::bench {

// Watches every event it delivers while a monitor is set.
class WatchedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  maralen::StallMonitor* monitor = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    maralen::StallMonitor* const watching = monitor;
    if (!watching) return QApplication::notify(receiver, event);
    watching->enter(receiver, event);
    const bool handled = QApplication::notify(receiver, event);
    if (monitor == watching) watching->leave();
    return handled;
  }
};

inline WatchedApplication* watchedApp() {
  return static_cast<WatchedApplication*>(QCoreApplication::instance());
}

// Runs `work` as an event of its own, as input arrives.
class Poster final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (work_) std::exchange(work_, {})();
    return true;
  }
  void post(std::function<void()> work) {
    work_ = std::move(work);
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

 private:
  std::function<void()> work_;
};

// Watches every event the application delivers from its making to
// finish(), as the program's stall report does, into the report at `path`;
// finish() writes the turns over 16 ms to standard error with what ran in
// them, each after `label` when there is one.
class WatchedTurns {
 public:
  WatchedTurns(const QString& path, const char* label) : path_(path), label_(label), monitor_(path) {
    monitor_.watchDispatcher();
    watchedApp()->monitor = &monitor_;
  }
  ~WatchedTurns() { finish(); }
  WatchedTurns(const WatchedTurns&) = delete;
  WatchedTurns& operator=(const WatchedTurns&) = delete;

  const maralen::StallMonitor::Summary& finish() {
    if (finished_) return monitor_.summary();
    finished_ = true;
    watchedApp()->monitor = nullptr;
    monitor_.finish();
    QFile report(path_);
    if (report.open(QIODevice::ReadOnly))
      for (const QByteArray& line : report.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith("{\"summary\"")) continue;
        if (label_)
          std::fprintf(stderr, "%s: %s\n", label_, line.constData());
        else
          std::fprintf(stderr, "%s\n", line.constData());
      }
    return monitor_.summary();
  }

 private:
  QString path_;
  const char* label_;
  maralen::StallMonitor monitor_;
  bool finished_ = false;
};

// The steps of a walk: each reports its longest UI-thread turn
// ("<step>_longest_ms", with the thread's own processor time in it,
// "<step>_longest_cpu_ms") and its turns over 16 ms ("<step>_over_16ms");
// "walk_*" sums them up. The turns over 16 ms go to standard error with
// what ran in them.
class Walk {
 public:
  explicit Walk(QString folder) : folder_(std::move(folder)) {}

  template <typename Body>
  void step(const char* name, Body&& body) {
    WatchedTurns watched(QDir(folder_).filePath(QString::fromLatin1(name) + QStringLiteral(".jsonl")), name);
    body();
    steps_.push_back(Step{name, watched.finish()});
  }

  void report(benchmark::State& state) const {
    double longest = 0, longestCpu = 0, over = 0;
    for (const Step& s : steps_) {
      const std::string n(s.name);
      state.counters[n + "_longest_ms"] = double(s.summary.longestNs) / 1e6;
      state.counters[n + "_longest_cpu_ms"] = double(s.summary.longestCpuNs) / 1e6;
      state.counters[n + "_over_16ms"] = double(s.summary.stalls);
      longest = std::max(longest, double(s.summary.longestNs) / 1e6);
      longestCpu = std::max(longestCpu, double(s.summary.longestCpuNs) / 1e6);
      over += double(s.summary.stalls);
    }
    state.counters["walk_longest_ms"] = longest;
    state.counters["walk_longest_cpu_ms"] = longestCpu;
    state.counters["walk_over_16ms"] = over;
  }

 private:
  struct Step {
    const char* name;
    maralen::StallMonitor::Summary summary;
  };

  QString folder_;
  std::vector<Step> steps_;
};

// The shelf's list of `count` books: `firstId` newest, then books of twelve
// categories, each with a cover of its own.
inline Json walkShelfList(const QString& firstId, int count) {
  static const char* const kTitles[] = {"Абай жолы",   "Қан мен тер",     "Ақбілек", "Күлпаш",      "Көшпенділер",
                                        "Қараш-Қараш", "Менің атым Қожа", "Ботагөз", "Оянған өлке", "Ұлпан"};
  Json books = Json::array();
  for (int i = 0; i < count; ++i) {
    const QString id = i == 0 ? firstId : QStringLiteral("shelf-%1").arg(i);
    const QString title =
        i == 0 ? QStringLiteral("Дала жолы") : QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitles[i % 10])).arg(i);
    // Newest first: the first book, then the others a day apart.
    const QString created = QDateTime(QDate(2024, 9, 30), QTime(9, 0), Qt::UTC).addDays(-i).toString(Qt::ISODate);
    books.push_back(Json{{"id", toStd(id)},
                         {"title", toStd(title)},
                         {"author", i % 2 ? "Мұхтар Әуезов" : "Ілияс Есенберлин"},
                         {"description", "Қазақ әдебиетінің інжу-маржаны, дала мен адам туралы."},
                         {"categoryId", toStd(QStringLiteral("c%1").arg(i % 12))},
                         {"coverUrl", toStd(QStringLiteral("/uploads/%1/cover.png").arg(id))},
                         {"createdAt", toStd(created)},
                         {"updatedAt", "2024-01-01T09:00:00Z"},
                         {"isActive", true}});
  }
  return books;
}

inline Json walkCategoryList() {
  static const char* const kNames[] = {"Проза", "Поэзия", "Тарих",    "Балалар", "Ғылым",  "Өнер",
                                       "Дін",   "Саяхат", "Өмірбаян", "Драма",   "Ертегі", "Публицистика"};
  Json categories = Json::array();
  for (int i = 0; i < 12; ++i)
    categories.push_back(Json{{"id", toStd(QStringLiteral("c%1").arg(i))}, {"name", kNames[i]}, {"displayOrder", i}});
  return categories;
}

// A cover of 300 x 450 in a colour of its own.
inline QByteArray walkCover(const QString& path) {
  QImage image(300, 450, QImage::Format_RGB32);
  const int seed = int(qHash(path) % 360);
  image.fill(QColor::fromHsv(seed, 120, 200));
  QPainter painter(&image);
  painter.fillRect(30, 60, 240, 80, QColor::fromHsv((seed + 180) % 360, 80, 240));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace maralen::bench
