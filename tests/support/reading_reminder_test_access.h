#pragma once

#include "services/reading_reminder_service.h"
#include "services/support_notification_service.h"

#include <utility>

namespace maralen {

// Tests replace where the reminders read the continue-reading list and the
// store from; the notifications stay the real ones over the context's host.
class ReadingReminderServiceTestAccess {
 public:
  static void setContinueReading(ReadingReminderService::ContinueReadingLoader loader) {
    ReadingReminderService::instance().continueReading_ = std::move(loader);
  }
  static void setStoreFactory(ReadingReminderService::StoreFactory factory) {
    ReadingReminderService::instance().storeFactory_ = std::move(factory);
  }
  // Nothing queued or running on the work chain.
  static bool isIdle() { return ReadingReminderService::instance().work_.isIdle(); }
  static void setNotifications(std::shared_ptr<ReadingReminderNotifications> notifications) {
    ReadingReminderService::instance().notifications_ = std::move(notifications);
  }
};

}  // namespace maralen
