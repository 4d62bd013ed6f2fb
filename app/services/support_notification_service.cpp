#include "services/support_notification_service.h"

#include "utils/app_context.h"

namespace maralen {

namespace {

struct SupportNotificationSlot {
  std::shared_ptr<SupportNotificationService> service = std::make_shared<SupportNotificationService>();
};

}  // namespace

SupportNotificationService::~SupportNotificationService() = default;

SupportNotificationService& SupportNotificationService::instance() {
  return *AppContext::current().get<SupportNotificationSlot>().service;
}

void SupportNotificationService::install(std::shared_ptr<SupportNotificationService> service) {
  AppContext::current().get<SupportNotificationSlot>().service =
      service ? std::move(service) : std::make_shared<SupportNotificationService>();
}

}  // namespace maralen
