#pragma once

#include "platform/http_client.h"
#include "utils/app_error.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// Why the server refused a stream.
enum class MediaAccessKind { signIn, forbidden, notFound };

struct MediaStreamAccessIssue {
  MediaAccessKind kind = MediaAccessKind::notFound;
  bool operator==(const MediaStreamAccessIssue&) const = default;
};

// The stream's file is missing on the server. Its text is the message.
class MediaStreamUnavailableException : public AppError {
 public:
  static const QString kMissingFileText;
  explicit MediaStreamUnavailableException(const QString& message = kMissingFileText);
};

// The server refused the stream; the text follows the kind.
class MediaStreamAccessDeniedException : public AppError {
 public:
  explicit MediaStreamAccessDeniedException(MediaStreamAccessIssue issue);
  const MediaStreamAccessIssue& issue() const { return issue_; }
  static QString textFor(MediaAccessKind kind);

 private:
  MediaStreamAccessIssue issue_;
};

// Runs one player's load of a stream and, when it fails, asks the server
// once with a one-byte request why, so that a needed sign-in, a refusal and
// a missing file are told apart from an ordinary playback failure. One
// probe serves one load; dispose it right after.
class MediaStreamAccessProbe {
 public:
  static constexpr qint64 kCheckTimeoutMs = 8'000;

  // Over its own routing chain (6 s a try over a non-raising account
  // security client).
  MediaStreamAccessProbe();
  explicit MediaStreamAccessProbe(std::shared_ptr<HttpClient> client);
  ~MediaStreamAccessProbe();
  MediaStreamAccessProbe(const MediaStreamAccessProbe&) = delete;
  MediaStreamAccessProbe& operator=(const MediaStreamAccessProbe&) = delete;

  // Gives the loader's result; when it fails, raises what check() finds, or
  // the loader's own failure unchanged.
  template <typename T>
  QCoro::Task<T> load(QUrl uri, HttpHeaders headers, std::function<QCoro::Task<T>()> loader);

  // 401, 403 and 404 name an issue; anything else, a failure or no answer
  // head within 8 s on the clock gives none.
  QCoro::Task<std::optional<MediaStreamAccessIssue>> check(QUrl uri, HttpHeaders headers);

  void dispose();

  // The issue a status names, if any.
  static std::optional<MediaStreamAccessIssue> issueForStatus(int status);

 private:
  // Raises the typed failure for the loader's failure `failure`.
  QCoro::Task<void> diagnose(QUrl uri, HttpHeaders headers, std::exception_ptr failure);

  std::shared_ptr<HttpClient> client_;
};

template <typename T>
QCoro::Task<T> MediaStreamAccessProbe::load(QUrl uri, HttpHeaders headers, std::function<QCoro::Task<T>()> loader) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await loader();
      co_return;
    } else {
      co_return co_await loader();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await diagnose(std::move(uri), std::move(headers), failure);
  std::rethrow_exception(failure);
}

}  // namespace maralen
