/*
 * Picks a failure's text by its dynamic type, testing PlainException before AppError, its base,
 * which would match too.
 */
#include "utils/plain_exception.h"

namespace maralen {

QString failureTextForm(const std::exception& error) {
  if (const auto* plain = dynamic_cast<const PlainException*>(&error)) return plain->textForm();
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

}  // namespace maralen
