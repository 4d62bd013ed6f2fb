#pragma once

#include "documents/text_style.h"

#include <QScrollArea>

#include <optional>

namespace maralen {

// A text box capped at `maxLines` lines of height that scrolls inside
// itself, with hard stops at its ends: the reader's title and its contents
// entries, whose long texts stay reachable without growing the box.
class ScrollableLineClamp : public QScrollArea {
  Q_OBJECT

 public:
  // Takes `child` (a ToteText). `defaultStyle` stands for the surrounding
  // text style.
  ScrollableLineClamp(QWidget* child, std::optional<TextStyle> style, int maxLines = 3,
                      Qt::Alignment alignment = Qt::AlignCenter, std::optional<TextStyle> defaultStyle = std::nullopt,
                      QWidget* parent = nullptr);

  // Font size x line height x lines + 2; the size falls back to 14 and the
  // line height to 1.2.
  static double maxHeightFor(const std::optional<TextStyle>& style, const std::optional<TextStyle>& defaultStyle,
                             int maxLines);
  double maxBoxHeight() const { return maxHeight_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
  double maxHeight_;
};

}  // namespace maralen
