#pragma once

#include "platform/http_client.h"

#include <QByteArray>

#include <QCoroTask>

#include <optional>

namespace maralen {

// Reads an answer's body a chunk at a time and gives up when the next chunk
// takes longer than `gapMs`: the answer is then abandoned and the read
// raises HttpException(Timeout). Both must outlive every read.
class TimedBodyReader {
 public:
  TimedBodyReader(StreamedResponse& response, qint64 gapMs) : response_(response), gapMs_(gapMs) {}

  // The next chunk, or nullopt at the end of the body.
  QCoro::Task<std::optional<QByteArray>> next();

 private:
  StreamedResponse& response_;
  qint64 gapMs_;
};

}  // namespace maralen
