#pragma once

#include "documents/text_style.h"
#include "widgets/text_span.h"
#include "widgets/text_span_layout.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace maralen {

// Rich text whose first line may start with an indent: an empty inline box
// of the indent's width, as high as one line of the style, sitting on the
// baseline before the spans. It keeps nothing between builds but its
// inputs.
class IndentedRichText : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::vector<TextSpan> children;
    std::optional<TextStyle> style;
    std::optional<Qt::Alignment> textAlign;
    std::optional<Qt::LayoutDirection> textDirection;
    bool indentFirstLine = false;
    double firstLineIndent = 0;  // logical pixels

    bool operator==(const Inputs&) const = default;
  };

  explicit IndentedRichText(QWidget* parent = nullptr);
  IndentedRichText(Inputs inputs, QWidget* parent = nullptr);

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // The indent box, when there is one: only with the indent on, a width
  // above 0 and a font size above 0 (the style's, else 16); its height is
  // the font size times the style's line height, else 1.3.
  static std::optional<TextSpan> buildIndentPrefix(const Inputs& inputs);
  // The span tree the view lays out: the style at its root, the indent box
  // (if any), then the children.
  static TextSpan buildRoot(const Inputs& inputs);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void relayout();

  Inputs inputs_;
  mutable TextSpanLayout layout_;
};

}  // namespace maralen
