// The server's tote-to-Cyrillic conversion against the fake service.
#include "services/script_conversion_api_service.h"
#include "account_fixture.h"
#include "services/auth_required_exception.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;
const QString kPath = QStringLiteral("/api/Tote2Kz/convert");

// The service is created by the first call to service() and then kept, so all rows of a table in
// one test run against the same instance.
class ScriptConversionTest : public AccountTest {
 protected:
  // The service is disposed before the base fixture is taken down. A test that never called
  // service() leaves the pointer null, hence the check.
  void TearDown() override {
    if (conversion) conversion->dispose();
    AccountTest::TearDown();
  }
  ScriptConversionApiService& service() {
    if (!conversion) conversion = std::make_unique<ScriptConversionApiService>(std::make_shared<UserService>());
    return *conversion;
  }
  std::unique_ptr<ScriptConversionApiService> conversion;
};

// A row with nullopt expects an AppError carrying exactly the given text. In the 400 row the blank
// message is passed over and the error field is used with its spaces trimmed; the 500 row has an
// empty body, so the text is built from the status number.
TEST_F(ScriptConversionTest, AnswersAndTheirTexts) {
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<QString> result;
    QString error;
  } cases[] = {
      {"result", FakeAnswer::json(Json{{"result", "Сәлем"}}), "Сәлем", {}},
      {"number", FakeAnswer::json(Json{{"result", 42}}), "42", {}},
      {"no result", FakeAnswer::json(Json{{"result", nullptr}}), std::nullopt,
       "Сәйкестендіру сервисі result қайтармады"},
      {"array", FakeAnswer::json(Json::array({1})), std::nullopt, "Сәйкестендіру сервисі түсініксіз жауап қайтарды"},
      {"500 empty", FakeAnswer::text("", QStringLiteral("text/plain"), 500), std::nullopt,
       "Сәйкестендіру сәтсіз аяқталды (500)"},
      {"400 error", FakeAnswer::json(Json{{"message", "  "}, {"error", " Мәтін бос "}}, 400), std::nullopt,
       "Мәтін бос"},
      {"502 text", FakeAnswer::text(" Bad gateway ", QStringLiteral("text/plain"), 502), std::nullopt, "Bad gateway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "POST", kPath, c.answer);
    try {
      const QString text = runTask(service().convertToKazakh(QStringLiteral("سالەم")));
      // A row that expects an error also fails here if a text comes back, since a text never
      // equals an empty optional.
      EXPECT_EQ(std::optional<QString>(text), c.result);
    } catch (const AuthRequiredException&) {
      // None of these answers may lead to a sign-in request, not even the rows that expect an
      // error.
      ADD_FAILURE() << "asked to sign in";
    } catch (const AppError& e) {
      EXPECT_FALSE(c.result.has_value()) << e.message().toStdString();
      EXPECT_EQ(e.message(), c.error);
    }
  }
  // All rows send the same text, so the request of the first row stands for the others.
  const FakeRequest sent = fake.requests().front();
  EXPECT_EQ(sent.body, QByteArray(R"({"toteText":"سالەم"})"));
  EXPECT_EQ(sent.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(sent.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_FALSE(sent.header(u"Authorization").has_value()) << "no token, no Authorization";
  // The parser is called directly here, without a request: status 200 with a body that is not JSON
  // is a FormatError.
  EXPECT_THROW(ScriptConversionApiService::readAnswer(200, "not json"), FormatError);
}

TEST_F(ScriptConversionTest, RefusalsAskForASignInAndATokenIsSent) {
  for (const int status : {401, 403}) {
    fake.route(Door::Primary, "POST", kPath, FakeAnswer::json(Json{{"message", "no"}}, status));
    EXPECT_THROW(runTask(service().convertToKazakh(QStringLiteral("ق"))), AuthRequiredException) << status;
  }
  // Clearing the log after signing in leaves the conversion as the latest entry, which back()
  // reads below.
  signIn();
  fake.clearRequests();
  fake.route(Door::Primary, "POST", kPath, FakeAnswer::json(Json{{"result", "Қ"}}));
  EXPECT_EQ(runTask(service().convertToKazakh(QStringLiteral("ق"))), QStringLiteral("Қ"));
  ASSERT_FALSE(fake.requests().isEmpty());
  const std::optional<QString> authorization = fake.requests().back().header(u"Authorization");
  ASSERT_TRUE(authorization);
  EXPECT_TRUE(authorization->startsWith(u"Bearer eyJ"));
}

}  // namespace
}  // namespace maralen::testing
