#include "controllers/user_settings_account.h"

#include <utility>

namespace maralen {

UserSettingsAccount::UserSettingsAccount() : UserSettingsAccount(std::make_unique<UserService>()) {}

UserSettingsAccount::UserSettingsAccount(std::unique_ptr<UserService> service) : service_(std::move(service)) {}

// The user service's operations hold their own share of its chain, so none
// of them needs this account to outlive it.
QCoro::Task<bool> UserSettingsAccount::isLoggedIn() {
  return service_->isLoggedIn();
}

QCoro::Task<std::optional<Json>> UserSettingsAccount::getPreferences() {
  return service_->getPreferences();
}

QCoro::Task<bool> UserSettingsAccount::updatePreferences(PreferencesUpload values) {
  return service_->updatePreferences(values.backgroundColor, values.fontSize, values.isDarkMode, values.lineHeight,
                                     values.useToteScript);
}

void UserSettingsAccount::dispose() {
  service_->dispose();
}

}  // namespace maralen
