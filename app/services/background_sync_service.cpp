#include "services/background_sync_service.h"

#include "utils/app_context.h"

namespace maralen {
namespace {
struct Flag {
  bool initialized = false;
};
}  // namespace

QCoro::Task<void> BackgroundSyncService::initialize() {
  AppContext::current().get<Flag>().initialized = true;
  co_return;
}

bool BackgroundSyncService::isInitialized() {
  return AppContext::current().get<Flag>().initialized;
}

}  // namespace maralen
