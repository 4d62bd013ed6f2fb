#include "services/reader_journey_service.h"

#include "utils/app_context.h"

#include <memory>

namespace maralen {
namespace {

struct Instance {
  std::unique_ptr<ReaderJourneyService> service = std::make_unique<ReaderJourneyService>();
};

}  // namespace

ReaderJourneyService& ReaderJourneyService::instance() {
  return *AppContext::current().get<Instance>().service;
}

QCoro::Task<std::optional<bool>> ReaderJourneyService::toggleContentSave(QString, QString, bool) {
  co_return std::nullopt;
}

}  // namespace maralen
