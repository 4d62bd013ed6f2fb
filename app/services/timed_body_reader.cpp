/*
 * Races each chunk read against a single-shot timer: when the gap runs out, the timer sets a flag
 * and cancels the answer, and the flag turns whatever the read gave into a time-out.
 */
#include "services/timed_body_reader.h"

#include "utils/clock.h"

#include <exception>
#include <memory>

namespace maralen {

QCoro::Task<std::optional<QByteArray>> TimedBodyReader::next() {
  StreamedResponse* answer = &response_;
  const QUrl url = answer->url();
  const qint64 gapMs = gapMs_;
  auto silent = std::make_shared<bool>(false);
  SingleShotTimer gap;
  gap.start(gapMs, [silent, answer] {
    *silent = true;
    answer->cancel();
  });
  std::optional<QByteArray> chunk;
  std::exception_ptr failure;
  try {
    chunk = co_await answer->readChunk();
  } catch (...) {
    failure = std::current_exception();
  }
  gap.cancel();
  // Tested before the failure, since cancelling may itself make the read throw.
  if (*silent)
    throw HttpException(HttpException::Kind::Timeout, url, QStringLiteral("no body data within %1 ms").arg(gapMs));
  if (failure) std::rethrow_exception(failure);
  co_return chunk;
}

}  // namespace maralen
