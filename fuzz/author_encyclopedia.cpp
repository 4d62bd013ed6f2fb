// The encyclopedia's two answers for any body: neither reader raises; a
// picture is a trimmed, non-empty text; an extract's summary is at most 520
// characters (and "..."), its sections have headings and contents, the
// headed ones at least 30 characters and never of sources, links or "see
// also", and its page is an article path of the encyclopedia's host.
#include "config/server_settings.h"
#include "fuzz_support.h"
#include "services/author_service.h"

#include <string>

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
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<QString> picture;
  std::optional<WikiExtractResult> extract;
  try {
    picture = AuthorService::readAvatarAnswer(body);
    extract = AuthorService::readWikiExtract(body, QStringLiteral("Абай Құнанбайұлы"));
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the readers never raise", error.what() + shown);
  }
  if (picture) FUZZ_CHECK(!picture->isEmpty() && *picture == picture->trimmed(), "a blank picture" + shown);
  if (!extract) return 0;
  if (extract->pageImageUrl)
    FUZZ_CHECK(!extract->pageImageUrl->isEmpty() && *extract->pageImageUrl == extract->pageImageUrl->trimmed(),
               "a blank page picture" + shown);
  FUZZ_CHECK(extract->summaryText.size() <= AuthorService::kSummaryLimit + 3, "a long summary" + shown);
  const QString base = ServerSettings::current().wikipediaBaseUrl;
  FUZZ_CHECK(extract->pageUrl.startsWith(base + QStringLiteral("/wiki/")) && !extract->pageUrl.contains(u' '),
             "the page " + show(extract->pageUrl) + shown);
  FUZZ_CHECK(!extract->extractSections.isEmpty(), "an extract without sections" + shown);
  for (const AuthorBiographySection& section : extract->extractSections) {
    FUZZ_CHECK(!section.heading.isEmpty() && !section.content.isEmpty(), "an empty section" + shown);
    const QString lower = section.heading.toLower();
    FUZZ_CHECK(!lower.contains(u"дереккөз") && !lower.contains(u"сілтеме") && !lower.contains(u"тағы қара"),
               "an excluded heading " + show(section.heading) + shown);
    const bool lead = section.heading == u"Қысқаша мәлімет" || section.heading == u"Өмірбаяны және шығармашылығы";
    if (!lead) FUZZ_CHECK(section.content.size() >= AuthorService::kSectionFloor, "a short section" + shown);
  }
  return 0;
}
