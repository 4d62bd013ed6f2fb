/*
 * Finds links to books in article segments, strips the link tags and inserts book cards after the
 * segments that held them. Patterns pull out raw link values, the slug functions bring them to one
 * hyphenated lower-case form, and materializeBookLinks asks the caller's resolver for a card per
 * slug. BookSlugIndex builds its keys with the same slug functions, so a link and a catalogue book
 * meet on equal strings. Its books must be indexed before a look-up can find them.
 */
#include "controllers/articles/article_book_links.h"

#include "documents/editable_segments_document.h"
#include "documents/segment_tag_utils.h"

#include <QSet>

namespace maralen {
namespace {

const QRegularExpression& apostrophes() {
  static const QRegularExpression pattern(QStringLiteral("[\u2019'`]+"));
  return pattern;
}

const QRegularExpression& whitespaceRun() {
  static const QRegularExpression pattern(QStringLiteral("\\s{2,}"));
  return pattern;
}

// Keeps `out` in order of first discovery, with `seen` mirroring its contents for quick duplicate
// checks. A missing slug is skipped, so callers can pass results unchecked.
void addOnce(QStringList& out, QSet<QString>& seen, const std::optional<QString>& slug) {
  if (!slug || seen.contains(*slug)) return;
  seen.insert(*slug);
  out.append(*slug);
}

// Only these types may be dropped once their links are gone; a segment of another type stays even
// if stripping empties it.
bool isNarrativeBaseType(const QString& type) {
  return type == QLatin1String("paragraph") || type == QLatin1String("pharagraph") || type == QLatin1String("sentence");
}

// A text without its link tags and with runs of white space collapsed; none
// when there was no text to strip.
std::optional<QString> stripped(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QString out = *text;
  // A tag becomes a space rather than nothing, so words on either side don't fuse; the next step
  // collapses the doubled spaces this leaves. "see [LINK url=x]Dune[/LINK] now" ends as "see Dune
  // now".
  out.replace(ArticleBookLinks::linkTagPattern(), QStringLiteral(" "));
  out.replace(whitespaceRun(), QStringLiteral(" "));
  return out.trimmed();
}

// The segment as stripped, whether it stays, and its slugs.
struct PreparedSegment {
  Segment segment;
  bool keep = true;
  QStringList slugs;
};

// Slugs are read from the original segment because stripping removes the url attributes that hold
// them. A segment is dropped only if it had a slug, is narrative and has no preview text left, so
// a paragraph that was blank from the start survives.
PreparedSegment prepare(const Segment& original) {
  PreparedSegment out{ArticleBookLinks::stripLinkTags(original), true,
                      ArticleBookLinks::extractBookLinkSlugsFromSegment(original)};
  if (!out.slugs.isEmpty() && isNarrativeBaseType(out.segment.baseType()) &&
      SegmentTagUtils::sanitizePreviewText(EditableSegmentsDocument::plainTextOf(out.segment)).isEmpty())
    out.keep = false;
  return out;
}

}  // namespace

const QString ArticleBookLinks::kBookCardType = QStringLiteral("book_card [!BOOK]");

const QRegularExpression& ArticleBookLinks::linkTagPattern() {
  // The word boundary after LINK keeps a tag such as [LINKS] from matching. A tag ends at the
  // first closing bracket, even one inside an attribute value.
  static const QRegularExpression pattern(QStringLiteral("\\[\\s*(?:\\/\\s*)?LINK\\b(?:\\s*\\/)?[^\\]]*\\]"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& ArticleBookLinks::linkTagUrlPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("\\[\\s*LINK\\b[^\\]]*?\\burl\\s*=\\s*(?:\"([^\"]+)\"|'([^']+)'|([^\\]\\s]+))[^\\]]*\\]"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& ArticleBookLinks::bookPathPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:https?:\\/\\/[^\\s\\]]+)?\\/?(?:app\\/)?books\\/([A-Za-z0-9][A-Za-z0-9_-]{1,})"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// A cheap substring test that spares ordinary articles the regular expressions. True is only a
// hint and may still lead to no slugs.
bool ArticleBookLinks::mayHoldBookLinks(const QList<Segment>& segments) {
  const auto holds = [](const std::optional<QString>& text) {
    return text && (text->contains(QLatin1String("[LINK")) || text->contains(QLatin1String("/books/")));
  };
  for (const Segment& segment : segments)
    if (holds(segment.text) || holds(segment.html) || holds(segment.editedText)) return true;
  return false;
}

QStringList ArticleBookLinks::extractBookLinkSlugs(const QString& text) {
  QStringList out;
  if (text.isEmpty()) return out;
  QSet<QString> seen;
  for (auto it = linkTagUrlPattern().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    QString value;
    // Only one of the three alternatives takes part in a match; the others report a start of -1.
    for (int group = 1; group <= 3 && value.isNull(); ++group)
      if (match.capturedStart(group) >= 0) value = match.captured(group);
    if (!value.isNull()) addOnce(out, seen, extractSlugFromBookPath(value));
  }
  // This pass also sees paths inside LINK urls, which `seen` discards as repeats.
  for (auto it = bookPathPattern().globalMatch(text); it.hasNext();)
    addOnce(out, seen, normalizeBookSlug(it.next().captured(1)));
  return out;
}

QStringList ArticleBookLinks::extractBookLinkSlugsFromSegment(const Segment& segment) {
  QStringList out;
  QSet<QString> seen;
  for (const std::optional<QString>* text : {&segment.text, &segment.html, &segment.editedText})
    if (*text)
      for (const QString& slug : extractBookLinkSlugs(**text)) addOnce(out, seen, slug);
  return out;
}

std::optional<QString> ArticleBookLinks::extractSlugFromBookPath(const QString& value) {
  QString text = value.trimmed();
  const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
  if (!text.isEmpty() && isQuote(text.front())) text.remove(0, 1);
  if (!text.isEmpty() && isQuote(text.back())) text.chop(1);
  if (text.isEmpty()) return std::nullopt;
  const QRegularExpressionMatch match = bookPathPattern().match(text);
  // A value without a books path is normalised whole, so url="My Book" yields "my-book".
  return normalizeBookSlug(match.hasMatch() ? match.captured(1) : text);
}

// The order matters: lower-casing comes first because `outside` accepts only a-z, and apostrophes
// go before other symbols turn into hyphens. "Tom & Jerry's_Tale" becomes "tom-and-jerrys-tale",
// not "jerry-s". End hyphens are trimmed last, once edge underscores have become hyphens too.
std::optional<QString> ArticleBookLinks::normalizeBookSlug(const QString& text) {
  static const QRegularExpression outside(QStringLiteral("[^a-z0-9_-]+"));
  static const QRegularExpression joiners(QStringLiteral("[_-]+"));
  static const QRegularExpression ends(QStringLiteral("^-+|-+$"));
  QString slug = text.trimmed().toLower();
  if (slug.isEmpty()) return std::nullopt;
  slug.remove(apostrophes());
  slug.replace(u'&', QStringLiteral(" and "));
  slug.replace(outside, QStringLiteral("-"));
  slug.replace(joiners, QStringLiteral("-"));
  slug.remove(ends);
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

// Letters outside a-z act as separators, so a mixed title keeps just its Latin parts and digits.
std::optional<QString> ArticleBookLinks::slugifyLatinText(const QString& text) {
  static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
  static const QRegularExpression hyphens(QStringLiteral("-+"));
  static const QRegularExpression ends(QStringLiteral("^-+|-+$"));
  if (text.isEmpty()) return std::nullopt;
  QString slug = text.toLower();
  slug.remove(apostrophes());
  slug.replace(u'&', QStringLiteral(" and "));
  slug.replace(outside, QStringLiteral("-"));
  slug.replace(hyphens, QStringLiteral("-"));
  slug.remove(ends);
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

Segment ArticleBookLinks::stripLinkTags(const Segment& segment) {
  SegmentChanges changes;
  bool changed = false;
  const auto take = [&changed](const std::optional<QString>& before, std::optional<QString>& into) {
    const std::optional<QString> after = stripped(before);
    // Trimming and collapsing count as changes too, so a segment without tags may also come back
    // altered.
    if (after && *after != *before) {
      into = after;
      changed = true;
    }
  };
  take(segment.text, changes.text);
  take(segment.html, changes.html);
  take(segment.editedText, changes.editedText);
  return changed ? segment.copyWith(changes) : segment;
}

// The order sets which keys a book claims first in the index. Title "Dune" by "Frank Herbert"
// gives "dune", "dune-frank-herbert" and "frank-herbert"; without an author the combined key
// equals the title's and is dropped as a repeat.
QStringList ArticleBookLinks::bookSlugCandidates(const BookModel& book) {
  QStringList out;
  QSet<QString> seen;
  addOnce(out, seen, book.slug ? normalizeBookSlug(*book.slug) : std::nullopt);
  addOnce(out, seen, book.appDisplayName ? normalizeBookSlug(*book.appDisplayName) : std::nullopt);
  addOnce(out, seen, normalizeBookSlug(book.id));
  addOnce(out, seen, slugifyLatinText(book.title));
  addOnce(out, seen, slugifyLatinText(book.title + u' ' + book.author.value_or(QString())));
  addOnce(out, seen, book.author ? slugifyLatinText(*book.author) : std::nullopt);
  addOnce(out, seen, book.coverUrl ? extractSlugFromBookPath(*book.coverUrl) : std::nullopt);
  return out;
}

BookCardData ArticleBookLinks::bookCardOf(const BookModel& book) {
  BookCardData card;
  card.id = book.id;
  card.title = book.title;
  card.author = book.author;
  const QString thumbnail = book.getValidThumbnailUrl();
  if (!thumbnail.isEmpty()) card.thumbnailUrl = thumbnail;
  card.description = book.description;
  if (book.category && !book.category->name.isEmpty()) card.subtitle = book.category->name;
  return card;
}

Segment ArticleBookLinks::bookCardSegment(const BookCardData& card) {
  Segment segment;
  segment.type = kBookCardType;
  segment.index = -1;
  segment.isUnderlined = false;
  segment.book = card;
  return segment;
}

// Slugs are unique within a segment but not across the list, matching the look-ups of
// materializeBookLinks one for one.
QStringList ArticleBookLinks::slugsToResolve(const QList<Segment>& segments) {
  QStringList out;
  if (segments.isEmpty() || !mayHoldBookLinks(segments)) return out;
  for (const Segment& segment : segments) out.append(extractBookLinkSlugsFromSegment(segment));
  return out;
}

QList<Segment> ArticleBookLinks::materializeBookLinks(const QList<Segment>& segments, const CardLookup& resolve) {
  if (segments.isEmpty() || !mayHoldBookLinks(segments)) return segments;
  QList<Segment> out;
  out.reserve(segments.size());
  for (const Segment& original : segments) {
    PreparedSegment prepared = prepare(original);
    if (prepared.keep) out.append(std::move(prepared.segment));
    // Cards follow even when their paragraph was dropped, so they take its place. An empty
    // `resolve` or an unanswered slug adds no card.
    for (const QString& slug : std::as_const(prepared.slugs))
      if (std::optional<BookCardData> card = resolve ? resolve(slug) : std::nullopt) out.append(bookCardSegment(*card));
  }
  return out.isEmpty() ? segments : out;
}

void BookSlugIndex::clear() {
  keys_.clear();
  byKey_.clear();
  books_.clear();
}

QStringList BookSlugIndex::tokensOf(const QString& slug) {
  QStringList out;
  for (const QString& part : slug.split(u'-', Qt::SkipEmptyParts))
    if (part.size() >= 3 && !out.contains(part)) out.append(part);
  return out;
}

// A book is stored once, when it wins its first free key, and its later keys share that position.
// A book whose keys are all taken is not stored, so indexing it again doesn't refresh its data;
// clear() must come first.
void BookSlugIndex::indexBooks(const QList<BookModel>& books) {
  for (const BookModel& book : books) {
    int at = -1;
    for (const QString& key : ArticleBookLinks::bookSlugCandidates(book)) {
      if (byKey_.contains(key)) continue;
      if (at < 0) {
        at = int(books_.size());
        books_.append(book);
      }
      // The position is taken before the push, so it points at the entry added next.
      byKey_.insert(key, int(keys_.size()));
      keys_.push_back({key, tokensOf(key), at});
    }
  }
}

// A prefix must end at a hyphen: "war" against "war-and-peace" scores 120, against "warden" only
// 80. Each shared token is worth 25 and replaces the base score when higher, so five shared tokens
// (125) beat a prefix match.
int BookSlugIndex::scoreKey(const QString& slug, const QStringList& slugTokens, const QString& key,
                            const QStringList& keyTokens) {
  int score = 0;
  const auto prefixed = [](const QString& text, const QString& head) {
    return text.size() > head.size() && text.startsWith(head) && text.at(head.size()) == u'-';
  };
  if (prefixed(slug, key) || prefixed(key, slug))
    score = 120;
  else if (slug.contains(key) || key.contains(slug))
    score = 80;
  if (!slugTokens.isEmpty()) {
    int shared = 0;
    for (const QString& token : slugTokens)
      if (keyTokens.contains(token)) ++shared;
    if (shared > 0 && 25 * shared > score) score = 25 * shared;
  }
  return score;
}

// Expects a slug already normalised, since keys are compared as stored.
std::optional<BookModel> BookSlugIndex::findBookBySlug(const QString& slug) const {
  if (const auto exact = byKey_.constFind(slug); exact != byKey_.constEnd())
    return books_.at(keys_[std::size_t(*exact)].book);
  const QStringList tokens = tokensOf(slug);
  int best = 0;
  int bestBook = -1;
  for (const Key& key : keys_) {
    const int score = scoreKey(slug, tokens, key.key, key.tokens);
    // The strict comparison leaves ties with the earliest indexed key.
    if (score > best) {
      best = score;
      bestBook = key.book;
    }
  }
  // With no containment, two shared tokens (50) are enough and one (25) is not.
  if (best < 50 || bestBook < 0) return std::nullopt;
  return books_.at(bestBook);
}

}  // namespace maralen
