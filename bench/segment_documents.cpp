/*
 * Times the reading of a book's JSON into segments, the JSON decoding alone, and the parsing of
 * HTML fragments into spans. The inputs are generated in memory by fixed arithmetic and built
 * before the timed loops, so runs are comparable and generation is not measured. The first two
 * benchmarks use the same book, so the gap between them shows roughly what segments, tags and
 * image paths cost on top of decoding. The HTML benchmark shares only the sentence generator with
 * them.
 */
#include "documents/html_rich_text_parser.h"
#include "documents/segment_model.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// The generator wraps its index at a literal 16, so a shorter table would be read past its end and
// words added beyond 16 would not be used.
const char* const kWords[] = {"кітап", "оқырман", "дала",  "тарих", "өлең",  "ақын", "жол", "білім",
                              "уақыт", "әлем",    "халық", "тіл",   "жүрек", "ой",   "сөз", "ел"};

std::string sentence(int seed, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    // A step of 3 shares no factor with 16, so a sentence repeats no word before its 17th. Seed 1
    // with three words takes entries 7, 10 and 13: "білім халық ой." Seeds 16 apart give the same
    // sentence.
    out += kWords[(seed * 7 + i * 3) % 16];
  }
  return out + '.';
}

// A book of 20,000 segments in the shapes books carry: plain and tagged
// paragraphs, HTML, headings, images, sentences and tables, about 5 MB.
QByteArray bookDocument() {
  using maralen::Json;
  Json segments = Json::array();
  // Ten shapes take turns, 2,000 segments each, and the first four are the same plain paragraph,
  // 8,000 in all.
  for (int i = 0; i < 20000; ++i) {
    Json s = Json::object();
    s["index"] = i;
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        s["type"] = "paragraph";
        s["text"] = sentence(i, 28);
        break;
      case 4:
        // Tag marks sit in the type and at the head of the text here, and inside the html in the
        // next case, so the tag lookup meets them in different places.
        s["type"] = "paragraph [!TIP]";
        s["text"] = "[!NOTE] " + sentence(i, 24);
        s["style"] = "text-align: justify; line-height: 150%";
        break;
      case 5:
        s["type"] = "paragraph";
        s["html"] = "<p>[!QUOTE] <b>" + sentence(i, 8) + "</b> " + sentence(i + 1, 12) + "</p>";
        break;
      case 6:
        s["type"] = "heading";
        s["level"] = 2;
        s["text"] = sentence(i, 7);
        break;
      case 7:
        s["type"] = "image";
        s["url"] = "/uploads/books/12/images/p" + std::to_string(i) + ".jpg";
        s["width"] = 1200;
        s["height"] = 800.5;
        s["inserted_by"] = "editor";
        s["inserted_at"] = "2024-03-01T10:00:00";
        break;
      case 8: {
        s["type"] = "paragraph";
        Json sentences = Json::array();
        for (int k = 0; k < 3; ++k) sentences.push_back(Json{{"index", k}, {"text", sentence(i + k, 9)}});
        s["sentences"] = sentences;
        break;
      }
      case 9:
        s["type"] = "table";
        // The rows are spelled as arrays because a braced list of pairs led by strings makes an
        // object, as the sentences above rely on.
        s["data"] = Json::array({Json::array({"атауы", "саны"}), Json::array({sentence(i, 2), i})});
        break;
    }
    segments.push_back(std::move(s));
  }
  Json book = Json::object();
  book["title"] = "Бенчмарк кітабы";
  book["version"] = 2;
  book["segments"] = std::move(segments);
  return maralen::dumpJson(book);
}

void BM_ReadBookDocumentWithTagsAndImages(benchmark::State& state) {
  const QByteArray text = bookDocument();
  qint64 found = 0;
  for (auto _ : state) {
    // The document lives for one iteration, so freeing it is timed too.
    const maralen::SegmentDocument document = maralen::SegmentDocument::fromJsonText(text);
    for (const maralen::Segment& segment : document.segments) {
      found += segment.specialTags().size();
      found += segment.imagePath().has_value();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(qint64(state.iterations()) * text.size());
  state.counters["document_bytes"] = double(text.size());
}
BENCHMARK(BM_ReadBookDocumentWithTagsAndImages)->Unit(benchmark::kMillisecond);

// The parts of the above on their own, to see where the time goes.
void BM_DecodeBookJsonOnly(benchmark::State& state) {
  const QByteArray text = bookDocument();
  for (auto _ : state) benchmark::DoNotOptimize(maralen::parseJson(text));
  state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_DecodeBookJsonOnly)->Unit(benchmark::kMillisecond);

QStringList htmlFragments() {
  QStringList fragments;
  qsizetype total = 0;
  // The total counts UTF-8 bytes, where a Cyrillic letter takes two, and the list ends with the
  // fragment that reaches 1,000,000.
  for (int i = 0; total < 1000000; ++i) {
    QString html;
    switch (i % 4) {
      case 0:
        html = QStringLiteral("<p style=\"text-align: center\">%1 <b>%2</b>, <i>%3</i>.</p>")
                   .arg(QString::fromStdString(sentence(i, 8)), QString::fromStdString(sentence(i + 1, 2)),
                        QString::fromStdString(sentence(i + 2, 3)));
        break;
      case 1:
        html =
            QStringLiteral("<p>[B]%1[/B] <span style=\"color:#f00;font-size:12pt\">%2</span> <a href=\"x\">%3</a></p>")
                .arg(QString::fromStdString(sentence(i, 3)), QString::fromStdString(sentence(i + 1, 6)),
                     QString::fromStdString(sentence(i + 2, 2)));
        break;
      case 2:
        html = QStringLiteral("<ul><li>%1</li><li>%2</li><li>**%3**</li></ul>")
                   .arg(QString::fromStdString(sentence(i, 4)), QString::fromStdString(sentence(i + 1, 4)),
                        QString::fromStdString(sentence(i + 2, 4)));
        break;
      case 3:
        html = QStringLiteral("<blockquote><p>%1</p></blockquote><h3>%2</h3><p>%3<br>%4</p>")
                   .arg(QString::fromStdString(sentence(i, 6)), QString::fromStdString(sentence(i + 1, 3)),
                        QString::fromStdString(sentence(i + 2, 5)), QString::fromStdString(sentence(i + 3, 5)));
        break;
    }
    total += html.toUtf8().size();
    fragments.append(html);
  }
  return fragments;
}

void BM_ParseOneMegabyteOfHtmlFragments(benchmark::State& state) {
  const QStringList fragments = htmlFragments();
  qint64 bytes = 0;
  for (const QString& fragment : fragments) bytes += fragment.toUtf8().size();
  maralen::TextStyle base;
  base.fontSize = 16;
  size_t spans = 0;
  // One iteration parses the whole list, and summing the span counts keeps each result in use.
  for (auto _ : state)
    for (const QString& fragment : fragments) spans += maralen::HtmlRichTextParser::parseHtml(fragment, base).size();
  benchmark::DoNotOptimize(spans);
  state.SetBytesProcessed(qint64(state.iterations()) * bytes);
  state.counters["fragments"] = double(fragments.size());
}
BENCHMARK(BM_ParseOneMegabyteOfHtmlFragments)->Unit(benchmark::kMillisecond);

}  // namespace
