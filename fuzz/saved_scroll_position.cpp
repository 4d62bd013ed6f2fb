// The stored reading position of an article on any stored text: reading it
// never raises; it gives no position, or one with a ratio within 0..1
// and/or an offset of at least 0, both finite and at least one of them
// present; and a position written back reads back as itself.
#include "controllers/articles/saved_article_scroll_position.h"
#include "fuzz_support.h"

#include <QDateTime>

#include <cmath>
#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const std::string shown = "\ntext " + show(text);
  std::optional<SavedArticleScrollPosition> position;
  try {
    position = SavedArticleScrollPosition::parse(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "parse never raises", std::string("raised: ") + error.what() + shown);
  }
  if (!position) return 0;
  FUZZ_CHECK(position->ratio || position->offset, "a position with neither value" + shown);
  if (position->ratio) {
    FUZZ_CHECK(std::isfinite(*position->ratio) && *position->ratio >= 0 && *position->ratio <= 1,
               "ratio " + std::to_string(*position->ratio) + shown);
  }
  if (position->offset) {
    FUZZ_CHECK(std::isfinite(*position->offset) && *position->offset >= 0,
               "offset " + std::to_string(*position->offset) + shown);
  }
  const QString written = position->toJsonString(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
  const std::optional<SavedArticleScrollPosition> again = SavedArticleScrollPosition::parse(written);
  FUZZ_CHECK(again && *again == *position, "written as " + show(written) + shown);
  return 0;
}
