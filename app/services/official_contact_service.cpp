/*
 * Passes support contact requests to a source function kept in the application context. install
 * sets that function, and fetchContact awaits its answer or gives none while the slot is empty.
 */
#include "services/official_contact_service.h"

#include "utils/app_context.h"

namespace maralen {

namespace {

struct ContactSourceSlot {
  OfficialContactService::Source source;
};

}  // namespace

QCoro::Task<std::optional<Json>> OfficialContactService::fetchContact() {
  const Source source = AppContext::current().get<ContactSourceSlot>().source;
  if (!source) co_return std::nullopt;
  QCoro::Task<std::optional<Json>> answer = source();
  co_return co_await answer;
}

void OfficialContactService::install(Source source) {
  AppContext::current().get<ContactSourceSlot>().source = std::move(source);
}

}  // namespace maralen
