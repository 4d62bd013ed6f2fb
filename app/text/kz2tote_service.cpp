#include "text/kz2tote_service.h"

#include "text/kazakh_only_conversion.h"
#include "text/tote_letter_conversion.h"
#include "text/tote_post_processing.h"
#include "text/tote_pre_processing.h"
#include "utils/app_error.h"

#include <exception>

namespace maralen {

namespace {

QString failureText() {
  return QStringLiteral("Error: ") + describeException(std::current_exception());
}

}  // namespace

QString Kz2ToteService::convert(const QString& text) {
  if (text.isEmpty()) return text;
  return tote::postProcessFast(tote::convertKzToTtFast(tote::preProcess(text)));
}

QString Kz2ToteService::kz2tote(const QString& text) {
  if (text.isEmpty()) return text;
  try {
    return convert(text);
  } catch (...) {
    return failureText();
  }
}

QString Kz2ToteService::kz2toteKazakhOnly(const QString& text) {
  if (text.isEmpty()) return text;
  try {
    return tote::convertKazakhSentencesOnly(text);
  } catch (...) {
    return failureText();
  }
}

}  // namespace maralen
