/*
 * Builds download outcomes and turns exceptions into the text they carry.
 */
#include "models/download_result.h"

#include "security/book_document_security_exception.h"
#include "utils/app_error.h"

namespace maralen {

namespace {
const QString kPlainPrefix = QStringLiteral("Exception: ");
}  // namespace

DownloadResult DownloadResult::succeeded(const QString& path, std::optional<QString> note) {
  DownloadResult result;
  result.success = true;
  result.filePath = path;
  // A set error does not mean failure, so callers must test success.
  result.error = std::move(note);
  return result;
}

DownloadResult DownloadResult::failed(const QString& error, bool noContent) {
  DownloadResult result;
  result.error = error;
  result.noContent = noContent;
  return result;
}

QString plainFailureText(const QString& message) {
  // The test is case-sensitive: "timeout" becomes "Exception: timeout", and a text already
  // prefixed returns unchanged.
  return message.startsWith(kPlainPrefix) ? message : kPlainPrefix + message;
}

QString failureTextForm(std::exception_ptr error) {
  // Rethrowing a null pointer is undefined, so it is answered first.
  if (!error) return plainFailureText(QStringLiteral("unknown error"));
  try {
    // Rethrowing lets the catch clauses select by the real type.
    std::rethrow_exception(error);
  } catch (const BookDocumentSecurityException& e) {
    return e.message();
  } catch (...) {
    return plainFailureText(describeException(std::current_exception()));
  }
}

}  // namespace maralen
