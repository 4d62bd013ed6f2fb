#pragma once

#include "models/book_model.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// What the cover cache decides from bytes, files and addresses alone.
namespace book_covers {

inline constexpr const char* kFolderName = "book_covers";
inline constexpr qsizetype kCorruptedAtMost = 24;
// A cover is a picture of a few hundred kilobytes; anything far larger is
// not one.
inline constexpr qint64 kMaxCoverBytes = 20 * 1024 * 1024;

// JPEG, PNG, GIF, WebP, BMP or AVIF by their leading bytes.
bool hasKnownImageSignature(const QByteArray& bytes);
// "<html", "<!doctype html" or "<body" within the first 220 bytes, any case.
bool looksLikeHtml(const QByteArray& bytes);
// An "image/" type, unless the body looks like HTML without a known
// signature; an octet stream with a known signature; otherwise a known
// signature in a body that does not look like HTML. An empty body never is.
bool looksLikeImagePayload(const QString& contentType, const QByteArray& body);
// 24 bytes or fewer, HTML at its start, not a regular file, or unreadable.
// Reads at most the first 64 bytes.
bool isCorruptedCoverFile(const QString& path);
// A regular file (not a link) directly in "<support>/book_covers", itself a
// real folder: the only files the cover cache deletes or replaces.
bool isInsideCoverFolder(const QString& path, const QString& supportFolder);
// Older than the book's change instant; never for a book without one.
bool isCoverStale(const QString& path, qint64 bookUpdatedAtMs);
// The extension a cover from `source` is saved under: the source's own when
// it is a picture's (".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp",
// ".avif", in lower case), else ".jpg".
QString resolveCoverExtension(const QString& source);
// Where the book's cover may come from, in order, without repeats: the
// server's "cover.png" and "cover.jpg" of the book, its thumbnail, cover
// and thumbnail addresses, then its built-in pictures when `bundled` has its
// id. Only "assets/", "http://" and "https://" sources are kept.
QStringList coverSourceCandidates(const BookModel& book, const QSet<QString>& bundled, const QString& baseUrl);
// The books to cache first: blank ids dropped, one per id (the last record
// at the first one's place), newest first, then the greater change
// instant, then the smaller id.
QList<BookModel> prioritize(const QList<BookModel>& books);
// The ids of the books of a bookshelf snapshot ("books"[].id, trimmed).
QSet<QString> snapshotBookIds(const QByteArray& snapshotJson);

}  // namespace book_covers
}  // namespace maralen
