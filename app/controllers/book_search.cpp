/*
 * Finds a query in the book's segments and keeps the results up to date while the search is spread
 * over several turns or waits for background work. Each segment becomes a Prepared entry of plain,
 * folded and collapsed texts, stored at the segment's own position in prepared_; searches compare
 * the folded query with those entries. performBookSearch starts at position 0, searchTurn does one
 * bounded stretch, and continueSearch picks up at searchedUpTo_, called by the zero-interval timer
 * or by acceptChunk. Worker runs carry a generation number, so a run overtaken by a newer one ends
 * without touching the entries.
 */
#include "controllers/book_search.h"

#include "documents/segment_plain_text.h"
#include "storage/worker_job.h"
#include "utils/async.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace maralen {
namespace {

// QChar::isSpace without the table look-up for the letters of a text.
inline bool isSpace(char16_t c) {
  if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x85) return false;
  // Cyrillic letters leave here: U+0436 is above 0x85 and below 0x1680, and is neither of the two
  // spaces in that range.
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first place of `needle` in `haystack`, unit for unit: the first unit
// is looked for with the library's vectorised scan, the rest compared in
// place. Every keystroke runs this over every segment.
qsizetype findUnits(const QString& haystack, const QString& needle) {
  const qsizetype n = needle.size();
  // A needle longer than the haystack makes this negative, so the loop does not run and the answer
  // is -1.
  const qsizetype last = haystack.size() - n;
  if (n == 0) return 0;
  const QChar first = needle.front();
  const QStringView view(haystack);
  const char16_t* rest = reinterpret_cast<const char16_t*>(needle.constData()) + 1;
  for (qsizetype from = 0; from <= last;) {
    const qsizetype at = view.indexOf(first, from);
    if (at < 0 || at > last) return -1;
    // For a one-unit needle the compare length is 0 and memcmp reports equality, so the first unit
    // alone decides.
    if (std::memcmp(haystack.constData() + at + 1, rest, std::size_t(n - 1) * sizeof(char16_t)) == 0) return at;
    // Moving on by one unit keeps overlapping starts: "aab" in "aaab" fails at 0 and is found at
    // 1.
    from = at + 1;
  }
  return -1;
}

}  // namespace

// The copy shares its data with the input until the first unit that changes, when data() detaches
// it; `in` goes on reading the untouched input. Text that is already folded is therefore returned
// without a new buffer.
QString BookSearch::foldCase(const QString& text) {
  QString out = text;
  char16_t* data = nullptr;
  const qsizetype n = text.size();
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
      const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
      // A pair is replaced only by another pair, as a one-unit result would shift the offsets
      // after it.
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

// Work is needed for white space at either end, for a space character other than U+0020, or for
// two in a row. "a b" comes back sharing its data, which prepare and prepareDisplay detect by
// comparing pointers.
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

QString BookSearchResult::snippet() const {
  return BookSearch::snippetOf(snippetSource);
}

BookSearch::BookSearch(SegmentsSource segments, TransformSource transform, QObject* parent)
    : QObject(parent), segments_(std::move(segments)), transform_(std::move(transform)) {
  // A single shot with interval 0 fires once control is back in the event loop, so input can be
  // handled between two turns of a long search.
  continuation_.setSingleShot(true);
  continuation_.setInterval(0);
  connect(&continuation_, &QTimer::timeout, this, &BookSearch::continueSearch);
}

BookSearch::~BookSearch() = default;

QString BookSearch::normalizeSearchInput(const QString& text) {
  return text.trimmed().toLower();
}

// The collapsed text is passed as both text and clean, so snippetOf takes the match offset as it
// is and does not search again.
QString BookSearch::buildSearchSnippet(const QString& text, const QString& normalizedQuery) {
  const QString clean = collapseWhiteSpace(text);
  const QString folded = foldCase(clean);
  const QString query = foldCase(normalizedQuery);
  return snippetOf({clean, clean, folded, query.isEmpty() ? -1 : findUnits(folded, query), query});
}

// The match's place is in the text before its white space is collapsed;
// the snippet comes from the collapsed text.
QString BookSearch::snippetOf(const BookSearchSnippetSource& source) {
  const QString& clean = source.clean;
  const QString& foldedQuery = source.foldedQuery;
  if (clean.isEmpty()) return QStringLiteral("—");
  // matchAt counts units of the uncollapsed text and fits the collapsed one only when both are
  // equal. Otherwise the query is looked for again in the folded collapsed text, and if it is not
  // there, as with a query holding two spaces in a row, the excerpt is the start of the text.
  const bool same = clean.constData() == source.text.constData() || clean == source.text;
  const qsizetype at =
      same ? source.matchAt : (foldedQuery.isEmpty() ? -1 : findUnits(source.cleanFolded, foldedQuery));
  if (at < 0) return clean.size() <= kSnippetLimit ? clean : clean.left(kSnippetLimit) + QStringLiteral("...");
  // For 300 units with a 5-unit query at 100, the excerpt runs from 55 to 180 with dots on both
  // sides. The 6 extra units reserved below are for those dots.
  const qsizetype start = std::max<qsizetype>(0, at - kSnippetBefore);
  const qsizetype end = std::min(clean.size(), at + foldedQuery.size() + kSnippetAfter);
  QString snippet;
  snippet.reserve(end - start + 6);
  if (start > 0) snippet.append(QStringLiteral("..."));
  snippet.append(QStringView(clean).mid(start, end - start));
  if (end < clean.size()) snippet.append(QStringLiteral("..."));
  return snippet;
}

namespace {

// A prepared entry holds copies of its segment's fields, so a field still
// sharing its data with the copy is unchanged; only one that differs there
// is compared by value. Every keystroke asks this of every segment.
template <typename T>
bool sameField(const T& kept, const T& now) {
  return (kept.size() == now.size() && kept.constData() == now.constData()) || kept == now;
}

template <typename T>
bool sameField(const std::optional<T>& kept, const std::optional<T>& now) {
  // Both sides are known to agree on holding a value before either is dereferenced, and two empty
  // ones count as equal.
  return kept.has_value() == now.has_value() && (!kept || sameField(*kept, *now));
}

}  // namespace

bool BookSearch::Prepared::sameSource(const Segment& segment) const {
  // The parts are compared by pointer, so a new object with equal content counts as changed and
  // costs one more preparation.
  return parts == segment.parts && sameField(type, segment.type) && sameField(editedText, segment.editedText) &&
         sameField(text, segment.text) && sameField(html, segment.html) && sameField(sentences, segment.sentences);
}

void BookSearch::prepare(Prepared& entry, const Segment& segment) {
  // The reset matters when an entry is reused: it clears hasDisplay, so a tote text made from the
  // earlier content cannot survive.
  entry = Prepared();
  // The source fields are copied before the early returns below. An unsearchable segment thus also
  // passes sameSource next time and is not prepared again.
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
  // Equal pointers mean nothing was collapsed, so the folded text made above serves for both
  // forms.
  entry.plainCleanFolded =
      entry.plainClean.constData() == entry.plain.constData() ? entry.plainFolded : foldCase(entry.plainClean);
}

// Needs an entry that prepare has filled. The transform gets the untrimmed raw text, and its
// output is trimmed afterwards.
void BookSearch::prepareDisplay(Prepared& entry, const ReaderToteConversion::TextTransform& transform) {
  entry.hasDisplay = true;
  entry.display = transform(entry.raw).trimmed();
  entry.displayFolded = foldCase(entry.display);
  entry.displayClean = collapseWhiteSpace(entry.display);
  entry.displayCleanFolded =
      entry.displayClean.constData() == entry.display.constData() ? entry.displayFolded : foldCase(entry.displayClean);
}

// The folded query must not be empty, since findUnits answers 0 for an empty needle and every
// entry would match. With tote on, the display text is tried first and the plain text only if that
// fails. With tote off, inDisplay holds the match in the plain text, which is then the shown text.
std::optional<BookSearchResult> BookSearch::match(const Prepared& entry, int position, const QString& query,
                                                  const QString& foldedQuery, bool tote) {
  const qsizetype inDisplay = findUnits(tote ? entry.displayFolded : entry.plainFolded, foldedQuery);
  const qsizetype inPlain = inDisplay < 0 && tote ? findUnits(entry.plainFolded, foldedQuery) : -1;
  if (inDisplay < 0 && inPlain < 0) return std::nullopt;
  BookSearchResult result;
  result.segmentPosition = position;
  result.query = query;
  result.plainText = entry.plain;
  result.snippetSource =
      inDisplay >= 0 && tote
          ? BookSearchSnippetSource{entry.display, entry.displayClean, entry.displayCleanFolded, inDisplay, foldedQuery}
          : BookSearchSnippetSource{entry.plain, entry.plainClean, entry.plainCleanFolded, tote ? inPlain : inDisplay,
                                    foldedQuery};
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
  // One entry serves the whole loop, as prepare resets it each time. Nothing is kept between
  // calls, unlike in searchCached.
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

qsizetype BookSearch::searchCached(const QList<Segment>& segments, qsizetype from, qsizetype to, const QString& query,
                                   const ReaderToteConversion::TextTransform& transform, QList<BookSearchResult>& out) {
  const QString folded = foldCase(normalizeSearchInput(query));
  if (folded.isEmpty()) return to;
  // Entries beyond a shortened list are dropped, but not during a preparation, whose chunks are
  // placed by acceptChunk.
  if (!preparing_ && prepared_.size() > std::size_t(segments.size())) prepared_.resize(std::size_t(segments.size()));
  prepared_.reserve(std::size_t(segments.size()));
  const bool tote = bool(transform);
  qsizetype units = kUnitsPerTurn;
  for (qsizetype position = from; position < to; ++position) {
    const Segment& segment = segments[position];
    // A missing entry goes to the back, so positions must arrive without gaps: here position has
    // to equal prepared_.size(). Starting at 0 or where the last turn stopped keeps this so.
    if (std::size_t(position) >= prepared_.size()) {
      prepared_.emplace_back();
      prepare(prepared_.back(), segment);
    } else if (!prepared_[std::size_t(position)].sameSource(segment)) {
      // Changed since it was prepared (an edit): worked out again here.
      prepare(prepared_[std::size_t(position)], segment);
    }
    Prepared& entry = prepared_[std::size_t(position)];
    if (!entry.searchable) continue;
    if (tote && !entry.hasDisplay) prepareDisplay(entry, transform);
    if (std::optional<BookSearchResult> result = match(entry, int(position), query, folded, tote))
      out.append(std::move(*result));
    // The cost is charged after the match, with or without a result, so a call always gets past at
    // least one segment and cannot stall. At 500 plain and 500 tote units per segment, the 2097152
    // units are used up after 2098 segments. Unsearchable segments cost nothing.
    units -= entry.plainFolded.size() + (tote ? entry.displayFolded.size() : 0);
    if (units <= 0) return position + 1;
  }
  return to;
}

qsizetype BookSearch::searchLimit(qsizetype segments) const {
  return preparing_ ? std::min(segments, readyUpTo_) : segments;
}

// Runs on a worker, so it reads its arguments and touches no member. The tote form is made whether
// or not the setting is on, which lets a later switch find it ready.
BookSearch::PreparedChunk BookSearch::prepareChunk(const QList<Segment>& segments, qsizetype from, qsizetype to) {
  // The conversion the reader's transform caches, without its cache: that
  // belongs to the UI thread.
  const ReaderToteConversion::TextTransform convert = [](const QString& text) {
    return ReaderToteConversion::convertToTote(text);
  };
  PreparedChunk chunk(std::size_t(to - from));
  for (qsizetype position = from; position < to; ++position) {
    Prepared& entry = chunk[std::size_t(position - from)];
    prepare(entry, segments[position]);
    if (entry.searchable) prepareDisplay(entry, convert);
  }
  return chunk;
}

void BookSearch::prepareInBackground() {
  static const QList<Segment> none;
  // The list object is copied, so the workers read a snapshot that stays the same while the
  // reader's own list is edited. An entry that no longer fits its segment is caught by sameSource
  // in searchCached.
  auto segments = std::make_shared<const QList<Segment>>(segments_ ? segments_() : none);
  // An older run sees the new number when it next resumes and ends there, so its chunks never mix
  // with the entries cleared below.
  ++generation_;
  prepared_.clear();
  readyUpTo_ = 0;
  preparingTotal_ = segments->size();
  preparing_ = !segments->isEmpty();
  if (!preparing_) return;
  spawn(runPreparation(QPointer<BookSearch>(this), generation_, std::move(segments)),
        QStringLiteral("book search preparation"));
}

// Static, with a guarded pointer, because the object may be destroyed while the coroutine is
// suspended; self has to be checked again after each wait. With 2500 segments the chunks are 0 to
// 1000, 1000 to 2000 and 2000 to 2500, the third starting when the first is back.
QCoro::Task<void> BookSearch::runPreparation(QPointer<BookSearch> self, int generation,
                                             std::shared_ptr<const QList<Segment>> segments) {
  const qsizetype total = segments->size();
  std::deque<QCoro::Task<PreparedChunk>> inFlight;
  qsizetype next = 0;
  const auto launch = [&] {
    const qsizetype from = next;
    const qsizetype to = std::min(total, from + kPrepareChunk);
    next = to;
    // The job captures the shared list and its bounds by value, so it does not depend on this
    // frame, where `next` moves on.
    inFlight.push_back(
        runOnWorker<PreparedChunk>(nullptr, [segments, from, to] { return prepareChunk(*segments, from, to); }));
  };
  try {
    while (next < total && int(inFlight.size()) < kChunksInFlight) launch();
    while (!inFlight.empty()) {
      // Chunks are awaited in the order they were launched, even if a later one finishes first.
      // acceptChunk relies on this, as it appends at the end of the ready part.
      QCoro::Task<PreparedChunk> first = std::move(inFlight.front());
      inFlight.pop_front();
      PreparedChunk chunk = co_await first;
      if (!self || self->generation_ != generation) co_return;
      // The next job starts before this chunk is accepted, so a worker is busy while acceptChunk
      // may run a search turn.
      if (next < total) launch();
      self->acceptChunk(std::move(chunk));
    }
  } catch (...) {
    // The searches go on without it, preparing on the UI thread as before.
    if (self && self->generation_ == generation) {
      // Clearing the flag lifts the limit in searchLimit. The waiting search then starts over from
      // position 0, because no further chunk will come to resume it.
      self->preparing_ = false;
      if (self->partial_) self->performBookSearch(self->query_, true);
    }
    throw;
  }
}

void BookSearch::acceptChunk(PreparedChunk chunk) {
  const qsizetype from = readyUpTo_;
  // Sets the size to exactly the ready part, so that the chunk's entries land at their own segment
  // positions.
  prepared_.resize(std::size_t(from));
  prepared_.reserve(std::size_t(from) + chunk.size());
  for (Prepared& entry : chunk) prepared_.push_back(std::move(entry));
  // Both readyUpTo_ and preparing_ must be up to date before continueSearch, which reads them
  // through searchLimit.
  readyUpTo_ = qsizetype(prepared_.size());
  if (readyUpTo_ >= preparingTotal_) preparing_ = false;
  // The last search, waiting for this part, goes on: its results follow
  // the others. One still going through the ready part comes to it.
  if (partial_ && !continuation_.isActive()) continueSearch();
}

void BookSearch::continueSearch() {
  if (!partial_) return;
  static const QList<Segment> none;
  const QList<Segment>& segments = segments_ ? segments_() : none;
  const qsizetype from = std::min(searchedUpTo_, segments.size());
  // Waiting for the part still being prepared.
  if (from >= searchLimit(segments.size()) && from < segments.size()) return;
  searchTurn(segments, from);
  emit changed();
}

// A turn ends in one of three ways. Out of units before the limit, the timer brings the next turn;
// at the limit of the ready part, the timer rests and acceptChunk resumes; at the end of the list,
// partial_ becomes false. Results are appended, so a new search must clear them first.
void BookSearch::searchTurn(const QList<Segment>& segments, qsizetype from) {
  const ReaderToteConversion::TextTransform transform = transform_ ? transform_() : nullptr;
  const qsizetype limit = searchLimit(segments.size());
  searchedUpTo_ = searchCached(segments, from, limit, query_, transform, results_);
  partial_ = searchedUpTo_ < segments.size();
  if (searchedUpTo_ < limit)
    continuation_.start();
  else
    continuation_.stop();
  // The active result may be in the part still to be searched.
  if (!partial_) dropActiveResultIfGone();
}

void BookSearch::dropActiveResultIfGone() {
  if (!activeResultPosition_) return;
  const bool kept = std::any_of(results_.begin(), results_.end(), [this](const BookSearchResult& r) {
    return r.segmentPosition == *activeResultPosition_;
  });
  if (!kept) activeResultPosition_.reset();
}

// While a search is partial this counts the results found so far, and it grows with later turns.
QString BookSearch::statusText() const {
  return hasQuery() ? QStringLiteral("Нәтиже: ") + QString::number(results_.size())
                    : QStringLiteral("Іздеу үшін сөз жазыңыз");
}

QString BookSearch::emptyText() const {
  return hasQuery() ? QStringLiteral("Ештеңе табылмады") : QStringLiteral("Кітаптан іздеу дайын");
}

void BookSearch::performBookSearch(const QString& query, bool preservePanelState) {
  query_ = query;
  // A query of white space alone counts as none: it ends a search in progress and empties the
  // results, but keeps the prepared entries for the next word.
  if (normalizeSearchInput(query).isEmpty()) {
    results_.clear();
    partial_ = false;
    continuation_.stop();
    activeResultPosition_.reset();
    emit changed();
    return;
  }
  static const QList<Segment> none;
  results_.clear();
  // The first turn runs right here, so the changed() below already shows its results; later turns
  // emit their own.
  searchTurn(segments_ ? segments_() : none, 0);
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
  // The flag is set before the signals, so listeners that ask isPanelOpen get the new state.
  // Opening also repeats the search, as the segments or the script may have changed meanwhile, and
  // that emits changed() again.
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

// Unlike closeSearchPanel, this leaves the active result marked.
void BookSearch::hideSearchPanel() {
  if (!panelOpen_) return;
  panelOpen_ = false;
  emit changed();
}

void BookSearch::clearBookSearch() {
  query_.clear();
  // Clearing partial_ stops acceptChunk from resuming the old search, and stopping the timer
  // cancels a turn already scheduled.
  partial_ = false;
  continuation_.stop();
  replaceText_.clear();
  results_.clear();
  activeResultPosition_.reset();
  emit changed();
}

void BookSearch::goToSearchResult(const BookSearchResult& result) {
  // The position is stored before either signal, so the panel can mark the row before the reader
  // is asked to move.
  activeResultPosition_ = result.segmentPosition;
  emit changed();
  emit jumpRequested(result.segmentPosition);
}

void BookSearch::closeForRevocation() {
  panelOpen_ = false;
  partial_ = false;
  // As partial_ is cleared too, neither a scheduled turn nor an arriving chunk can add results
  // after they are emptied below.
  continuation_.stop();
  results_.clear();
  activeResultPosition_.reset();
  emit changed();
}

void BookSearch::setCanEdit(bool canEdit) {
  // An unchanged value emits nothing, so repeated calls cause no needless refresh of the panel.
  if (canEdit_ == canEdit) return;
  canEdit_ = canEdit;
  emit changed();
}

void BookSearch::replaceSearchResult(const BookSearchResult& result) {
  // The hook is not owned here and must outlive its use or be reset to null. The replace text is
  // passed as it stands, even when empty.
  if (replaceHook_) replaceHook_->replaceSearchResult(result, replaceText_);
}

}  // namespace maralen
