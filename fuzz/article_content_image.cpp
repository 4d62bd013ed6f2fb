// The first picture of an article's content, on any text: never a failure,
// and a picture it finds is a clean media path (cleaning it again changes
// nothing) that looks like one, whose candidates are http(s) addresses,
// "data:"/"blob:" texts or asset paths inside the assets folder.
#include "fuzz_support.h"
#include "models/article_model.h"
#include "utils/asset_path.h"

#include <QtGlobal>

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
  const QString content = fuzz::textOf(data, size);
  const std::optional<QString> image = ArticleModel::extractFirstImageFromContent(content);
  if (!image) return 0;
  const std::string where = "input " + show(content);
  FUZZ_CHECK(!image->isEmpty(), "an empty picture\n" + where);
  FUZZ_CHECK(ArticleModel::normalizeMediaPath(image) == image, "an unclean picture " + show(*image) + "\n" + where);
  FUZZ_CHECK(ArticleModel::looksLikeMediaPath(*image), "not a media path " + show(*image) + "\n" + where);
  for (const QString& candidate : ArticleModel::resolveUrlCandidates({image})) {
    const bool allowed = candidate.startsWith(u"https://") || candidate.startsWith(u"http://") ||
                         candidate.startsWith(u"data:") || candidate.startsWith(u"blob:") ||
                         isBuiltInAssetPath(candidate);
    FUZZ_CHECK(allowed, "candidate " + show(candidate) + "\n" + where);
  }
  return 0;
}
