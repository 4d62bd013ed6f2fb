/*
 * Turns book text into tote script while keeping inline markers out of the converter. Both routes
 * locate markers with markerSpans, swap them for placeholders, run Kz2ToteService::kz2tote and put
 * the canonical forms back. The reader's route then ends with fixRtlMarks, which has to see the
 * restored markers to isolate them; the article route uses numbered placeholders and adds no
 * direction controls. The instance methods put a cache in front of this. The cache has no lock and
 * is shared with every transform handed out, so all its users must stay on one thread.
 */
#include "text/reader_tote_conversion.h"

#include "text/kz2tote_service.h"
#include "utils/bidi_controls.h"

#include <vector>

namespace maralen {

namespace {

bool isAsciiDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

// Spaces that may stand inside a number written in groups.
bool isGroupSeparator(char16_t u) {
  return u == 0x0020 || u == 0x00A0 || u == 0x2009 || u == 0x202F;
}

// Marks taken inside a number only when a digit follows them directly.
bool isJoiner(char16_t u) {
  return u == u',' || u == u'.' || u == u'/' || u == u':' || u == u'-' || u == 0x066B || u == 0x066C;
}

bool isPercent(char16_t u) {
  return u == u'%' || u == 0x066A;
}

// Checks the upper bound only: callers may pass a position just past the end, but never a negative
// one.
bool digitAt(const QString& text, qsizetype at) {
  return at < text.size() && isAsciiDigit(text.at(at).unicode());
}

// The article reader's placeholder: "__TAGMK", the marker's number, "__".
constexpr const char* kNumberedMarkerHead = "__TAGMK";

// Private-use code points, from which the stand of the markers is taken.
constexpr char16_t kFirstStand = 0xE000;
constexpr char16_t kLastStand = 0xF8FF;

// The first private-use code point `text` does not hold; 0 when it holds
// every one.
char16_t freeStand(const QString& text) {
  // One flag per code point, both ends included. A text holding U+E000 and U+E002 gives U+E001.
  std::vector<bool> taken(std::size_t(kLastStand - kFirstStand + 1), false);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= kFirstStand && u <= kLastStand) taken[std::size_t(u - kFirstStand)] = true;
  }
  for (std::size_t i = 0; i < taken.size(); ++i)
    if (!taken[i]) return char16_t(kFirstStand + i);
  return 0;
}

// One bracketed marker of a text: where it stands and its canonical form.
struct MarkerSpan {
  qsizetype start;
  qsizetype end;  // exclusive
  QString canonical;
};

// Returns spans in text order that never overlap; the callers rely on this when they copy the gaps
// between them.
std::vector<MarkerSpan> markerSpans(const QString& text) {
  std::vector<MarkerSpan> spans;
  const qsizetype n = text.size();
  qsizetype i = text.indexOf(u'[');
  while (i >= 0 && i < n) {
    // The "]" may stand at most kMarkerReach units after the "[", which bounds the work done for
    // each unclosed bracket.
    const qsizetype last = qMin(n - 1, i + ReaderToteConversion::kMarkerReach);
    qsizetype close = -1;
    for (qsizetype j = i + 1; j <= last; ++j) {
      if (text.at(j) == u']') {
        close = j;
        break;
      }
    }
    if (close >= 0) {
      if (std::optional<QString> marker =
              ReaderToteConversion::canonicalizeInlineMarkerToken(text.mid(i, close - i + 1))) {
        spans.push_back({i, close + 1, std::move(*marker)});
        i = text.indexOf(u'[', close + 1);
        continue;
      }
    }
    // After a failed bracket the search resumes one unit later, not past the "]", so a marker
    // inside is still found: in "[x [B]" the token from position 0 is refused and the one from
    // position 3 gives "[B]".
    i = text.indexOf(u'[', i + 1);
  }
  return spans;
}

// The markers that get an isolate of their own; "[I]" and "[/I]" do not.
const QString* isolatedMarkerAt(const QString& text, qsizetype at) {
  // Static, so the pointer returned stays valid after the call.
  static const QString kMarkers[] = {QStringLiteral("[TERM]"), QStringLiteral("[/TERM]"), QStringLiteral("[B]"),
                                     QStringLiteral("[/B]")};
  for (const QString& marker : kMarkers)
    if (QStringView(text).mid(at).startsWith(marker)) return &marker;
  return nullptr;
}

}  // namespace

ReaderToteConversion::ReaderToteConversion() : cache_(std::make_shared<Cache>()) {}

ReaderToteConversion::ReaderToteConversion(TextTransform convert) : cache_(std::make_shared<Cache>()) {
  cache_->convert = std::move(convert);
}

QString ReaderToteConversion::convertToToteCached(const QString& text) {
  return convertCached(*cache_, text);
}

// The key is the exact source text, and entries are never evicted. An empty convert function means
// the reader's own pipeline, convertToTote.
QString ReaderToteConversion::convertCached(Cache& cache, const QString& text) {
  if (text.isEmpty()) return text;
  if (const auto it = cache.entries.constFind(text); it != cache.entries.constEnd()) return *it;
  QString converted = cache.convert ? cache.convert(text) : convertToTote(text);
  ++cache.conversions;
  cache.entries.insert(text, converted);
  return converted;
}

ReaderToteConversion::TextTransform ReaderToteConversion::activeTextTransform(bool toteOn) const {
  if (!toteOn) return {};
  // The lambda holds its own shared_ptr to the cache, not `this`; its conversions therefore also
  // show in cacheSize() and conversions().
  return [cache = cache_](const QString& text) { return convertCached(*cache, text); };
}

int ReaderToteConversion::cacheSize() const {
  return int(cache_->entries.size());
}

std::uint64_t ReaderToteConversion::conversions() const {
  return cache_->conversions;
}

QString ReaderToteConversion::convertToTote(const QString& text) {
  InlineMarkers markers;
  const QString protectedText = protectInlineMarkers(text, markers);
  // A zero stand with a "[" in the text has two causes: no free code point, or brackets that are
  // no markers, such as "[1]". In the second case the loop below finds no spans and the whole text
  // is converted as the last piece.
  if (markers.stand != 0 || !text.contains(u'['))
    return fixRtlMarks(restoreInlineMarkers(Kz2ToteService::kz2tote(protectedText), markers));
  // Every private-use code point is taken: the pieces between the markers
  // are converted each on its own.
  QString out;
  qsizetype at = 0;
  for (const MarkerSpan& span : markerSpans(text)) {
    out.append(Kz2ToteService::kz2tote(text.mid(at, span.start - at)));
    out.append(span.canonical);
    at = span.end;
  }
  out.append(Kz2ToteService::kz2tote(text.mid(at)));
  return fixRtlMarks(out);
}

// Expects a fresh `markers`: tokens are appended, and the early returns leave the stand as it was,
// where 0 tells the caller that nothing was protected. For example, "a[b]c" becomes "a", U+E000,
// "c" with the token "[B]".
QString ReaderToteConversion::protectInlineMarkers(const QString& text, InlineMarkers& markers) {
  if (!text.contains(u'[')) return text;
  const std::vector<MarkerSpan> spans = markerSpans(text);
  if (spans.empty()) return text;
  const char16_t stand = freeStand(text);
  if (stand == 0) return text;
  markers.stand = stand;
  QString out;
  out.reserve(text.size());
  qsizetype at = 0;
  for (const MarkerSpan& span : spans) {
    out.append(QStringView(text).mid(at, span.start - at));
    out.append(QChar(stand));
    markers.tokens.append(span.canonical);
    at = span.end;
  }
  out.append(QStringView(text).mid(at));
  return out;
}

QString ReaderToteConversion::protectInlineMarkersNumbered(const QString& text, QStringList& markers) {
  if (!text.contains(u'[') || text.contains(QLatin1String(kNumberedMarkerHead))) return text;
  const std::vector<MarkerSpan> spans = markerSpans(text);
  if (spans.empty()) return text;
  QString out;
  // A placeholder with a one-digit number has 10 units and replaces at least 3, so 8 more per
  // marker covers numbers up to two digits; beyond that the string may grow.
  out.reserve(text.size() + qsizetype(spans.size()) * 8);
  qsizetype at = 0;
  for (const MarkerSpan& span : spans) {
    out.append(QStringView(text).mid(at, span.start - at));
    // The number is the list's size before the append, so the list must come in empty for numbers
    // to match positions.
    out.append(QLatin1String(kNumberedMarkerHead) + QString::number(markers.size()) + QLatin1String("__"));
    markers.append(span.canonical);
    at = span.end;
  }
  out.append(QStringView(text).mid(at));
  return out;
}

QString ReaderToteConversion::restoreNumberedMarkers(const QString& text, const QStringList& markers) {
  QString out = text;
  // The closing "__" keeps number 1 from matching inside the placeholder of number 10.
  for (qsizetype n = 0; n < markers.size(); ++n)
    out.replace(QLatin1String(kNumberedMarkerHead) + QString::number(n) + QLatin1String("__"), markers.at(n));
  return out;
}

QString ReaderToteConversion::convertArticleTextToTote(const QString& text) {
  if (!text.contains(QLatin1String(kNumberedMarkerHead))) {
    QStringList markers;
    const QString protectedText = protectInlineMarkersNumbered(text, markers);
    return restoreNumberedMarkers(Kz2ToteService::kz2tote(protectedText), markers);
  }
  // The text spells a placeholder itself: the pieces between its markers
  // are converted each on its own.
  QString out;
  qsizetype at = 0;
  for (const MarkerSpan& span : markerSpans(text)) {
    out.append(Kz2ToteService::kz2tote(text.mid(at, span.start - at)));
    out.append(span.canonical);
    at = span.end;
  }
  out.append(Kz2ToteService::kz2tote(text.mid(at)));
  return out;
}

std::optional<QString> ReaderToteConversion::canonicalizeInlineMarkerToken(const QString& token) {
  const QString bare = stripBidiControls(token);
  if (bare.size() < 2 || !bare.startsWith(u'[') || !bare.endsWith(u']')) return std::nullopt;
  QString inside;
  for (const QChar c : QStringView(bare).mid(1, bare.size() - 2))
    if (!c.isSpace()) inside.append(c);
  if (inside.isEmpty()) return std::nullopt;
  bool closing = false;
  if (inside.startsWith(u'/')) {
    closing = true;
    inside.remove(0, 1);
  } else if (inside.endsWith(u'/')) {
    closing = true;
    inside.chop(1);
  }
  if (inside.isEmpty()) return std::nullopt;
  inside.remove(u'*');
  if (inside.isEmpty()) return std::nullopt;
  for (QChar& c : inside) {
    const char16_t u = c.unicode();
    if (u == 0x0412 || u == 0x0432)
      c = u'B';
    else if (u == 0x0406 || u == 0x0456)
      c = u'I';
  }
  inside = inside.toUpper();
  const QString slash = closing ? QStringLiteral("/") : QString();
  if (inside == u"B" || inside == u"TERM" || inside == u"I") return u'[' + slash + inside + u']';
  return std::nullopt;
}

// Matches purely by order, so it depends on the conversion keeping the stands in sequence.
QString ReaderToteConversion::restoreInlineMarkers(const QString& text, const InlineMarkers& markers) {
  if (markers.stand == 0 || !text.contains(QChar(markers.stand))) return text;
  QString out;
  // The longest marker, "[/TERM]", has 7 units and replaces one, hence 6 more for each.
  out.reserve(text.size() + markers.tokens.size() * 6);
  qsizetype next = 0;
  for (const QChar c : text) {
    if (c.unicode() != markers.stand)
      out.append(c);
    else if (next < markers.tokens.size())
      out.append(markers.tokens.at(next++));
  }
  return out;
}

QString ReaderToteConversion::stripBidiControls(const QString& text) {
  // The namespace qualifier is required: without it the method would call itself.
  return maralen::stripBidiControls(text);
}

bool ReaderToteConversion::containsAsciiDigit(const QString& text) {
  for (const QChar c : text)
    if (isAsciiDigit(c.unicode())) return true;
  return false;
}

// Separators and joiners are taken only when a digit follows, so trailing spaces and punctuation
// stay outside. For "+7 701 5," from 0 the end is 8, before the comma.
qsizetype ReaderToteConversion::consumeNumber(const QString& text, qsizetype start) {
  const qsizetype n = text.size();
  qsizetype i = qBound(qsizetype(0), start, n);
  if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) ++i;
  while (i < n) {
    const char16_t u = text.at(i).unicode();
    if (isAsciiDigit(u)) {
      ++i;
    } else if (isGroupSeparator(u)) {
      // A whole row of spaces is crossed at once, but only if a digit ends it; otherwise the run
      // stops before the first space.
      qsizetype j = i;
      while (j < n && isGroupSeparator(text.at(j).unicode())) ++j;
      if (!digitAt(text, j)) break;
      i = j + 1;
    } else if (isJoiner(u)) {
      if (!digitAt(text, i + 1)) break;
      i += 2;
    } else if (isPercent(u)) {
      // The run goes on after a percent sign, so "5%-7%" is one number.
      ++i;
    } else {
      break;
    }
  }
  return i;
}

QString ReaderToteConversion::fixRtlMarks(const QString& text) {
  if (!text.contains(u'\u00AB') && !text.contains(u'\u00BB') && !containsAsciiDigit(text)) return text;
  const qsizetype n = text.size();
  QString out;
  out.reserve(n + n / 4 + 8);
  // Depth of the isolates the text already has open. Above zero, numbers and markers get none of
  // their own.
  int open = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t u = text.at(i).unicode();
    if (u == u'<') {
      const qsizetype close = text.indexOf(u'>', i + 1);
      // An unclosed "<" makes the rest of the text count as markup, copied untouched.
      const qsizetype end = close < 0 ? n : close + 1;
      out.append(QStringView(text).mid(i, end - i));
      i = end;
    } else if (u == kLeftToRightIsolate || u == kRightToLeftIsolate || u == kFirstStrongIsolate) {
      ++open;
      out.append(QChar(u));
      ++i;
    } else if (u == kPopDirectionalIsolate) {
      // Held at zero on a stray closing control: a negative depth would fail the `open == 0` test
      // and leave later numbers without isolates.
      if (open > 0) --open;
      out.append(QChar(u));
      ++i;
    } else if (const QString* marker = u == u'[' ? isolatedMarkerAt(text, i) : nullptr) {
      const qsizetype end = i + marker->size();
      const bool wrapped = i > 0 && text.at(i - 1) == QChar(kLeftToRightIsolate) && end < n &&
                           text.at(end) == QChar(kPopDirectionalIsolate);
      if (open > 0 || wrapped) {
        out.append(*marker);
      } else {
        out.append(QChar(kLeftToRightIsolate));
        out.append(*marker);
        out.append(QChar(kPopDirectionalIsolate));
      }
      i = end;
    } else if (u == 0x00AB || u == 0x00BB) {
      // Guillemets get their marks at any depth and whatever stands beside them, so a text should
      // pass through here once.
      out.append(QChar(kRightToLeftMark));
      out.append(QChar(u));
      out.append(QChar(kRightToLeftMark));
      ++i;
    } else if (open == 0 && (isAsciiDigit(u) || ((u == u'+' || u == u'-') && digitAt(text, i + 1)))) {
      // A sign starts a run only directly before a digit, and then goes inside the isolate, so
      // right-to-left text around it cannot move it to the other side. consumeNumber takes at
      // least one unit here, so the loop advances.
      const qsizetype end = consumeNumber(text, i);
      out.append(QChar(kLeftToRightIsolate));
      out.append(QStringView(text).mid(i, end - i));
      out.append(QChar(kPopDirectionalIsolate));
      i = end;
    } else {
      out.append(QChar(u));
      ++i;
    }
  }
  return out;
}

}  // namespace maralen
