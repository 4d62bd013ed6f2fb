#pragma once

#include "controllers/settings_account.h"
#include "services/user_service.h"

#include <memory>

namespace maralen {

// The settings controller's account: the signed-in user's server-side
// reading preferences, through a user service of its own.
class UserSettingsAccount final : public SettingsAccount {
 public:
  UserSettingsAccount();
  explicit UserSettingsAccount(std::unique_ptr<UserService> service);

  QCoro::Task<bool> isLoggedIn() override;
  QCoro::Task<std::optional<Json>> getPreferences() override;
  QCoro::Task<bool> updatePreferences(PreferencesUpload values) override;
  void dispose() override;

 private:
  std::unique_ptr<UserService> service_;
};

}  // namespace maralen
