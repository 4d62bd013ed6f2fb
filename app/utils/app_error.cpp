/*
 * Stores failure texts and turns any exception back into text; a null pointer gives an empty one.
 */
#include "utils/app_error.h"

namespace maralen {

AppError::AppError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString describeException(std::exception_ptr error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const AppError& e) {
    // Caught before std::exception, its base, so the QString is returned unconverted.
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace maralen
