#include "services/reading_session_sink.h"

#include "utils/app_context.h"

#include <algorithm>

namespace maralen {

namespace {

struct SinkSlot {
  std::shared_ptr<ReadingSessionSink> sink = std::make_shared<ReadingSessionStandIn>();
};

struct GoalChannelSlot {
  ReadingGoalChannel channel;
};

}  // namespace

ReadingSessionSink::~ReadingSessionSink() = default;

QCoro::Task<DailyReadingProgress> ReadingSessionSink::loadToday() {
  co_return DailyReadingProgress{};
}

ReadingGoalChannel& ReadingSessionSink::goalChanges() {
  return AppContext::current().get<GoalChannelSlot>().channel;
}

ReadingSessionSink& ReadingSessionSink::instance() {
  return *shared();
}

std::shared_ptr<ReadingSessionSink> ReadingSessionSink::shared() {
  return AppContext::current().get<SinkSlot>().sink;
}

void ReadingSessionSink::install(std::shared_ptr<ReadingSessionSink> sink) {
  AppContext::current().get<SinkSlot>().sink = sink ? std::move(sink) : std::make_shared<ReadingSessionStandIn>();
}

QString ReadingSessionStandIn::goalKey(const QString& kind, const QString& contentId, const QDateTime& start) {
  return kind + u':' + contentId + u':' + start.toUTC().toString(Qt::ISODateWithMs);
}

void ReadingSessionStandIn::recordSessionProgress(QString contentId, QString kind, qint64 seconds, QDateTime start) {
  seconds = std::clamp<qint64>(seconds, 0, kMaxSessionSeconds);
  if (contentId.isEmpty() || kind.isEmpty() || seconds < kMinGoalSeconds) return;
  qint64& kept = goals_[goalKey(kind, contentId, start)];
  // The largest report wins, not the sum: 30, 90 and then 60 seconds under one key leave 90, so a
  // repeated report adds nothing.
  kept = std::max(kept, seconds);
}

QCoro::Task<void> ReadingSessionStandIn::recordSession(qint64 seconds, BookModel book, QDateTime start,
                                                       UserModel user) {
  if (user.id && !user.id->isEmpty() && seconds >= kMinHabitSeconds)
    habits_.append(Habit{*user.id, book.id, seconds, start});
  co_return;
}

}  // namespace maralen
