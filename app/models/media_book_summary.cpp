#include "models/media_book_summary.h"

#include "text/kz2tote_service.h"

#include <QStringList>

namespace maralen {
namespace {

QString normalize(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text.toLower())
    if (!c.isSpace() && c != u'-' && c != u'\u2013' && c != u'_') out += c;
  return out;
}

const QStringList& summaryMarkers() {
  static const QStringList markers = [] {
    QStringList out;
    for (const QString& word :
         {QStringLiteral("Кітапбаян"), QStringLiteral("Кітапбаиян"), QStringLiteral("Кітап баян")}) {
      for (const QString& form : {word, Kz2ToteService::kz2tote(word)}) {
        const QString marker = normalize(form);
        if (!marker.isEmpty() && !out.contains(marker)) out << marker;
      }
    }
    return out;
  }();
  return markers;
}

bool carriesMarker(const std::optional<QString>& text) {
  if (!text) return false;
  const QString normalized = normalize(*text);
  for (const QString& marker : summaryMarkers())
    if (normalized.contains(marker)) return true;
  return false;
}

}  // namespace

MediaBookSummary::MediaBookSummary(Kind kind, QString sourceId, bool audio, QString title)
    : kind_(kind), sourceId_(std::move(sourceId)), audio_(audio), title_(std::move(title)) {}

MediaBookSummary MediaBookSummary::forCourse(const QString& courseId, bool audio, const QString& title) {
  return MediaBookSummary(Kind::Course, courseId, audio, title);
}

MediaBookSummary MediaBookSummary::forUpload(const QString& uploadId, bool audio, const QString& title) {
  return MediaBookSummary(Kind::Upload, uploadId, audio, title);
}

QString MediaBookSummary::id() const {
  return (kind_ == Kind::Course ? QStringLiteral("course_") : QStringLiteral("upload_")) + sourceId_;
}

bool MediaBookSummary::matches(const std::optional<QString>& title, const std::optional<QString>& categoryName,
                               const std::optional<QString>& topic) {
  return carriesMarker(title) || carriesMarker(categoryName) || carriesMarker(topic);
}

}  // namespace maralen
