#include "services/ai_secretary_model_service.h"

#include "utils/app_context.h"

namespace maralen {

AiSecretaryModelService& AiSecretaryModelService::instance() {
  return AppContext::current().get<AiSecretaryModelService>();
}

AiSecretaryModelService::AiSecretaryModelService() {
  connect(&timer_, &PeriodicTimer::tick, this, [this] { check(false); });
}

void AiSecretaryModelService::start() {
  if (disposed_) return;
  if (!timer_.isActive()) timer_.start(kCheckIntervalMs);
  check(true);
}

void AiSecretaryModelService::stop() {
  timer_.stop();
}

void AiSecretaryModelService::dispose() {
  disposed_ = true;
  stop();
}

void AiSecretaryModelService::check(bool installedOnly) {
  // No model can be installed without a speech runtime, so there is nothing
  // to compare with the catalogue.
  ++checks_;
  emit checked(installedOnly);
}

}  // namespace maralen
