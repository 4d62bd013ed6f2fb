// Text segments from documents, drawn by the run model: it never throws,
// gives the same result twice, stays within a size proportional to its
// input, nests callouts no deeper than its limit, keeps bidirectional
// control characters off the screen on every road but the HTML reader's,
// and shows a text without markers as it stands.
//
// Input: one byte choosing the segment's shape, one its style, the rest its
// text.
#include "documents/rich_text_segment_model.h"
#include "fuzz_support.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// The low three bits of the kind byte index this list, which holds eight entries. With another
// length the modulo would mix in the bits that choose where the text goes.
const char* const kTypes[] = {
    "paragraph",
    "heading",
    "sentence",
    "paragraph [!TIP]",
    "paragraph [!LIST_DOT]",
    "paragraph [!POEM]",
    "heading [!TITLE]",
    "heading [!SUBHEADING]",
};

struct Shape {
  Segment segment;
  bool htmlRoad = false;  // the text reaches the HTML reader
};

// In kind, bits 0 to 2 pick the type, bits 3 and 4 the field that carries the text, and bit 6
// whether sentences are HTML; the caller reads bit 7 as the text direction. Kind 0x52 gives type
// 2, "sentence", and place 2, sentences, filled as HTML.
Shape shapeOf(uint8_t kind, uint8_t styleByte, const QString& text) {
  Shape shape;
  Segment& segment = shape.segment;
  segment.type = QString::fromLatin1(kTypes[kind % std::size(kTypes)]);
  segment.index = kind;
  switch ((kind >> 3) % 4) {
    case 0: segment.text = text; break;
    case 1:
      segment.text = QStringLiteral("plain");
      segment.html = text;
      break;
    case 2: {
      QList<Sentence> sentences;
      // The split keeps empty parts, so an empty text still gives one empty sentence.
      for (const QString& part : text.split(QLatin1Char('\n'))) {
        Sentence sentence;
        if (kind & 0x40)
          sentence.html = part;
        else
          sentence.text = part;
        sentences.append(sentence);
      }
      segment.sentences = sentences;
      break;
    }
    default:
      segment.text = QStringLiteral("<p>x</p>");
      segment.editedText = text;
      break;
  }
  if (styleByte & 1) {
    SegmentStyle style;
    static const char* const kAlignments[] = {"center", "right", "justify", "left", "start"};
    // The alignment index takes all bits above bit 0, so it moves together with the other style
    // choices. Style byte 0x2B gives 21 % 5 = 1, "right", with class "note" and a 2em indent but
    // no direction.
    style.alignment = QString::fromLatin1(kAlignments[(styleByte >> 1) % 5]);
    if (styleByte & 0x10) style.direction = QStringLiteral("rtl");
    static const char* const kClasses[] = {"note", "qa-section", "sidebar", "aside"};
    if (styleByte & 0x20) style.cssClass = QString::fromLatin1(kClasses[(styleByte >> 6) % 4]);
    if (styleByte & 0x08) style.textIndent = QStringLiteral("2em");
    segment.style = style;
  }
  return shape;
}

struct Walk {
  int leaves = 0;
  int depth = 0;
  bool bidi = false;
};

// A group adds no leaf of its own, only those of its children. The bidi flag stays set once a leaf
// has raised it.
void walkSpan(const StyledSpan& span, Walk& walk) {
  if (!span.isGroup) {
    ++walk.leaves;
    for (QChar c : span.text) walk.bidi = walk.bidi || RichTextSegmentModel::isBidiControl(c);
    return;
  }
  for (const StyledSpan& child : span.children) walkSpan(child, walk);
}

// The top level is depth 0 and a callout's content one deeper. The depth is noted before the loop,
// so a callout without content counts too.
void walkRuns(const std::vector<RichRun>& runs, Walk& walk, int depth) {
  walk.depth = std::max(walk.depth, depth);
  for (const RichRun& run : runs) {
    if (run.isSpan())
      walkSpan(run.span, walk);
    else
      walkRuns(run.callout->contentRuns, walk, depth + 1);
  }
}

// The reference points into the block, which must outlive it.
const std::vector<RichRun>& runsOf(const RichTextBlock& block) {
  return block.kind == RichTextBlock::Kind::Heading ? block.heading.runs : block.frame.runs;
}

bool isMarkerFree(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '[' || u == '*' || u == '"' || u == '#' || u == '>' || u == '_' || u == '&' || u == '<' || u == 0x00AB ||
        u == 0x201C || RichTextSegmentModel::isBidiControl(c))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  fuzz::ByteReader reader(data, std::min<size_t>(size, 2));
  const uint8_t kind = reader.byte();
  const uint8_t styleByte = reader.byte();
  // Taking the smaller of size and 2 keeps the subtraction from wrapping round: a one-byte input
  // leaves a text of length 0.
  const QString text = fuzz::textOf(data + std::min<size_t>(size, 2), size - std::min<size_t>(size, 2));
  const Shape shape = shapeOf(kind, styleByte, text);
  RichTextSettings settings;
  settings.isDarkMode = styleByte & 0x04;
  RichTextOptions options;
  if (kind & 0x80) options.textDirection = Qt::RightToLeft;

  RichTextBlock first;
  RichTextBlock second;
  try {
    first = RichTextSegmentModel(shape.segment, settings, options).build();
    second = RichTextSegmentModel(shape.segment, settings, options).build();
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the run model never throws", std::string(error.what()) + "\ntext " + show(text));
  }
  const QString shown = plainTextOfRuns(runsOf(first));
  // Only the plain text of the two builds is compared, not their styles.
  FUZZ_CHECK(shown == plainTextOfRuns(runsOf(second)), "two builds differ\ntext " + show(text));

  Walk walk;
  walkRuns(runsOf(first), walk, 0);
  // The limit grows with the input: a text of 10 units may give 56 leaves, an empty one 16.
  FUZZ_CHECK(walk.leaves <= 4 * int(text.size()) + 16,
             std::to_string(walk.leaves) + " runs for " + std::to_string(text.size()) + " units\ntext " + show(text));
  FUZZ_CHECK(walk.depth <= RichTextSegmentModel::kMaxNesting + 1,
             "callouts nest " + std::to_string(walk.depth) + " deep\ntext " + show(text));
  FUZZ_CHECK(shown.size() <= 2 * text.size() + 16, "shows " + show(shown) + "\nfor " + show(text));

  // Edited text and plain text never meet the HTML reader: their runs hold
  // no bidirectional controls, and a text without markers shows unchanged.
  const bool edited = shape.segment.hasEditedText();
  // An unedited segment must carry the whole input as its text and have no HTML. The input "plain"
  // placed in the html field equals the fixed text there, and only the test for html keeps it off
  // this road.
  const bool plainRoad =
      edited || (shape.segment.text == text && !shape.segment.html && !RichTextSegmentModel::looksLikeHtml(text));
  if (plainRoad) {
    FUZZ_CHECK(!walk.bidi, "a bidirectional control reached a run\nshown " + show(shown) + "\ntext " + show(text));
    if (isMarkerFree(text)) {
      // Only leading white space may be dropped: "  ab " must show as "ab ", and a text of spaces
      // alone as nothing.
      qsizetype start = 0;
      while (start < text.size() && text.at(start).isSpace()) ++start;
      FUZZ_CHECK(shown == text.mid(start), "a text without markers shows " + show(shown) + "\ntext " + show(text));
    }
  }
  return 0;
}
