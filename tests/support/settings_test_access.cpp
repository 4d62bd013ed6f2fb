// The settings controller's test-only setter, kept out of the shipped module.
#include "controllers/settings_controller.h"
#include "utils/app_context.h"

namespace maralen {

void SettingsController::useInstanceForTests(std::unique_ptr<SettingsController> controller) {
  AppContext::current().get<Instance>().controller = std::move(controller);
}

}  // namespace maralen
