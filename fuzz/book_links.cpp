// Links to books in article content, on any input: the rebuilt segment list
// asks only for slugs of lower-case letters, digits and single inner
// hyphens, its cards carry only those, and what it keeps holds no LINK tag
// (unless nothing would be left and the list stays as it was); protecting
// the inline markers and restoring them without conversion gives the text
// back with each marker in its canonical form, which protects the same way
// again, and a text spelling a placeholder itself is left alone.
//
// Input: article content (UTF-8): segments JSON, or any text as one
// paragraph.
#include "controllers/articles/article_book_links.h"
#include "controllers/articles/article_reader_screen_state.h"
#include "documents/editable_segments_document.h"
#include "fuzz_support.h"
#include "text/reader_tote_conversion.h"
#include "utils/app_error.h"

#include <QRegularExpression>

using namespace maralen;
using maralen::fuzz::show;

namespace {

bool isSlug(const QString& slug) {
  static const QRegularExpression alphabet(QStringLiteral("^[a-z0-9]+(?:-[a-z0-9]+)*$"));
  return alphabet.match(slug).hasMatch();
}

bool holdsLinkTag(const Segment& segment) {
  for (const std::optional<QString>* text : {&segment.text, &segment.html, &segment.editedText})
    if (*text && ArticleBookLinks::linkTagPattern().match(**text).hasMatch()) return true;
  return false;
}

void checkLinks(const QList<Segment>& segments, const std::string& input) {
  // A small catalogue: every other slug asked for has a book.
  BookSlugIndex index;
  BookModel book;
  book.id = QStringLiteral("altyn-kitap");
  book.title = QStringLiteral("Altyn Kitap");
  index.indexBooks({book});
  QStringList asked;
  const QList<Segment> out = ArticleBookLinks::materializeBookLinks(segments, [&](const QString& slug) {
    asked << slug;
    std::optional<BookCardData> card;
    if (asked.size() % 2 == 1 || index.findBookBySlug(slug)) {
      card.emplace();
      card->id = slug;
    }
    return card;
  });
  const std::string context = "\ninput " + input + "\nasked " + show(asked);
  for (const QString& slug : std::as_const(asked)) FUZZ_CHECK(isSlug(slug), "a slug outside the alphabet" + context);
  FUZZ_CHECK(asked == ArticleBookLinks::slugsToResolve(segments), "the slugs asked for are not those listed" + context);
  if (out.size() == segments.size() && asked.isEmpty()) return;
  for (const Segment& segment : out) {
    if (segment.isBookCard()) {
      FUZZ_CHECK(segment.book && segment.book->id && isSlug(*segment.book->id), "a card without a slug" + context);
      FUZZ_CHECK(segment.index == -1 && segment.type == ArticleBookLinks::kBookCardType, "a card's shape" + context);
    } else if (out.size() != segments.size() || !asked.isEmpty()) {
      // The kept segments lost their tags, unless the list fell back whole.
      bool fellBack = out.size() == segments.size();
      for (qsizetype i = 0; fellBack && i < out.size(); ++i) fellBack = out.at(i).text == segments.at(i).text;
      if (!fellBack) FUZZ_CHECK(!holdsLinkTag(segment), "a LINK tag was kept" + context);
    }
  }
}

// The text with every marker the scan takes in its canonical form.
QString canonicalised(const QString& text) {
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    if (text.at(i) == u'[') {
      const qsizetype close = text.indexOf(u']', i + 1);
      if (close > i && close - i <= ReaderToteConversion::kMarkerReach)
        if (const auto marker = ReaderToteConversion::canonicalizeInlineMarkerToken(text.mid(i, close - i + 1))) {
          out += *marker;
          i = close + 1;
          continue;
        }
    }
    out += text.at(i++);
  }
  return out;
}

void checkMarkers(const QString& text) {
  QStringList markers;
  const QString guarded = ArticleReaderScreenState::protectInlineMarkers(text, markers);
  const QString restored = ReaderToteConversion::restoreNumberedMarkers(guarded, markers);
  const std::string context = "\ninput " + show(text) + "\nguarded " + show(guarded) + "\nmarkers " + show(markers);
  if (text.contains(QLatin1String("__TAGMK")) || !text.contains(u'[')) {
    FUZZ_CHECK(guarded == text && markers.isEmpty(), "a text was protected that must be left alone" + context);
    return;
  }
  FUZZ_CHECK(restored == canonicalised(text), "restoring did not give the text back: " + show(restored) + context);
  QStringList again;
  FUZZ_CHECK(ArticleReaderScreenState::protectInlineMarkers(restored, again) == guarded && again == markers,
             "the restored text protects differently" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const std::string input = show(text);
  QList<Segment> segments;
  try {
    segments = EditableSegmentsDocument::fromContentJson(text).segments();
  } catch (const FormatError&) {
    segments.clear();
  }
  checkLinks(segments, input);
  Segment paragraph;
  paragraph.type = QStringLiteral("paragraph");
  paragraph.index = 0;
  paragraph.text = text;
  checkLinks({paragraph}, input);
  checkMarkers(text);
  for (const Segment& segment : std::as_const(segments))
    if (segment.text) checkMarkers(*segment.text);
  return 0;
}
