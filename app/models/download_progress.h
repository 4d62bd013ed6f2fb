#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace maralen {

// One progress report of a book, audio or image download; compared by
// value.
struct DownloadProgress {
  // 0 to 1.
  double progress = 0;
  bool isComplete = false;
  bool hasError = false;
  std::optional<QString> errorMessage;
  std::optional<qint64> bytesDownloaded;
  std::optional<qint64> totalBytes;

  // "DownloadProgress{progress: 0.5, isComplete: false, hasError: false,
  // errorMessage: null, bytesDownloaded: 10, totalBytes: 20}".
  QString toString() const;

  bool operator==(const DownloadProgress&) const = default;
};

// Combines all six fields; equal values hash equally.
size_t qHash(const DownloadProgress& value, size_t seed = 0) noexcept;

}  // namespace maralen

template <>
struct std::hash<maralen::DownloadProgress> {
  size_t operator()(const maralen::DownloadProgress& value) const noexcept { return maralen::qHash(value); }
};
