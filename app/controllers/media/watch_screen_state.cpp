/*
 * Runs the opener's delete of a watched item, one at a time, and turns a throw into an error
 * notice and a false result.
 */
#include "controllers/media/watch_screen_state.h"

#include "controllers/media/video_source_rules.h"
#include "utils/app_error.h"

namespace maralen {

WatchScreenState::WatchScreenState(bool canDelete, WatchDeleteAction onDelete, QObject* parent)
    : ScreenState(parent), canDelete_(canDelete), onDelete_(std::move(onDelete)) {}

QCoro::Task<bool> WatchScreenState::deleteItem() {
  if (!canDelete_ || !onDelete_ || isDeleting_ || isDisposed()) co_return false;
  const Lifetime alive = lifetime();
  // The action is the opener's: a copy outlives this state while it runs.
  const WatchDeleteAction action = onDelete_;
  isDeleting_ = true;
  emit changed();
  bool deleted = false;
  try {
    deleted = co_await action();
  } catch (...) {
    const QString error = describeException(std::current_exception());
    if (alive) postError(VideoSourceRules::describeUrlsInText(error));
  }
  // The screen may be gone after the wait, so no member is touched before this test; the caller
  // then gets false even if the delete succeeded.
  if (!alive) co_return false;
  isDeleting_ = false;
  emit changed();
  co_return deleted;
}

}  // namespace maralen
