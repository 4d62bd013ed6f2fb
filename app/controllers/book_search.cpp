#include "controllers/book_search.h"

#include "documents/segment_plain_text.h"

#include <algorithm>
#include <cstring>

namespace maralen {
namespace {

// QChar::isSpace without the table look-up for the letters of a text.
inline bool isSpace(char16_t c) {
  if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x85) return false;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first place of `needle` in `haystack`, unit for unit: the first unit
// is looked for with the library's vectorised scan, the rest compared in
// place. Every keystroke runs this over every segment.
qsizetype findUnits(const QString& haystack, const QString& needle) {
  const qsizetype n = needle.size();
  const qsizetype last = haystack.size() - n;
  if (n == 0) return 0;
  const QChar first = needle.front();
  const QStringView view(haystack);
  const char16_t* rest = reinterpret_cast<const char16_t*>(needle.constData()) + 1;
  for (qsizetype from = 0; from <= last;) {
    const qsizetype at = view.indexOf(first, from);
    if (at < 0 || at > last) return -1;
    if (std::memcmp(haystack.constData() + at + 1, rest, std::size_t(n - 1) * sizeof(char16_t)) == 0) return at;
    from = at + 1;
  }
  return -1;
}

}  // namespace

QString BookSearch::foldCase(const QString& text) {
  QString out = text;
  char16_t* data = nullptr;
  const qsizetype n = text.size();
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
      const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
      if (QChar::requiresSurrogates(folded) && folded != QChar::surrogateToUcs4(c, in[i + 1])) {
        if (!data) data = reinterpret_cast<char16_t*>(out.data());
        data[i] = QChar::highSurrogate(folded);
        data[i + 1] = QChar::lowSurrogate(folded);
      }
      ++i;
      continue;
    }
    const char16_t folded = c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) : QChar::toCaseFolded(c);
    if (folded != c) {
      if (!data) data = reinterpret_cast<char16_t*>(out.data());
      data[i] = folded;
    }
  }
  return out;
}

QString BookSearch::collapseWhiteSpace(const QString& text) {
  const qsizetype n = text.size();
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  bool needed = n > 0 && (isSpace(in[0]) || isSpace(in[n - 1]));
  for (qsizetype i = 0; !needed && i < n; ++i)
    if (isSpace(in[i]) && (in[i] != u' ' || (i + 1 < n && isSpace(in[i + 1])))) needed = true;
  return needed ? text.simplified() : text;
}

QString BookSearchResult::label() const {
  if (isTitle) return QStringLiteral("Тарау");
  if (isSubheading) return QStringLiteral("Бөлім");
  return QStringLiteral("Жол ") + QString::number(segmentPosition + 1);
}

BookSearch::BookSearch(SegmentsSource segments, TransformSource transform, QObject* parent)
    : QObject(parent), segments_(std::move(segments)), transform_(std::move(transform)) {}

QString BookSearch::normalizeSearchInput(const QString& text) {
  return text.trimmed().toLower();
}

QString BookSearch::buildSearchSnippet(const QString& text, const QString& normalizedQuery) {
  const QString clean = collapseWhiteSpace(text);
  const QString folded = foldCase(clean);
  const QString query = foldCase(normalizedQuery);
  return snippetOf(clean, clean, folded, query.isEmpty() ? -1 : findUnits(folded, query), query);
}

// `matchAt` is where the query sits in `folded` (the text before its white
// space is collapsed), or -1; the snippet comes from the collapsed text.
QString BookSearch::snippetOf(const QString& text, const QString& clean, const QString& cleanFolded, qsizetype matchAt,
                              const QString& foldedQuery) {
  if (clean.isEmpty()) return QStringLiteral("—");
  const bool same = clean.constData() == text.constData() || clean == text;
  const qsizetype at = same ? matchAt : (foldedQuery.isEmpty() ? -1 : findUnits(cleanFolded, foldedQuery));
  if (at < 0) return clean.size() <= kSnippetLimit ? clean : clean.left(kSnippetLimit) + QStringLiteral("...");
  const qsizetype start = std::max<qsizetype>(0, at - kSnippetBefore);
  const qsizetype end = std::min(clean.size(), at + foldedQuery.size() + kSnippetAfter);
  QString snippet;
  snippet.reserve(end - start + 6);
  if (start > 0) snippet.append(QStringLiteral("..."));
  snippet.append(QStringView(clean).mid(start, end - start));
  if (end < clean.size()) snippet.append(QStringLiteral("..."));
  return snippet;
}

bool BookSearch::Prepared::sameSource(const Segment& segment) const {
  return parts == segment.parts && type == segment.type && editedText == segment.editedText && text == segment.text &&
         html == segment.html && sentences == segment.sentences;
}

void BookSearch::prepare(Prepared& entry, const Segment& segment) {
  entry = Prepared();
  entry.type = segment.type;
  entry.editedText = segment.editedText;
  entry.sentences = segment.sentences;
  entry.text = segment.text;
  entry.html = segment.html;
  entry.parts = segment.parts;
  if (segment.isImage() || segment.isBookCard() || segment.isDivider()) return;
  const QString base = segment.baseType();
  if (base == u"table" || base == u"video") return;
  entry.raw = segmentPlainText(segment);
  entry.plain = entry.raw.trimmed();
  if (entry.plain.isEmpty()) return;
  entry.searchable = true;
  entry.isTitle = segment.hasTag(QStringLiteral("TITLE"));
  entry.isSubheading = segment.hasTag(QStringLiteral("SUBHEADING"));
  entry.plainFolded = foldCase(entry.plain);
  entry.plainClean = collapseWhiteSpace(entry.plain);
  entry.plainCleanFolded =
      entry.plainClean.constData() == entry.plain.constData() ? entry.plainFolded : foldCase(entry.plainClean);
}

void BookSearch::prepareDisplay(Prepared& entry, const ReaderToteConversion::TextTransform& transform) {
  entry.hasDisplay = true;
  entry.display = transform(entry.raw).trimmed();
  entry.displayFolded = foldCase(entry.display);
  entry.displayClean = collapseWhiteSpace(entry.display);
  entry.displayCleanFolded =
      entry.displayClean.constData() == entry.display.constData() ? entry.displayFolded : foldCase(entry.displayClean);
}

std::optional<BookSearchResult> BookSearch::match(const Prepared& entry, int position, const QString& query,
                                                  const QString& foldedQuery, bool tote) {
  const qsizetype inDisplay = findUnits(tote ? entry.displayFolded : entry.plainFolded, foldedQuery);
  const qsizetype inPlain = inDisplay < 0 && tote ? findUnits(entry.plainFolded, foldedQuery) : -1;
  if (inDisplay < 0 && inPlain < 0) return std::nullopt;
  BookSearchResult result;
  result.segmentPosition = position;
  result.query = query;
  result.plainText = entry.plain;
  result.snippet =
      inDisplay >= 0 && tote
          ? snippetOf(entry.display, entry.displayClean, entry.displayCleanFolded, inDisplay, foldedQuery)
          : snippetOf(entry.plain, entry.plainClean, entry.plainCleanFolded, tote ? inPlain : inDisplay, foldedQuery);
  result.matchedInDisplay = inDisplay >= 0;
  result.isTitle = entry.isTitle;
  result.isSubheading = entry.isSubheading;
  return result;
}

QList<BookSearchResult> BookSearch::search(const QList<Segment>& segments, const QString& query,
                                           const ReaderToteConversion::TextTransform& transform) {
  const QString folded = foldCase(normalizeSearchInput(query));
  QList<BookSearchResult> out;
  if (folded.isEmpty()) return out;
  Prepared entry;
  for (qsizetype position = 0; position < segments.size(); ++position) {
    prepare(entry, segments[position]);
    if (!entry.searchable) continue;
    if (transform) prepareDisplay(entry, transform);
    if (std::optional<BookSearchResult> result = match(entry, int(position), query, folded, bool(transform)))
      out.append(std::move(*result));
  }
  return out;
}

QList<BookSearchResult> BookSearch::searchCached(const QList<Segment>& segments, const QString& query,
                                                 const ReaderToteConversion::TextTransform& transform) {
  const QString folded = foldCase(normalizeSearchInput(query));
  QList<BookSearchResult> out;
  if (folded.isEmpty()) return out;
  if (prepared_.size() > std::size_t(segments.size())) prepared_.resize(std::size_t(segments.size()));
  prepared_.reserve(std::size_t(segments.size()));
  const bool tote = bool(transform);
  for (qsizetype position = 0; position < segments.size(); ++position) {
    const Segment& segment = segments[position];
    if (std::size_t(position) >= prepared_.size()) {
      prepared_.emplace_back();
      prepare(prepared_.back(), segment);
    } else if (!prepared_[std::size_t(position)].sameSource(segment)) {
      prepare(prepared_[std::size_t(position)], segment);
    }
    Prepared& entry = prepared_[std::size_t(position)];
    if (!entry.searchable) continue;
    if (tote && !entry.hasDisplay) prepareDisplay(entry, transform);
    if (std::optional<BookSearchResult> result = match(entry, int(position), query, folded, tote))
      out.append(std::move(*result));
  }
  return out;
}

QString BookSearch::statusText() const {
  return hasQuery() ? QStringLiteral("Нәтиже: ") + QString::number(results_.size())
                    : QStringLiteral("Іздеу үшін сөз жазыңыз");
}

QString BookSearch::emptyText() const {
  return hasQuery() ? QStringLiteral("Ештеңе табылмады") : QStringLiteral("Кітаптан іздеу дайын");
}

void BookSearch::performBookSearch(const QString& query, bool preservePanelState) {
  query_ = query;
  if (normalizeSearchInput(query).isEmpty()) {
    results_.clear();
    activeResultPosition_.reset();
    emit changed();
    return;
  }
  static const QList<Segment> none;
  const QList<Segment>& segments = segments_ ? segments_() : none;
  const ReaderToteConversion::TextTransform transform = transform_ ? transform_() : nullptr;
  results_ = searchCached(segments, query, transform);
  if (activeResultPosition_) {
    const bool kept = std::any_of(results_.begin(), results_.end(), [this](const BookSearchResult& r) {
      return r.segmentPosition == *activeResultPosition_;
    });
    if (!kept) activeResultPosition_.reset();
  }
  if (!preservePanelState) {
    panelOpen_ = true;
    emit otherPanelsClosing();
  }
  emit changed();
}

void BookSearch::refreshSearchIfNeeded() {
  if (hasQuery()) performBookSearch(query_, true);
}

void BookSearch::toggleSearchPanel() {
  panelOpen_ = !panelOpen_;
  if (panelOpen_)
    emit otherPanelsClosing();
  else
    activeResultPosition_.reset();
  emit changed();
  if (panelOpen_) refreshSearchIfNeeded();
}

void BookSearch::closeSearchPanel() {
  if (!panelOpen_ && !activeResultPosition_) return;
  panelOpen_ = false;
  activeResultPosition_.reset();
  emit changed();
}

void BookSearch::hideSearchPanel() {
  if (!panelOpen_) return;
  panelOpen_ = false;
  emit changed();
}

void BookSearch::clearBookSearch() {
  query_.clear();
  replaceText_.clear();
  results_.clear();
  activeResultPosition_.reset();
  emit changed();
}

void BookSearch::goToSearchResult(const BookSearchResult& result) {
  activeResultPosition_ = result.segmentPosition;
  emit changed();
  emit jumpRequested(result.segmentPosition);
}

void BookSearch::closeForRevocation() {
  panelOpen_ = false;
  results_.clear();
  activeResultPosition_.reset();
  emit changed();
}

void BookSearch::setCanEdit(bool canEdit) {
  if (canEdit_ == canEdit) return;
  canEdit_ = canEdit;
  emit changed();
}

void BookSearch::replaceSearchResult(const BookSearchResult& result) {
  if (replaceHook_) replaceHook_->replaceSearchResult(result, replaceText_);
}

}  // namespace maralen
