#pragma once

#include "documents/rich_text_callout_model.h"

#include <QPointer>
#include <QWidget>

namespace maralen {

class SettingsController;

// A callout as its card decided: margins, the card's fill, gradient,
// border and shadow, the quote's corner mark, and the content after its
// chip, icon or bullet (or below its icon). Mirrored in right-to-left text.
class CalloutCardView : public QWidget {
  Q_OBJECT

 public:
  // Takes `content` (may be null) as its child.
  CalloutCardView(CalloutCard card, QWidget* content, SettingsController* settings, QWidget* parent = nullptr);

  const CalloutCard& card() const { return card_; }
  QWidget* content() const { return content_; }
  QWidget* leading() const { return leading_; }
  // The card inside the margins.
  QRectF boxRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double innerWidth(int width) const;
  // Width the leading part takes beside the content, its gap included.
  double besideWidth() const;
  double aboveHeight() const;

  CalloutCard card_;
  QPointer<QWidget> content_;
  QWidget* leading_ = nullptr;
};

}  // namespace maralen
