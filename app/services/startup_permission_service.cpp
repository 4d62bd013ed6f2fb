/*
 * Records in the application context that storage permissions were requested, without asking the
 * system for anything; wasRequested() reads the same flag.
 */
#include "services/startup_permission_service.h"

#include "utils/app_context.h"

namespace maralen {
namespace {
struct Requested {
  bool value = false;
};
}  // namespace

QCoro::Task<void> StartupPermissionService::requestStoragePermissionsIfNeeded() {
  Requested& requested = AppContext::current().get<Requested>();
  if (requested.value) co_return;
  requested.value = true;
}

bool StartupPermissionService::wasRequested() {
  return AppContext::current().get<Requested>().value;
}

}  // namespace maralen
