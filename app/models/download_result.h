#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace maralen {

// The outcome of a book document, audio or timeline download.
struct DownloadResult {
  // The file is in place.
  bool success = false;
  // The file written (or found), on success.
  std::optional<QString> filePath;
  // The failure's text form; on a success, an optional note.
  std::optional<QString> error;
  // The server has no content for the book.
  bool noContent = false;

  static DownloadResult succeeded(const QString& path, std::optional<QString> note = std::nullopt);
  static DownloadResult failed(const QString& error, bool noContent = false);

  bool operator==(const DownloadResult&) const = default;
};

// The text form that download results and retry messages carry: a plain
// failure is "Exception: " and its message; a book document refusal is its
// Kazakh message alone, ready for the user.
QString failureTextForm(std::exception_ptr error);
// The text form of a plain failure with `message`, never prefixed twice.
QString plainFailureText(const QString& message);

}  // namespace maralen
