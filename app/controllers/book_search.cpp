#include "controllers/book_search.h"

#include "documents/segment_plain_text.h"

#include <algorithm>

namespace maralen {
namespace {

qsizetype findFolded(const QString& text, const QString& normalizedQuery) {
  return text.indexOf(normalizedQuery, 0, Qt::CaseInsensitive);
}

}  // namespace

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
  const QString clean = text.simplified();
  if (clean.isEmpty()) return QStringLiteral("—");
  const qsizetype at = normalizedQuery.isEmpty() ? -1 : findFolded(clean, normalizedQuery);
  if (at < 0) return clean.size() <= kSnippetLimit ? clean : clean.left(kSnippetLimit) + QStringLiteral("...");
  const qsizetype start = std::max<qsizetype>(0, at - kSnippetBefore);
  const qsizetype end = std::min(clean.size(), at + normalizedQuery.size() + kSnippetAfter);
  QString snippet = clean.mid(start, end - start);
  if (start > 0) snippet.prepend(QStringLiteral("..."));
  if (end < clean.size()) snippet.append(QStringLiteral("..."));
  return snippet;
}

QList<BookSearchResult> BookSearch::search(const QList<Segment>& segments, const QString& query,
                                           const ReaderToteConversion::TextTransform& transform) {
  const QString normalized = normalizeSearchInput(query);
  QList<BookSearchResult> out;
  if (normalized.isEmpty()) return out;
  for (qsizetype position = 0; position < segments.size(); ++position) {
    const Segment& segment = segments[position];
    if (segment.isImage() || segment.isBookCard() || segment.isDivider()) continue;
    const QString base = segment.baseType();
    if (base == u"table" || base == u"video") continue;
    const QString raw = segmentPlainText(segment);
    const QString plain = raw.trimmed();
    if (plain.isEmpty()) continue;
    const QString display = transform ? transform(raw).trimmed() : plain;
    const bool inDisplay = findFolded(display, normalized) >= 0;
    const bool inPlain = inDisplay || (transform && findFolded(plain, normalized) >= 0);
    if (!inDisplay && !inPlain) continue;
    BookSearchResult result;
    result.segmentPosition = int(position);
    result.query = query;
    result.plainText = plain;
    result.snippet = buildSearchSnippet(inDisplay ? display : plain, normalized);
    result.matchedInDisplay = inDisplay;
    result.isTitle = segment.hasTag(QStringLiteral("TITLE"));
    result.isSubheading = segment.hasTag(QStringLiteral("SUBHEADING"));
    out.append(std::move(result));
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
  results_ = search(segments, query, transform);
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
