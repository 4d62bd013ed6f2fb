#include "security/secure_app_uri.h"

#include "config/api_config.h"
#include "security/book_document_security_exception.h"
#include "utils/url_parts.h"

namespace maralen {

QUrl secureAppUri(const QUrl& url) {
  const QUrl primary = ApiConfig::primaryServerUri(url);
  // A relative "/api/" address would resolve against the page's own base;
  // a desktop process has no web base, so there is nothing to resolve here.
  if (url::isHttps(primary) && ApiConfig::isAppOrigin(primary)) return primary;
  throw BookDocumentSecurityException(QStringLiteral("Кітап сервисі үшін қауіпсіз HTTPS байланысы қажет."));
}

}  // namespace maralen
