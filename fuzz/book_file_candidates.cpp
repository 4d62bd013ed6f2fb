// Book ids from the server on any text: the identifier rule agrees with its
// pattern; an id that breaks it never becomes a path or an address (every
// builder refuses it with the book document refusal); an id that keeps it
// gives paths inside its own book folder and timeline and audio addresses on
// the primary server whose paths hold the id as one whole segment.
//
// Input: a book id (UTF-8).
#include "config/api_config.h"
#include "fuzz_support.h"
#include "security/book_document_security_exception.h"
#include "services/download_manager.h"
#include "services/image_downloader.h"
#include "utils/url_parts.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <functional>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// Absolute and already clean, so the cleanPath comparisons further down can differ from their
// input only through what a builder or the id adds.
const QString kSupport = QStringLiteral("/fuzz/support");

// Tells whether the builder threw the book document refusal: false when it returns normally, true
// for that exception with the exact message below. Any other standard exception is reported as a
// failure, not counted as a refusal.
bool refuses(const std::function<void()>& build, const char* what, const QString& id) {
  try {
    build();
    return false;
  } catch (const BookDocumentSecurityException& error) {
    FUZZ_CHECK(error.message() == QStringLiteral("Кітап идентификаторы жарамсыз."),
               std::string(what) + " refused with " + show(error.message()));
    return true;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "an invalid id is refused as such",
               std::string(what) + " for " + show(id) + ": " + error.what());
  }
}

// The three lists run in parallel by index, so order matters. Only addresses and paths are
// compared in size; the caller must give at least one query per path, with an empty text where the
// address has none.
void checkAddresses(const QStringList& addresses, const QStringList& paths, const QStringList& queries,
                    const QString& id) {
  FUZZ_CHECK(addresses.size() == paths.size(), "not as many addresses as expected: " + show(addresses));
  const QUrl primary(ApiConfig::primaryBaseUrl());
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    // Strict parsing makes a malformed address invalid; the default tolerant mode would repair
    // some mistakes and hide them from the checks.
    const QUrl url(addresses[i], QUrl::StrictMode);
    const std::string context = "\naddress " + show(addresses[i]) + "\nid " + show(id);
    FUZZ_CHECK(url.isValid() && url::isHttps(url) && url::sameOrigin(url, primary), "not on the primary" + context);
    FUZZ_CHECK(url.path() == paths[i], "path " + show(url.path()) + ", expected " + show(paths[i]) + context);
    FUZZ_CHECK(url.query() == queries[i], "query " + show(url.query()) + context);
    // Splitting at slashes compares whole segments: for the id "ab", "/uploads/ab/timeline.json"
    // passes, while "/uploads/xab/timeline.json" would not.
    FUZZ_CHECK(url.path().split(u'/').contains(id), "the id is not one whole segment" + context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString id = fuzz::textOf(data, size);
  // Anchoring makes the pattern cover the whole text; without it "../ab" would match through its
  // "ab". Empty text and 161 characters both fail.
  static const QRegularExpression kRule(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,160}")));
  const bool valid = kRule.match(id).hasMatch();
  FUZZ_CHECK(validIdentifier(id) == valid, "the rule says " + std::to_string(validIdentifier(id)) + " for " + show(id));

  const QString base = ApiConfig::primaryBaseUrl();
  // The results are dropped, since here it matters only whether each call throws. The lambdas hold
  // id and base by reference, so they must not outlive this function.
  const std::function<void()> builders[] = {
      [&] { DownloadManager::bookFolder(kSupport, id); },
      [&] { DownloadManager::documentPath(kSupport, id); },
      [&] { DownloadManager::legacyDocumentPath(kSupport, id); },
      [&] { DownloadManager::audioPath(kSupport, id); },
      [&] { DownloadManager::timelinePath(kSupport, id); },
      [&] { DownloadManager::imagesFolder(kSupport, id); },
      [&] { DownloadManager::timelineCandidates(base, id); },
      [&] { DownloadManager::audioCandidates(base, id); },
      [&] { ImageDownloader::normalizeImageSource(id, QStringLiteral("cover.jpg")); },
      [&] { requireValidIdentifier(id); },
  };
  // Runs for valid ids too, so a builder that refuses a good id fails just like one that accepts a
  // bad id.
  for (const auto& build : builders)
    FUZZ_CHECK(refuses(build, "a builder", id) == !valid, "a builder disagrees with the rule for " + show(id));
  // The calls below have no try block around them, so they may be reached only with an id the
  // builders accept.
  if (!valid) return 0;

  const QString books = kSupport + QStringLiteral("/books");
  const QString folder = DownloadManager::bookFolder(kSupport, id);
  FUZZ_CHECK(folder == books + u'/' + id && QDir::cleanPath(folder) == folder, "book folder " + show(folder));
  // Both halves are needed: a path such as "/fuzz/support/books/ab/../cd" has the right prefix,
  // and only the cleanPath comparison shows that it leaves the folder.
  for (const QString& path : {DownloadManager::documentPath(kSupport, id), DownloadManager::audioPath(kSupport, id),
                              DownloadManager::timelinePath(kSupport, id), DownloadManager::imagesFolder(kSupport, id)})
    FUZZ_CHECK(path.startsWith(folder + u'/') && QDir::cleanPath(path) == path, "outside the folder: " + show(path));
  // This document lies beside the book's folder, not in it, so it is compared exactly: "ab" gives
  // "/fuzz/support/books/ab.json".
  FUZZ_CHECK(DownloadManager::legacyDocumentPath(kSupport, id) == books + u'/' + id + QStringLiteral(".json"),
             "older document " + show(DownloadManager::legacyDocumentPath(kSupport, id)));

  const QString u = QStringLiteral("/uploads/") + id;
  const QString b = QStringLiteral("/api/Books/") + id;
  // The uploads address is expected first and again last, so a builder that removed repeats would
  // fail the size check.
  checkAddresses(DownloadManager::timelineCandidates(base, id),
                 {u + "/timeline.json", b + "/download", b + "/timeline", "/api/timeline/" + id, u + "/timeline.json"},
                 {"", "mode=audio_book", "", "", ""}, id);
  checkAddresses(DownloadManager::audioCandidates(base, id),
                 {u + "/audio_book.mp3", b + "/download", u + "/audio_book.mp3"}, {"", "mode=audio", ""}, id);
  FUZZ_CHECK(ImageDownloader::normalizeImageSource(id, QStringLiteral("cover.jpg")) == u + "/images/cover.jpg",
             "picture path for " + show(id));
  return 0;
}
