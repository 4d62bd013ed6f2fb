#pragma once

#include "support/fake_service.h"

namespace maralen::testing {

// A media file as a media server serves it: 200 with Accept-Ranges, or 206
// with just the asked range (416 past the end) for a request with a Range
// header. HEAD requests get the head of the same answer.
inline FakeHandler fakeMedia(const QByteArray& body, const QString& contentType) {
  return [body, contentType](const FakeRequest& request) {
    FakeAnswer answer = FakeAnswer::text(body, contentType);
    answer.withHeader(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
    // The HTTP library cuts a 206 to the request's range and writes its
    // Content-Range.
    if (request.header(u"range")) answer.status = 206;
    return answer;
  };
}

}  // namespace maralen::testing
