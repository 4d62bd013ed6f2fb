/*
 * Counts the tasks a screen's state starts and passes its notices on until it is disposed. run()
 * raises a counter in the shared Work, track() lowers it when the task ends, and settled() waits
 * on a Completion that is released at zero or when the state is destroyed.
 */
#include "controllers/screen_state.h"

namespace maralen {

ScreenState::ScreenState(QObject* parent) : QObject(parent) {}

ScreenState::~ScreenState() {
  // The derived part is already destroyed here, so a derived onDispose runs only if dispose() was
  // called earlier.
  dispose();
  // Whoever waits for the work to settle goes on: nothing of it touches
  // the state any more.
  work_->release();
}

QString ScreenNotice::shownFailure(const QString& failure) {
  static const QString counter = QString::fromUtf8("\u6B21");
  if (!failure.contains(counter)) return failure;
  QString shown = failure;
  // Only the counter with a space before it and a colon after it is replaced; the number in front
  // stays.
  return shown.replace(QStringLiteral(" ") + counter + QStringLiteral(":"), QString::fromUtf8(" \u0631\u06D5\u062A:"));
}

void ScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  onDispose();
}

void ScreenState::Work::finishOne() {
  if (--pending == 0) release();
}

void ScreenState::Work::release() {
  if (!idle) return;
  // Taken out before completing, so a waiter that resumes and calls settled() again gets a fresh
  // Completion.
  Completion<void> waiting = *idle;
  idle.reset();
  waiting.complete();
}

void ScreenState::run(QCoro::Task<void> task, const QString& name) {
  // Counted before the task is tracked, because a task may finish without ever suspending.
  ++work_->pending;
  spawn(track(work_, std::move(task)), name);
}

QCoro::Task<void> ScreenState::track(std::shared_ptr<Work> work, QCoro::Task<void> task) {
  struct Done {
    std::shared_ptr<Work> work;
    // A destructor, so the count also drops when the task throws.
    ~Done() { work->finishOne(); }
  } done{work};
  co_await task;
}

QCoro::Task<void> ScreenState::settled() {
  if (work_->pending == 0) co_return;
  if (!work_->idle) work_->idle.emplace();
  const Completion<void> idle = *work_->idle;
  co_await idle;
}

void ScreenState::post(ScreenNotice notice) {
  if (disposed_) return;
  notices_.append(notice);
  emit noticePosted(notices_.constLast());
}

void ScreenState::postInfo(const QString& text, std::optional<qint64> durationMs) {
  post({ScreenNotice::Kind::Info, text, durationMs, {}, {}, {}});
}

void ScreenState::postSuccess(const QString& text, std::optional<qint64> durationMs) {
  post({ScreenNotice::Kind::Success, text, durationMs, {}, {}, {}});
}

void ScreenState::postError(const QString& text, std::optional<qint64> durationMs) {
  post({ScreenNotice::Kind::Error, text, durationMs, {}, {}, {}});
}

}  // namespace maralen
