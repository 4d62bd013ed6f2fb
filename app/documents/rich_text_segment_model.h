#pragma once

#include "documents/html_rich_text_parser.h"
#include "documents/segment_model.h"
#include "documents/segment_tag_utils.h"
#include "documents/text_style.h"

#include <QRgb>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// Horizontal alignment of a text: left and right are absolute, start and end
// follow the direction.
using TextAlign = HtmlTextAlign;

// The reading settings a text segment's look depends on, as plain values, so
// that the decisions can be made (and tested) without a controller.
struct RichTextSettings {
  double fontSize = 20;
  double lineHeight = 1.7;  // a multiple of the font size
  bool isDarkMode = false;
  QRgb backgroundColor = 0xFFFFFFFF;  // the page
  QRgb textColor = 0xFF000000;
  QString textFontFamily;  // the built-in Kazakh text face

  bool operator==(const RichTextSettings&) const = default;
};

// What the segment renderer asks of one text segment besides the segment.
struct RichTextOptions {
  bool isHighlighted = false;  // the reader's current segment
  // Applied to every text shown (the tote conversion, when the script is on).
  std::function<QString(const QString&)> textTransform;
  // Wins over every other source of direction.
  std::optional<Qt::LayoutDirection> textDirection;
  // Cards and boxes without their fills and borders (page snapshots, PDF).
  bool flatLayout = false;
};

// The faces of the text roles. Where a role's own face cannot be shipped, a
// free face takes its place under its own name.
namespace rich_text_faces {
QString fallback();        // glyphs the named face lacks
QString tagRightToLeft();  // stories, dialogues, warnings, examples, ...
QString tagLeftToRight();  //   the same, in left-to-right text
QString subheadingRightToLeft();
QString subheadingLeftToRight();
QString quoteRightToLeft();  // quotations; also the title heading's face
QString quoteLeftToRight();
}  // namespace rich_text_faces

struct InlineCallout;

// One item of a segment's text: styled spans (a run or a group, as the HTML
// reader gives them), or a passage framed as an inline callout that stands
// in the text as a block.
struct RichRun {
  enum class Kind { Span, InlineCallout };

  Kind kind = Kind::Span;
  StyledSpan span;                               // spans
  std::shared_ptr<const InlineCallout> callout;  // inline callouts

  static RichRun text(QString text, TextStyle style);
  static RichRun of(StyledSpan span);
  static RichRun inlineCallout(InlineCallout callout);

  bool isSpan() const { return kind == Kind::Span; }
};

// A passage written between an opening and a closing callout token.
struct InlineCallout {
  QString tag;      // canonical
  QString content;  // trimmed
  TextStyle style;  // the style of the text around it
  // The content's own runs in that style; the callout's view frames them.
  std::vector<RichRun> contentRuns;
};

// The texts of the runs in order; an inline callout gives its content runs'.
QString plainTextOfRuns(const std::vector<RichRun>& runs);

struct EdgeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static EdgeInsets all(double value) { return {value, value, value, value}; }
  static EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  bool operator==(const EdgeInsets&) const = default;
};

// Fill, border and corners of a box; an unset fill or border is not drawn.
struct BoxStyle {
  enum class BorderSides { All, Left };

  std::optional<QRgb> fill;
  std::optional<QRgb> borderColor;
  double borderWidth = 1;
  BorderSides borderSides = BorderSides::All;
  double radius = 0;

  bool operator==(const BoxStyle&) const = default;
};

// A segment drawn as styled text: its runs and the frame around them.
struct RichTextFrame {
  enum class Kind {
    Plain,       // bottom margin and inner spacing of its own
    CssClass,    // the box of the segment style's class
    TagCallout,  // framed by the callout of the segment's tags
  };

  TextStyle style;  // the segment's text style
  std::vector<RichRun> runs;
  TextAlign align = TextAlign::Left;  // as shown
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool indentFirstLine = false;
  double firstLineIndent = 0;
  double bottomMargin = 16;  // asked of the frame; the kind's box decides

  // A list dot before the text, with a gap of kListDotGap.
  bool listDot = false;
  TextStyle listDotStyle;

  Kind kind = Kind::Plain;
  EdgeInsets margin;
  EdgeInsets padding;
  std::optional<BoxStyle> box;  // none with the flat layout
  QString cssClass;
  // The tags a tag callout chooses its style from, in order.
  QStringList calloutTags;

  static constexpr double kListDotGap = 8;
};

// A heading: a centred text on a card with an accent bar along its bottom.
struct HeadingCard {
  int level = 1;
  QRgb accent = 0xFF2F6FB6;
  TextStyle style;  // the heading's text style
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QString text;  // transformed
  // Parsed from the segment's HTML (one paragraph), or the runs of the text.
  bool fromHtml = false;
  std::vector<RichRun> runs;

  QRgb fill = 0xFFFFFFFF;
  QRgb borderColor = 0;
  QRgb shadowColor = 0;
  double shadowOffsetY = 8;
  double shadowBlur = 18;
  double radius = 16;
  double minHeight = 80;
  EdgeInsets margin{0, 20, 0, 20};
  EdgeInsets padding{24, 16, 24, 20};
  double barHeight = 14;
};

struct RichTextBlock {
  enum class Kind { Heading, Text };

  Kind kind = Kind::Text;
  HeadingCard heading;  // headings
  RichTextFrame frame;  // everything else
};

// The decisions of a text segment's view, made without pixels: from a
// segment, the reading settings and the renderer's options to the heading
// card or the framed runs that the view lays out. Every build recomputes
// everything; nothing is kept between builds but the inputs and the tags.
class RichTextSegmentModel {
 public:
  // Reads an HTML fragment into spans (the HTML rich text reader unless a
  // caller gives another).
  using HtmlParser = std::function<std::vector<StyledSpan>(const QString& source, const TextStyle& style)>;

  struct InlineCalloutEntry {
    QString tag;
    QString content;
    bool operator==(const InlineCalloutEntry&) const = default;
  };

  // Inline callouts and marked runs nest at most this deep; deeper passages
  // are shown as plain text.
  static constexpr int kMaxNesting = 16;

  RichTextSegmentModel(Segment segment, RichTextSettings settings, RichTextOptions options = {},
                       HtmlParser htmlParser = {});

  RichTextBlock build() const;

  const Segment& segment() const { return segment_; }
  const RichTextSettings& settings() const { return settings_; }
  const QStringList& tags() const { return tags_; }

  // ---- styles, colours, direction, alignment --------------------------
  Qt::LayoutDirection resolveTextDirection() const { return direction_; }
  bool isRightToLeft() const { return direction_ == Qt::RightToLeft; }
  TextStyle baseTextStyle() const;
  QRgb primaryInk() const;
  QRgb bodyInk() const;
  QRgb mutedInk() const;
  static constexpr QRgb kHighlight = 0xFF2196F3;

  QString applyTextTransform(const QString& text) const;
  // A start tag somewhere: "<", an ASCII letter, anything but ">", then ">".
  static bool looksLikeHtml(const QString& text);
  // The segment's HTML, or its text when that looks like HTML, transformed.
  std::optional<QString> resolveHtmlSource() const;

  TextAlign defaultTextAlign() const;
  TextAlign resolveTextAlign(TextAlign fallback) const;
  TextAlign resolveProseTextAlign() const;
  TextAlign resolveSpecialTagAlign(TextAlign align) const;

  bool hasTag(const QString& canonicalTag) const { return tags_.contains(canonicalTag); }
  bool hasAnyTag(const QStringList& canonicalTags) const;
  bool hasCalloutTag() const;
  bool hasListDotTag() const;
  bool isBodyTextSegment() const;
  bool isProseTextSegment() const;

  double resolveIndentWidth(const TextStyle& style) const;
  bool shouldIndent(TextAlign align, double width) const;
  static bool isSignatureLine(const QString& text, TextAlign align);
  TextStyle signatureTextStyle(const TextStyle& style) const;

  // Light callout fills sink toward the page in dark mode (14 %) and toward
  // it in light mode (42 %); too dark accents become the text colour.
  QRgb adaptCalloutBg(QRgb color) const;
  QRgb adaptCalloutAccent(QRgb color) const;
  // The HTML reader's fixed element colours are made for a light page: in
  // dark mode a text colour that fails the accent test above, on no light
  // background of its own, shows in the text colour (its alpha kept).
  void adaptHtmlRunColors(std::vector<RichRun>& runs) const;
  static QRgb mixColors(QRgb from, QRgb to, double t);
  static double relativeLuminance(QRgb color);
  static QRgb withOpacity(QRgb color, double opacity);

  // The frame kind, margins, spacing and box of the runs; the runs' line
  // height becomes the style's.
  RichTextFrame buildStyledText(const TextStyle& style, double bottomMargin, std::vector<RichRun> runs, TextAlign align,
                                bool indentFirstLine = false, double firstLineIndent = 0) const;
  // The tags that frame the segment as a callout; empty when none does.
  QStringList tagCalloutTags() const;

  // ---- inline markers and emphasis -------------------------------------
  std::vector<RichRun> parseTextAndBoldQuotes(const QString& text, const TextStyle& style) const;
  static QString stripLeadingMetadataMarkers(const QString& text);
  static QString normalizeInlineMarkerTokens(const QString& text);
  static std::optional<QString> canonicalizeInlineMarkerToken(const QString& token);
  QString extractInlineCalloutTags(const QString& text, std::vector<InlineCalloutEntry>& entries) const;
  static bool paragraphHasInlineMarkers(const QList<Sentence>& sentences);
  static bool isBidiControl(QChar c) { return SegmentTagUtils::isBidiControl(c); }
  static QString stripBidiControls(const QString& text) { return SegmentTagUtils::stripBidiControls(text); }
  // The canonical tag a marker key stands for (TIP for КЕҢЕС or SUCCESS).
  static std::optional<QString> markerAlias(const QString& key);

  // ---- headings, sentences and HTML content ----------------------------
  // A leading "#" to "######" and a space: the level and the rest.
  static std::pair<std::optional<int>, QString> extractMarkdownHeading(const QString& text);
  HeadingCard buildHeading(const TextStyle& style, std::optional<int> level, std::optional<QString> text) const;
  RichTextFrame buildSentence(const TextStyle& style) const;
  RichTextFrame buildParagraphWithSentences(const TextStyle& style) const;
  RichTextFrame buildHtmlContent(const TextStyle& style) const;
  RichTextFrame buildPlain(const QString& text, const TextStyle& style) const;

  struct HeadingLevel {
    QRgb accent;
    int weight;
    double sizeFactor;
  };
  static HeadingLevel headingLevel(qint64 level);
  // Right-to-left headings grow less: a factor f above 1 becomes
  // 1 + (f - 1) * 0.4.
  static double headingSizeFactor(qint64 level, bool rightToLeft);

 private:
  std::vector<StyledSpan> parseHtml(const QString& source, const TextStyle& style) const;
  std::vector<RichRun> parseHtmlRuns(const QString& source, const TextStyle& style) const;
  struct MarkerParse;
  std::vector<RichRun> parseText(const QString& text, const TextStyle& style, int depth) const;
  void processInlineTags(const QString& part, MarkerParse& parse, const TextStyle& style, std::vector<RichRun>& out,
                         int depth) const;
  RichRun inlineCalloutRun(const InlineCalloutEntry& entry, const TextStyle& style, int depth) const;
  TextStyle emphasisStyle(int kind, const TextStyle& style) const;

  Segment segment_;
  RichTextSettings settings_;
  RichTextOptions options_;
  HtmlParser htmlParser_;
  QStringList tags_;                   // the segment's special tags, read once
  std::optional<QString> htmlSource_;  // transformed once
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

}  // namespace maralen
