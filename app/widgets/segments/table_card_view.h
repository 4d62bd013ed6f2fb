#pragma once

#include "documents/text_table_parser.h"

#include <QWidget>

namespace maralen {

class SettingsController;
class TableGridScroller;
class ToteText;

// The table card of a TABLE-tagged text: its caption above a grid with a
// filled header and striped body rows, on a rounded card. A card without
// rows shows nothing and takes no space.
class TableCardView : public QWidget {
  Q_OBJECT

 public:
  TableCardView(TableCard card, SettingsController* settings, QWidget* parent = nullptr);

  const TableCard& card() const { return card_; }
  ToteText* caption() const { return caption_; }
  TableGridScroller* table() const { return table_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int captionHeight(int width) const;

  TableCard card_;
  ToteText* caption_ = nullptr;
  TableGridScroller* table_ = nullptr;
};

}  // namespace maralen
