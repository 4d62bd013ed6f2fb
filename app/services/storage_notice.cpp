/*
 * Keeps the storage-limited flag, one per application context, and signals listeners when its
 * value changes.
 */
#include "services/storage_notice.h"

#include "utils/app_context.h"

namespace maralen {

StorageNotice& StorageNotice::instance() {
  return AppContext::current().get<StorageNotice>();
}

void StorageNotice::setLimited(bool limited) {
  if (limited == limited_) return;
  limited_ = limited;
  emit limitedChanged(limited);
}

}  // namespace maralen
