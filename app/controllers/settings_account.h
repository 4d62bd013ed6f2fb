#pragma once

#include "utils/json.h"

#include <QRgb>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The reading settings as they are sent to the signed-in user's account.
struct PreferencesUpload {
  QRgb backgroundColor = 0xFFFFFFFF;  // 32-bit ARGB
  bool isDarkMode = false;
  // Left out until the user or the server has chosen a script.
  std::optional<bool> useToteScript;
  double fontSize = 20;  // the stored size, not the effective one
  double lineHeight = 1.7;

  bool operator==(const PreferencesUpload&) const = default;
};

// What the settings controller needs of the user's session: whether someone
// is signed in, and the server-side copy of the reading preferences. The
// controller owns its account and disposes it with itself.
class SettingsAccount {
 public:
  virtual ~SettingsAccount() = default;

  virtual QCoro::Task<bool> isLoggedIn() = 0;
  // The preferences object the server holds; nothing when it has none or
  // cannot be asked.
  virtual QCoro::Task<std::optional<Json>> getPreferences() = 0;
  // True when the server stored them.
  virtual QCoro::Task<bool> updatePreferences(PreferencesUpload values) = 0;
  // Closes whatever the account holds open; nothing is asked of it after.
  virtual void dispose() = 0;
};

// The account of a process in which nobody can sign in: nothing is read from
// or sent to a server.
class SignedOutSettingsAccount final : public SettingsAccount {
 public:
  QCoro::Task<bool> isLoggedIn() override { co_return false; }
  QCoro::Task<std::optional<Json>> getPreferences() override { co_return std::nullopt; }
  QCoro::Task<bool> updatePreferences(PreferencesUpload) override { co_return false; }
  void dispose() override {}
};

}  // namespace maralen
