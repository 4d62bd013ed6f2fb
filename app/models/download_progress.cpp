/*
 * Gives a download report its text form and a hash that agrees with its equality, so that reports
 * can be logged and used as keys in hashed containers.
 */
#include "models/download_progress.h"

#include "models/record_values.h"

namespace maralen {

QString DownloadProgress::toString() const {
  // The branch is chosen at compile time because QString::number takes no QString.
  auto orNull = [](const auto& value) {
    if (!value) return QStringLiteral("null");
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>)
      return *value;
    else
      return QString::number(*value);
  };
  auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  // One arg call with all values fills the markers in a single pass, so a "%5" inside the error
  // message is not replaced.
  return QStringLiteral(
             "DownloadProgress{progress: %1, isComplete: %2, hasError: %3, errorMessage: %4, "
             "bytesDownloaded: %5, totalBytes: %6}")
      .arg(record_values::realText(progress), flag(isComplete), flag(hasError), orNull(errorMessage),
           orNull(bytesDownloaded), orNull(totalBytes));
}

size_t qHash(const DownloadProgress& value, size_t seed) noexcept {
  // 0.0 and -0.0 are equal, so they must hash alike.
  const double progress = value.progress == 0 ? 0.0 : value.progress;
  // Presence is hashed beside the value so that none and 0, which compare unequal, feed different
  // input.
  return qHashMulti(seed, progress, value.isComplete, value.hasError, value.errorMessage.has_value(),
                    value.errorMessage.value_or(QString()), value.bytesDownloaded.has_value(),
                    value.bytesDownloaded.value_or(0), value.totalBytes.has_value(), value.totalBytes.value_or(0));
}

}  // namespace maralen
