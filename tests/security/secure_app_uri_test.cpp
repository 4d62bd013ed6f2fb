/*
 * Checks which addresses secureAppUri accepts and what it turns them into. An address of the
 * service comes back as HTTPS on the primary host with its path and query kept, while the others
 * throw a BookDocumentSecurityException with one fixed message.
 */
#include "security/secure_app_uri.h"
#include "security/book_document_security_exception.h"
#include "support/server_settings_fixture.h"

#include <gtest/gtest.h>

namespace {

class SecureAppUriTest : public maralen::testing::ServerSettingsTest {};

TEST_F(SecureAppUriTest, ServiceAddressesMoveToThePrimaryOverHttps) {
  EXPECT_EQ(maralen::secureAppUri(QUrl("https://api.maralen.test/api/Books/1/document")),
            QUrl("https://api.maralen.test/api/Books/1/document"));
  EXPECT_EQ(maralen::secureAppUri(QUrl("http://mirror.maralen.test/api/Books/1/document?v=2")),
            QUrl("https://api.maralen.test/api/Books/1/document?v=2"));
}

TEST_F(SecureAppUriTest, EverythingElseIsRefused) {
  // Plain http is refused on the primary host, though the mirror's http address above is moved to
  // HTTPS. Another port is refused too.
  for (const char* text : {"http://api.maralen.test/api/x", "https://evil.test/api/x", "/api/Books/1",
                           "ftp://api.maralen.test/x", "https://api.maralen.test:8443/api/x", ""}) {
    try {
      maralen::secureAppUri(QUrl(QString::fromUtf8(text)));
      ADD_FAILURE() << "accepted " << text;
    } catch (const maralen::BookDocumentSecurityException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Кітап сервисі үшін қауіпсіз HTTPS байланысы қажет.")) << text;
    }
  }
}

}  // namespace
