#pragma once

#include "documents/rich_text_segment_model.h"
#include "documents/text_style.h"

#include <QRgb>
#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>
#include <vector>

namespace maralen {

// The faces callouts name; free faces in the roles of those a card asks for.
namespace callout_faces {
QString quoteMark();  // the quote's large opening mark
QString monospace();  // code
QString serif();      // poems
QString icons();      // the icon font
}  // namespace callout_faces

// What a callout's icon shows; the view picks the glyph.
enum class CalloutIcon {
  Notes,
  FormatQuote,
  Report,
  Warning,
  StarOutline,
  LightBulb,
  CheckCircleOutline,
  InfoOutline,
  Book,
  Science,
  Sparkles,
  Help,
  Bookmark,
  TextFields,
  CheckCircle,
  Trophy,
  SmilingFace,
  EyeCrossed,
  OpenBook,
  ChatBubble,
  PlayCircle,
  Code,
  TaskDone,
  List,
  TableChart,
  Label,
  Pin,    // the subheading's mark
  Check,  // the conclusion's mark
};

// How a callout arranges its card and content.
enum class CalloutLayout { Flowing, Quote, Subheading, Lead, Conclusion, Code, Poem, Dialogue, Task, Story, Table };

// The colours and icon of a callout kind. The label selects the layout and
// is never shown.
struct TagCalloutStyle {
  QString label;
  CalloutIcon icon = CalloutIcon::Label;
  QRgb background = 0;
  QRgb border = 0;
  QRgb accent = 0;
  bool showIconChip = true;

  CalloutLayout layout() const;
  bool operator==(const TagCalloutStyle&) const = default;
};

// The style of the most important of `tags` (LIST_DOT, DIVIDER and IMG set
// aside): WARNING over TIP and the like, otherwise the first tag; a tag
// without a row of its own gets the grey fallback under its own name.
std::optional<TagCalloutStyle> resolveTagCalloutStyle(const QStringList& tags);
// The row of one tag, or the fallback with the tag as label.
TagCalloutStyle calloutStyleForTag(const QString& tag);
CalloutLayout calloutLayoutOf(const QString& label);

// A linear fill: stops from the start corner to the end corner.
struct CalloutGradient {
  enum class Axis { Horizontal, Vertical, Diagonal };
  Axis axis = Axis::Vertical;
  std::vector<std::pair<double, QRgb>> stops;
  bool operator==(const CalloutGradient&) const = default;
};

// A text drawn by the card itself: the quote's opening mark, the list
// dot of an inline LIST_DOT passage.
struct CalloutMark {
  QString text;
  TextStyle style;
  double opacity = 1;
  bool operator==(const CalloutMark&) const = default;
};

// The box of the icon chip that starts flowing content.
struct CalloutChip {
  static constexpr double kSize = 34;
  static constexpr double kRadius = 14;
  static constexpr double kIconSize = 18;
  static constexpr double kGap = 12;  // between the chip and the text
  QRgb fill = 0;
  QRgb border = 0;
  QRgb iconColor = 0;  // the accent at the chip's opacity
  CalloutIcon icon = CalloutIcon::Label;
  bool operator==(const CalloutChip&) const = default;
};

// Everything a callout's view draws, decided without pixels. Sides are
// given for left-to-right text; the view mirrors them for right-to-left.
struct CalloutCard {
  // What stands before the content: the icon chip, an icon beside it (the
  // subheading's pin, the conclusion's check), an icon above it, or a
  // bullet text.
  enum class Leading { None, Chip, IconBeside, IconAbove, Bullet };

  CalloutLayout layout = CalloutLayout::Flowing;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool hasCard = true;  // false: the content with its margins alone
  EdgeInsets margin;
  EdgeInsets padding;
  double radius = 16;
  std::optional<QRgb> fill;
  std::optional<CalloutGradient> gradient;  // over the fill
  std::optional<QRgb> border;
  double borderWidth = 1;
  bool borderOnStartSideOnly = false;
  bool fadingBorder = false;  // strong at the top, fading downwards
  std::optional<QRgb> shadowColor;
  double shadowOffsetY = 0;
  double shadowBlur = 0;

  // The quote's mark in the top start corner, over the content's spacing.
  std::optional<CalloutMark> cornerMark;
  double cornerMarkStart = 18;
  double cornerMarkTop = 10;

  Leading leading = Leading::None;
  CalloutChip chip;                       // Leading::Chip
  std::optional<CalloutMark> bullet;      // Leading::Bullet
  CalloutIcon icon = CalloutIcon::Label;  // Leading::IconBeside, IconAbove
  double iconSize = 0;
  QRgb iconColor = 0;     // its opacity included
  double iconGap = 8;     // between the icon and the content
  double leadingTop = 0;  // an icon beside the text sits on its first line

  // Properties every run of the content takes unless its own markup set
  // them; unset ones come from the segment's style.
  TextStyle contentStyle;
  bool showsContent = true;  // false for tables: the table card instead
  // Code reads left to right whatever the text around it does.
  std::optional<Qt::LayoutDirection> contentDirection;
  TextAlign align = TextAlign::Start;  // inline callouts' paragraphs
};

// The decisions of callouts over a segment's model: the tag callout around
// a segment's content and the inline callout blocks in its text.
class RichTextCalloutModel {
 public:
  explicit RichTextCalloutModel(const RichTextSegmentModel& model) : model_(model) {}

  // The card of a tag callout of `style` around content in `segmentStyle`.
  CalloutCard tagCallout(const TagCalloutStyle& style, const TextStyle& segmentStyle, bool flatLayout) const;
  // The chip of flowing content.
  CalloutChip iconChip(QRgb accent, CalloutIcon icon) const;

  // An inline callout: its style (the fallback row for DIVIDER and IMG), the
  // text style of its content over the text around it, its alignment, and
  // its card (flowing, or none with the flat layout). LIST_DOT has no card.
  TagCalloutStyle inlineStyle(const QString& tag) const;
  TextStyle inlineTextStyle(const QString& tag, const TextStyle& around) const;
  TextAlign inlineAlign(const QString& tag) const;
  CalloutCard inlineCallout(const QString& tag, const TextStyle& around, bool flatLayout) const;
  static constexpr double kInlineSpacing = 8;  // above and below the block

  // `runs` built in `base`, with the properties `inherited` sets taking the
  // place of every one a run kept from `base`.
  static std::vector<RichRun> restyle(const std::vector<RichRun>& runs, const TextStyle& base,
                                      const TextStyle& inherited);
  // One style so: the properties `inherited` sets where `style` kept `base`'s.
  static TextStyle inheritStyle(TextStyle style, const TextStyle& base, const TextStyle& inherited);

 private:
  const RichTextSegmentModel& model_;
};

}  // namespace maralen
