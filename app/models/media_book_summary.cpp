/*
 * Picks out the courses and uploads whose texts carry a book-summary marker and wraps each as one
 * entry. Texts are compared in a squeezed, lower-case form, against marker and hint lists that are
 * built on first use. Building the catalogue first collects what all courses' lessons cover, and
 * only then filters the uploads against it. A shared walk over published lessons serves that
 * collection, the lesson list and the audio decision.
 */
#include "models/media_book_summary.h"

#include "text/kz2tote_service.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace maralen {
namespace {

bool isSkipped(QChar c) {
  return c.isSpace() || c == u'-' || c == u'\u2013' || c == u'_';
}

// Runs over every lesson title of the catalogue: written in one pass into
// one buffer. Lower-casing by code unit keeps the surrogate pairs as they
// are, which is all the markers and titles compared here need.
QString normalize(const QString& text) {
  // Each code unit yields at most one, so the input's size is enough room and truncate cuts the
  // unused tail. For example, "Кітап - Баян" becomes "кітапбаян".
  QString out(text.size(), Qt::Uninitialized);
  QChar* to = out.data();
  qsizetype length = 0;
  for (const QChar c : text)
    if (!isSkipped(c)) to[length++] = c.toLower();
  out.truncate(length);
  return out;
}

// Built once: the conversion tables behind them are the same for the whole
// process.
const QStringList& summaryMarkers() {
  static const QStringList markers = [] {
    QStringList out;
    for (const QString& word :
         {QStringLiteral("Кітапбаян"), QStringLiteral("Кітапбаиян"), QStringLiteral("Кітап баян")}) {
      for (const QString& form : {word, Kz2ToteService::kz2tote(word)}) {
        const QString marker = normalize(form);
        // An empty marker would be contained in every text and make everything match, so it is
        // dropped. "Кітап баян" normalises to the same text as "Кітапбаян" and is kept once.
        if (!marker.isEmpty() && !out.contains(marker)) out << marker;
      }
    }
    return out;
  }();
  return markers;
}

const QStringList& audioHints() {
  static const QStringList hints = [] {
    QStringList out;
    for (const char* word :
         {"audio", "podcast", "radio", "voice", "дыбыс", "аудио", "ән", "күй", "подкаст", "song", "music", "melody"}) {
      const QString cyrillic = QString::fromUtf8(word);
      // Hints are not normalised: they are sought in text that is only lower-cased, so new words
      // must be given in lower case.
      for (const QString& form : {cyrillic, Kz2ToteService::kz2tote(cyrillic)})
        if (!form.isEmpty() && !out.contains(form)) out << form;
    }
    return out;
  }();
  return hints;
}

bool carriesMarker(const std::optional<QString>& text) {
  if (!text) return false;
  const QString normalized = normalize(*text);
  for (const QString& marker : summaryMarkers())
    if (normalized.contains(marker)) return true;
  return false;
}

// The pointers refer into the given list, which must outlive the result and stay unchanged.
// Lessons with equal orderIndex keep their list order.
std::vector<const CourseContent*> publishedSorted(const QList<CourseContent>& lessons) {
  std::vector<const CourseContent*> out;
  out.reserve(std::size_t(lessons.size()));
  for (const CourseContent& lesson : lessons)
    if (lesson.isPublished) out.push_back(&lesson);
  std::stable_sort(out.begin(), out.end(),
                   [](const CourseContent* a, const CourseContent* b) { return a->orderIndex < b->orderIndex; });
  return out;
}

// Visits the published lessons in course order.
template <typename Visit>
void forEachPublished(const Course& course, Visit&& visit) {
  // Standalone lessons come before all sections, whatever their orderIndex; an absent list is
  // simply passed over.
  if (course.standaloneContents)
    for (const CourseContent* lesson : publishedSorted(*course.standaloneContents)) visit(*lesson);
  if (!course.sections) return;
  std::vector<const CourseSection*> sections;
  sections.reserve(std::size_t(course.sections->size()));
  for (const CourseSection& section : *course.sections) sections.push_back(&section);
  std::stable_sort(sections.begin(), sections.end(),
                   [](const CourseSection* a, const CourseSection* b) { return a->orderIndex < b->orderIndex; });
  for (const CourseSection* section : sections)
    if (section->contents)
      for (const CourseContent* lesson : publishedSorted(*section->contents)) visit(*lesson);
}

// Entries under their keys, in the order the keys were first put.
class KeyedEntries {
 public:
  void put(const QString& key, MediaBookSummary entry) {
    const auto found = index_.constFind(key);
    if (found != index_.constEnd()) {
      // Putting A, B and then A again leaves the second A in front of B, because the position
      // stored at the first put is reused.
      entries_[*found] = std::move(entry);
      return;
    }
    index_.insert(key, entries_.size());
    entries_.append(std::move(entry));
  }
  // Moves the list out but leaves the index filled, so it must be the last call on the object.
  QList<MediaBookSummary> take() { return std::move(entries_); }

 private:
  QHash<QString, qsizetype> index_;
  QList<MediaBookSummary> entries_;
};

}  // namespace

MediaBookSummary::MediaBookSummary(Course course) : source_(std::move(course)) {
  // Reads the course back from source_, since the parameter has already been moved from.
  audio_ = isAudioCourse(std::get<Course>(source_));
}

MediaBookSummary::MediaBookSummary(UploadedMediaItem upload) : source_(std::move(upload)) {
  audio_ = std::get<UploadedMediaItem>(source_).isAudio();
}

QString MediaBookSummary::id() const {
  // The prefix keeps a course and an upload with the same id apart; fromCatalog builds its keys in
  // the same form, so the two must change together.
  if (const Course* c = course()) return QStringLiteral("course_") + c->courseId;
  return QStringLiteral("upload_") + upload()->id;
}

// The reference points into this entry and is valid only as long as the entry is.
const QString& MediaBookSummary::title() const {
  if (const Course* c = course()) return c->title;
  return upload()->title;
}

QList<CourseContent> MediaBookSummary::contents(const Course& course) {
  QList<CourseContent> out;
  forEachPublished(course, [&out](const CourseContent& lesson) { out.append(lesson); });
  return out;
}

bool MediaBookSummary::isAudioCourse(const Course& course) {
  bool audio = false;
  bool video = false;
  forEachPublished(course, [&](const CourseContent& lesson) {
    const QString type = lesson.contentType.trimmed().toLower();
    audio = audio || type == QLatin1String("audio");
    video = video || type == QLatin1String("video");
  });
  // One audio lesson outweighs any number of video lessons, and one video lesson rules out the
  // text search. The texts decide only when no published lesson is of either type, as in a course
  // without lessons.
  if (audio) return true;
  if (video) return false;
  QStringList parts{course.title};
  for (const std::optional<QString>* part : {&course.categoryName, &course.description, &course.shortDescription})
    if (*part) parts << **part;
  // The space between the parts keeps a hint from arising out of the end of one text and the start
  // of the next.
  const QString joined = parts.join(u' ').toLower();
  for (const QString& hint : audioHints())
    if (joined.contains(hint)) return true;
  return false;
}

bool MediaBookSummary::matches(const std::optional<QString>& title, const std::optional<QString>& categoryName,
                               const std::optional<QString>& topic) {
  return carriesMarker(title) || carriesMarker(categoryName) || carriesMarker(topic);
}

QList<MediaBookSummary> MediaBookSummary::fromCatalog(const QList<Course>& courses,
                                                      const QList<UploadedMediaItem>& uploads) {
  // Every published lesson of every course, published or not, hides the
  // uploads that are its media.
  QSet<QString> lessonIds;
  QSet<QString> lessonTitles;
  // This pass must finish before the uploads are looked at, as a lesson of the last course can
  // hide the first upload.
  for (const Course& course : courses) {
    forEachPublished(course, [&](const CourseContent& lesson) {
      lessonIds.insert(lesson.contentId);
      if (lesson.mediaFileId) lessonIds.insert(*lesson.mediaFileId);
      // With both sides normalised, a lesson "Абай - Жолы" hides an upload titled "абай жолы":
      // both become "абайжолы".
      lessonTitles.insert(normalize(lesson.title));
    });
  }

  KeyedEntries entries;
  for (const Course& course : courses) {
    // The course gets no entry of its own, yet its published lessons were already collected above
    // and still hide uploads.
    if (!course.isPublished || course.courseId.isEmpty()) continue;
    if (matches(course.title, course.categoryName))
      entries.put(QStringLiteral("course_") + course.courseId, MediaBookSummary(course));
  }
  for (const UploadedMediaItem& upload : uploads) {
    if (upload.id.isEmpty() || upload.belongsToCourse() || lessonIds.contains(upload.id) ||
        lessonTitles.contains(normalize(upload.title)) || !upload.shouldAppearForCountry(std::nullopt))
      continue;
    if (matches(upload.title, upload.mediaCategoryName, upload.topic))
      entries.put(QStringLiteral("upload_") + upload.id, MediaBookSummary(upload));
  }
  return entries.take();
}

}  // namespace maralen
