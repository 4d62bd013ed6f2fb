/*
 * Runs a settings controller over the signed-in user's account and checks its traffic with the
 * preferences endpoint. With a stored token, creating the controller sends a GET whose answer
 * fills the settings, and a later change goes back in a PUT once the debounce time has passed on
 * the virtual clock. Without a token the same steps must send nothing.
 */
#include "controllers/user_settings_account.h"

#include "controllers/settings_controller.h"
#include "services/client_chain_fixture.h"

namespace maralen::testing {
namespace {

QCoro::Task<std::optional<QString>> noCountry(bool) {
  co_return std::nullopt;
}

// The settings controller over the session's account, against the fake
// service: what the server holds is loaded, and a change goes back to it.
class UserSettingsAccountTest : public ClientChainTest {
 protected:
  // Returns only after the first load is over, so a test's own change cannot race with the loaded
  // values.
  std::unique_ptr<SettingsController> make() {
    auto controller = std::make_unique<SettingsController>(std::make_shared<UserSettingsAccount>(), noCountry);
    EXPECT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }, "the settings load"));
    return controller;
  }
  QList<FakeRequest> sent(const QString& method) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == u"/api/User/preferences" && r.method == method) out << r;
    return out;
  }
};

TEST_F(UserSettingsAccountTest, TheSignedInUsersPreferencesLoadAndUpload) {
  runTask(tokens->writeToken(QStringLiteral("t1")));
  fake.route(FakeListener::Primary, "GET", "/api/User/preferences",
             FakeAnswer::json(Json{{"settings", {{"global_lineHeight", 2.0}, {"global_isDarkMode", false}}}}));
  fake.route(FakeListener::Primary, "PUT", "/api/User/preferences", FakeAnswer::json(Json{{"ok", true}}));
  auto settings = make();
  EXPECT_EQ(settings->lineHeight(), 2.0);
  ASSERT_EQ(sent("GET").size(), 1);
  EXPECT_EQ(sent("GET").front().header(u"Authorization"), std::optional<QString>("Bearer t1"));

  runTask(settings->setFontSize(22));
  // The upload is held back for the debounce time, so the virtual clock is moved past it instead
  // of waiting.
  clock->advance(SettingsController::kUploadDebounceMs);
  ASSERT_TRUE(waitUntil([&] { return sent("PUT").size() == 1; }, "the upload"));
  // Each setting is sent twice, under its plain name and with "global_" in front. The line height
  // of 2.0 comes from the load, so an upload carries the whole set and not just the changed font
  // size.
  EXPECT_EQ(sent("PUT").front().body,
            QByteArray(R"({"appType":"BookReading","settings":{"fontSize":22.0,"global_fontSize":22.0,)"
                       R"("lineHeight":2.0,"global_lineHeight":2.0,"isDarkMode":false,"global_isDarkMode":false,)"
                       R"("backgroundColor":4294967295,"global_backgroundColor":4294967295}})"));
  // Stored: the change is no longer the user's alone.
  EXPECT_TRUE(waitUntil([&] { return !settings->hasLocalChange(); }, "the upload's answer"));
  settings->dispose();
}

TEST_F(UserSettingsAccountTest, SignedOutNothingIsAsked) {
  auto settings = make();
  runTask(settings->setFontSize(22));
  clock->advance(SettingsController::kUploadDebounceMs);
  // Gives a stray request time to arrive; a count taken at once would be 0 either way.
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0);
  settings->dispose();
}

}  // namespace
}  // namespace maralen::testing
