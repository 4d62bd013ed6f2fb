#include "services/background_update_service.h"

#include "utils/app_context.h"

namespace maralen {

namespace {

struct UpdateCheckSlot {
  BackgroundUpdateService::Check check;
};

}  // namespace

QCoro::Task<std::optional<UpdateInfo>> BackgroundUpdateService::checkAndDownload(bool force) {
  const Check check = AppContext::current().get<UpdateCheckSlot>().check;
  if (!check) co_return std::nullopt;
  QCoro::Task<std::optional<UpdateInfo>> answer = check(force);
  co_return co_await answer;
}

void BackgroundUpdateService::install(Check check) {
  AppContext::current().get<UpdateCheckSlot>().check = std::move(check);
}

}  // namespace maralen
