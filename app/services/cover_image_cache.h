#pragma once

#include <QImage>
#include <QMap>
#include <QString>

#include <QCoroTask>

namespace maralen {

// Decoded book covers, each at the width it is shown at, kept in memory
// under an identity the caller chooses: for a local file its path and the
// file's signature, so a rewritten file is a new entry and its old picture
// is dropped explicitly (evictFile). Candidates are "file://<path>" (only
// files the application may read), built-in "assets/..." pictures and
// http(s) addresses.
//
// - Every read and decode runs on a worker, at most `decodeWidth` wide, so
//   the UI thread never decodes and no full-size cover is kept.
// - Network covers go through a plain client of their own: the caller's
//   headers are sent, but "Authorization" only to HTTPS addresses of the
//   application's own servers. Answers are read up to 20 MiB; an answer that
//   is not a picture (an HTML page, whatever its type) is refused.
// - Loads of one entry at the same time share one fetch.
//
// Failures raise ImageLoadError, FormatError or HttpException.
class CoverImageCache {
 public:
  CoverImageCache() = delete;

  static constexpr qint64 kTimeoutMs = 12'000;
  static constexpr qint64 kMemoryCacheBytes = 48LL * 1024 * 1024;
  // Wider requests are decoded at this width.
  static constexpr int kMaxDecodeWidth = 2048;

  struct Request {
    QString candidate;
    // Empty means the candidate itself.
    QString identity;
    int decodeWidth = 0;
    QMap<QString, QString> headers;
  };

  static QCoro::Task<QImage> load(Request request);
  // The picture already decoded for the entry, or a null image.
  static QImage cached(const QString& identity, int decodeWidth);
  // Drops every picture kept for the file at `path`, under any signature
  // and width; how many were dropped.
  static int evictFile(const QString& path);
  // The identity of a local file's picture: "<path>:<signature>".
  static QString fileIdentity(const QString& path, const QString& signature);

  struct Stats {
    int decodes = 0;
    int decodesOnUiThread = 0;
    int networkFetches = 0;
    int evictions = 0;
    // The widest picture decoded so far.
    int widestDecoded = 0;
    qint64 cacheBytes = 0;
  };
  static Stats stats();
};

}  // namespace maralen
