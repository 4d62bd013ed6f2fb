#include "platform/mpv_log_status.h"

#include <QRegularExpression>

namespace maralen {

std::optional<int> httpStatusInMpvLog(QStringView line) {
  // ffmpeg's http protocol words its refusals these two ways, and names
  // every answer's status in its trace lines (a 401 has no other line).
  static const QRegularExpression pattern(
      QStringLiteral("(?:HTTP error |Server returned |http_code=)([1-5][0-9][0-9])(?![0-9])"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(line.toString());
  if (!match.hasMatch()) return std::nullopt;
  return match.capturedView(1).toInt();
}

}  // namespace maralen
