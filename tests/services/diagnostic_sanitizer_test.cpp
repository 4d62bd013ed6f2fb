#include "services/diagnostic_sanitizer.h"

#include "services/error_reporting_service.h"
#include "support/qt_printers.h"
#include "support/server_settings_fixture.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using DiagnosticSanitizerTest = ServerSettingsTest;

const QString kFallback = QStringLiteral("Қате пайда болды. Сәлден кейін қайта көріңіз.");

TEST_F(DiagnosticSanitizerTest, ServerDetailIsHidden) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"GET http://10.0.0.5:8080/api/books failed", "GET https://api.maralen.test/api/books failed"},
      {"HTTPS://192.168.1.20/x", "https://api.maralen.test/x"},
      {"connect to 10.1.2.3:5432 refused", "connect to [server] refused"},
      {"host 8.8.8.8", "host [server]"},
      {"version 1.2.3.4.5 and 1.2.3", "version 1.2.3.4.5 and 1.2.3"},
      {"300.1.1.1 is no address", "300.1.1.1 is no address"},
      {"at /home/deploy/app/server.js:10:5", "at [server path]:10:5"},
      {"open \"/var/lib/data/db.sqlite\" failed", "open \"[server path]\" failed"},
      {"/usr/local/bin/node; /opt/x, /srv/a/b /tmp/f", "[server path]; [server path], [server path] [server path]"},
      {"/APP/src/main.py", "[server path]"},
      {"a/home/user stays, /home alone stays, /homework/x stays",
       "a/home/user stays, /home alone stays, /homework/x stays"},
      {"Server=db1;Database=shop;User Id=sa;Password=pw1\nnext line", "[server connection]\nnext line"},
      {"data source = db2 ; Initial Catalog=x", "[server connection]"},
      {"Server=db1;Timeout=5", "[server connection];Timeout=5"},
      {"", ""},
      {"   ", "   "},
      {"Плохо: қате", "Плохо: қате"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(sanitizeDiagnosticText(c.in), c.out);
  }
  EXPECT_EQ(sanitizeDiagnosticText(std::nullopt), QString());
}

TEST_F(DiagnosticSanitizerTest, SecretsAreMaskedInEveryForm) {
  const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl");
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"Authorization: Bearer abc.def-123", "Authorization: Bearer ***"},
      {"sent bearer   xyz==, then", "sent bearer   ***, then"},
      {"token " + jwt + " expired", "token *** expired"},
      {"a AAAAAAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBB.CCCCCCCCCCCCCCCCCCCC b", "a *** b"},
      {R"({"token":"t1","refreshToken": "r-2","password":"p\"w","accessToken":null,"name":"x"})",
       R"({"token":"***","refreshToken": "***","password":"***","accessToken":null,"name":"x"})"},
      {R"({"jwtToken": 12345, "count": 3})", R"({"jwtToken": ***, "count": 3})"},
      {"x-refresh-token: r9 and X-Api-Secret=s3", "x-refresh-token: *** and X-Api-Secret=***"},
      {"https://h/cb?access_token=abc&x=1 next", "https://h/cb?access_token=*** next"},
      {"password='two words' left", "password='***' left"},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***"},
      // Not secrets: the words alone, counters and keys that only contain them.
      {"the token expired", "the token expired"},
      {"tokens: 5, token_count=3, passwordless", "tokens: 5, token_count=3, passwordless"},
      {"example.domain.kz and 1.2.3", "example.domain.kz and 1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(sanitizeDiagnosticText(c.in), c.out);
    // Masking twice changes nothing more.
    EXPECT_EQ(sanitizeDiagnosticText(sanitizeDiagnosticText(c.in)), c.out);
  }
  EXPECT_TRUE(isSecretName(u"refresh_token"));
  EXPECT_TRUE(isSecretName(u"X-Refresh-Token"));
  EXPECT_TRUE(isSecretName(u"newPassword"));
  EXPECT_TRUE(isSecretName(u"Authorization"));
  EXPECT_FALSE(isSecretName(u"tokens"));
  EXPECT_FALSE(isSecretName(u"token_count"));
}

TEST_F(DiagnosticSanitizerTest, ReportMessagesMaskPasswordsTokensAndLongDigitRuns) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"login password=hunter2 failed", "login password=*** failed"},
      {"PASSWORD: hunter2", "password=***"},
      {"Password:hunter2 x", "password=*** x"},
      {"token=abc", "token=***"},
      {"Token: abc", "token=***"},
      {"refresh_token=abc&x=1", "refresh_token=***"},
      {"card 1234567812345678 end", "card **** end"},
      {"12345678123456789012", "****9012"},
      {"1234567812345678123456781234567812", "********12"},
      {"123456781234567", "123456781234567"},
      {"Exception: GET http://10.0.0.1:80/api", "Exception: GET https://api.maralen.test/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(ErrorReport::sanitizeMessage(c.in), c.out);
  }
}

TEST_F(DiagnosticSanitizerTest, UserVisibleErrorsLoseTheirPrefixOrFallBack) {
  const QString limit(320, u'қ');
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"Exception: Кітап табылмады", "Кітап табылмады"},
      {"Exception: HttpException: Желі жоқ ", "Желі жоқ"},
      {"Exception:   http://10.0.0.5:8080 жауап бермеді", "https://api.maralen.test жауап бермеді"},
      {"exception: kept prefix", "exception: kept prefix"},
      {"HttpException: Exception: order", "Exception: order"},
      {"", kFallback},
      {"Exception:   ", kFallback},
      {"connect 10.0.0.5 failed", kFallback},
      {"open /var/log/x failed", kFallback},
      {"Server=db;Database=x", kFallback},
      {"SocketException: OS Error", kFallback},
      {"see stack trace", kFallback},
      {"bad connection string", kFallback},
      {"under a/home/x", kFallback},
      {"in a/app/y", kFallback},
      {limit, limit},
      {limit + u'қ', kFallback},
      {"  " + limit + "  ", limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.left(60).toStdString());
    EXPECT_EQ(sanitizeUserVisibleError(c.in), c.out);
  }
  EXPECT_EQ(sanitizeUserVisibleError(QString(), QStringLiteral("Басқа")), QStringLiteral("Басқа"));
  EXPECT_EQ(defaultUserVisibleErrorFallback(), kFallback);
}

TEST_F(DiagnosticSanitizerTest, OnlyErrorLikeTextsAreTouchedOnScreen) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"Сәлем, оқырман!", "Сәлем, оқырман!"},
      {"Files live in /home/user/books", "Files live in /home/user/books"},
      {"Exception: Қате сұраныс", "Қате сұраныс"},
      {"ERROR at /home/x", kFallback},
      {"Request FAILED", "Request FAILED"},
      {"Жүктеу сәтсіз: 10.0.0.1", kFallback},
      {"Сервер қатесі", "Сервер қатесі"},
      {"Кіру мүмкін болмады", "Кіру мүмкін болмады"},
      {"server=db", kFallback},
      {"Exception: x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(sanitizePotentialUserVisibleText(c.in), c.out);
  }
}

TEST_F(DiagnosticSanitizerTest, CaseAndBrokenTextsAreHandledAsTheRulesSay) {
  // Words are found in the lower-cased text: the Kelvin sign lower-cases to
  // "k", the long s stays what it is.
  EXPECT_EQ(sanitizePotentialUserVisibleText(QString::fromUtf16(u"see stac\u212A trace")), kFallback);
  const QString longS = QString::fromUtf16(u"\u017Ftack trace at /home/x");
  EXPECT_EQ(sanitizePotentialUserVisibleText(longS), longS);
  EXPECT_EQ(sanitizePotentialUserVisibleText(QString::fromUtf16(u"\u1C83ервер қатесі")),
            QString::fromUtf16(u"\u1C83ервер қатесі"));
  // A lone surrogate cannot hide a secret or an address.
  const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral(" token=abc 10.0.0.1 ") + QChar(0xDC00);
  EXPECT_EQ(sanitizeDiagnosticText(broken), QStringLiteral("a") + QChar(QChar::ReplacementCharacter) +
                                                QStringLiteral(" token=*** [server] ") +
                                                QChar(QChar::ReplacementCharacter));
  EXPECT_EQ(maskSecrets(QStringLiteral("x ") + QChar(0xDFFF) + QStringLiteral(" Bearer abc")),
            QStringLiteral("x ") + QChar(QChar::ReplacementCharacter) + QStringLiteral(" Bearer ***"));
}

}  // namespace
}  // namespace maralen::testing
