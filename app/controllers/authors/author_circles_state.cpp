/*
 * Keeps a row of authors loaded and swaps it for another set on a timer. Loading, the timer and
 * the host's events meet in two places: loadCircles starts a request under a new number, and
 * scheduleRotation decides whether the next swap may be armed. An answer that lands calls
 * scheduleRotation, the timer calls fired, and fired calls loadCircles again, which closes the
 * cycle. Being hidden or in the background breaks the cycle, and coming back restarts it.
 */
#include "controllers/authors/author_circles_state.h"

#include "services/author_service.h"

#include <QDebug>

namespace maralen {

AuthorCirclesState::AuthorCirclesState(std::optional<QString> categoryScope, QList<BookModel> localBooks,
                                       AuthorService* service, bool startLoading, QObject* parent)
    : ScreenState(parent),
      service_(service ? service : &AuthorService::instance()),
      scope_(std::move(categoryScope)),
      books_(std::move(localBooks)) {
  // The remainder is 0..899999, so the first seed lies in 1..900000; swaps then count up from it
  // without wrapping.
  seed_ = int(Clock::current().nowMs() % kSeedModulus) + 1;
  LifecycleSource& lifecycle = LifecycleSource::instance();
  foreground_ = lifecycle.state() == AppLifecycleState::Resumed;
  connect(&lifecycle, &LifecycleSource::stateChanged, this, &AuthorCirclesState::onLifecycle);
  // loading_ starts out true, so without this load swaps are ignored and no timer is armed until
  // loadCircles() or setAnswer is called.
  if (startLoading) loadCircles();
}

AuthorCirclesState::~AuthorCirclesState() = default;

void AuthorCirclesState::onDispose() {
  timer_.cancel();
  disconnect(&LifecycleSource::instance(), nullptr, this, nullptr);
}

QList<AuthorCircleItem> AuthorCirclesState::tiles() const {
  return answer_ ? answer_->authors.mid(0, kMaxTiles) : QList<AuthorCircleItem>();
}

QString AuthorCirclesState::displayTitle() const {
  if (!answer_ || answer_->displayTitle.trimmed().isEmpty()) return QStringLiteral("Жазушылар");
  return answer_->displayTitle;
}

QString AuthorCirclesState::poolLine() const {
  const int pool = answer_ ? answer_->totalAuthorsInPool : int(tiles().size());
  return QStringLiteral("Барлығы %1 автор · 30 секунд сайын ауысады").arg(pool);
}

void AuthorCirclesState::loadCircles(bool nextRotation) {
  if (isDisposed()) return;
  // Only swaps give way to a running load. A full load goes ahead and outdates the running request
  // through the counter.
  if (nextRotation && (loading_ || rotating_)) return;
  timer_.cancel();
  const int request = ++requests_;
  if (nextRotation) {
    rotating_ = true;
    ++seed_;
  } else {
    // A full load clears the old authors at once, but isEmpty stays false through loading_, so the
    // row keeps its room.
    answer_.reset();
    loading_ = true;
    rotating_ = false;
  }
  emit changed();
  run(fetch(request), nextRotation ? QStringLiteral("author circles: swap") : QStringLiteral("author circles: load"));
}

QCoro::Task<void> AuthorCirclesState::fetch(int request) {
  const Lifetime alive = lifetime();
  std::optional<AuthorCirclesResponse> got;
  try {
    got = co_await service_->fetchAuthorCircles(scope_, books_, seed_);
  } catch (const std::exception& error) {
    // Lifetime is tested first because requests_ is a member and may be read only while the object
    // lives.
    if (!alive || request != requests_) co_return;
    qWarning().noquote() << "[Authors] the author row did not load:" << error.what();
  }
  if (!alive || request != requests_) co_return;
  // After a failure got is empty: a swap keeps the authors on show and tries again with the next
  // seed after the wait, while a full load has no answer and so arms no timer.
  if (got) answer_ = std::move(*got);
  loading_ = false;
  rotating_ = false;
  emit changed();
  scheduleRotation();
}

void AuthorCirclesState::setAnswer(AuthorCirclesResponse answer) {
  if (isDisposed()) return;
  // Raising the counter makes a fetch still under way fail its number test.
  ++requests_;
  answer_ = std::move(answer);
  loading_ = false;
  rotating_ = false;
  emit changed();
  scheduleRotation();
}

void AuthorCirclesState::scheduleRotation() {
  // Cancelling first means that a repeated call starts the full 30 seconds anew and that a failed
  // condition below leaves no timer running.
  timer_.cancel();
  if (isDisposed() || !shown_ || !foreground_ || loading_ || rotating_) return;
  if (!answer_ || answer_->authors.isEmpty()) return;
  timer_.start(kRotationMs, [this] { fired(); });
}

void AuthorCirclesState::fired() {
  if (isDisposed() || !shown_) return;
  // The view's test, when set, decides in place of foreground_. A "no" costs no request and just
  // waits another round.
  if (isVisible_ ? isVisible_() : foreground_) {
    loadCircles(true);
    return;
  }
  scheduleRotation();
}

void AuthorCirclesState::setConfiguration(std::optional<QString> categoryScope, QList<BookModel> localBooks) {
  // Both comparisons need the old values, so they come before the moves.
  const bool newScope = categoryScope != scope_;
  const bool firstBooks = books_.isEmpty() && !localBooks.isEmpty();
  scope_ = std::move(categoryScope);
  books_ = std::move(localBooks);
  if (newScope || firstBooks) loadCircles();
}

void AuthorCirclesState::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown)
    scheduleRotation();
  else
    timer_.cancel();
}

void AuthorCirclesState::onLifecycle(AppLifecycleState state) {
  foreground_ = state == AppLifecycleState::Resumed;
  if (foreground_)
    scheduleRotation();
  else
    timer_.cancel();
}

void AuthorCirclesState::openAuthorProfile(const AuthorCircleItem& item) {
  if (isDisposed()) return;
  timer_.cancel();
  emit authorOpenRequested(item);
}

void AuthorCirclesState::authorPageClosed() {
  if (isDisposed()) return;
  scheduleRotation();
}

}  // namespace maralen
