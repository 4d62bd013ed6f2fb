#pragma once

#include "widgets/model_list_view.h"
#include "widgets/profile/profile_card_paint.h"

#include <QHash>
#include <QPixmap>

#include <functional>
#include <optional>

namespace maralen {

class ProfileSheetListModel;

// The rows of the profile's sheets: a downloaded book's card (its cover, the
// title, the author, a progress bar with its words and percentage, and a
// delete button), a liked or saved article's card (its mark, the title, when
// it was marked, the reading progress, and a remove button), the section
// headers of the saved items, and the line shown once a list is empty.
class ProfileSheetRowDelegate final : public ListRowDelegate {
 public:
  // What a press lands on.
  enum Region { None = 0, Card = 1, Remove = 2 };
  static constexpr int kCoverWidth = 68;
  static constexpr int kCoverHeight = 96;
  static constexpr int kPadding = 12;
  static constexpr int kButton = 40;

  explicit ProfileSheetRowDelegate(const ProfileSheetListModel* model) : model_(model) {}

  int rowHeight(const QModelIndex& index, int width) const override;
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;
  int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const override;
  QString pictureKey(const QModelIndex& index) const override;
  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override;
  void updatePicture(QWidget* picture, const QModelIndex& index) const override;
  QRect pictureRect(const QModelIndex& index, const Context& context) const override;
  int keyRegion(const QModelIndex& index) const override;
  int rowRadius() const override { return 16; }

  // The faces the rows are drawn in.
  static QList<QFont> faces();

  // The remove button's box in a row, and its tooltip.
  QRect removeRect(const QModelIndex& index, const Context& context) const;
  QString removeTooltip(const QModelIndex& index) const;

 private:
  void paintBook(QPainter& painter, int row, const Context& c) const;
  void paintArticle(QPainter& painter, int row, const Context& c) const;
  void paintHeader(QPainter& painter, int row, const Context& c) const;
  void paintEmpty(QPainter& painter, int row, const Context& c) const;
  // The card's rounded box, drawn once per size and look and then copied.
  void paintCardBox(QPainter& painter, const Context& c) const;

  // A row's texts, converted to the chosen script and shaped when the row
  // is first painted, and kept while what they show stays the same: a list
  // of thousands only ever shapes the rows in sight.
  struct RowTexts {
    QStringList source;
    int width = 0;
    bool rightToLeft = false;
    profile_paint::ShapedText title;
    profile_paint::ShapedText meta;
    profile_paint::ShapedText words;
    profile_paint::ShapedText figure;
  };
  const RowTexts& textsFor(const QString& key, const QStringList& source, int width, bool rtl,
                           const std::function<void(RowTexts&)>& shape) const;

  // The heights of the rows' faces.
  struct Faces {
    int title = 0, meta = 0, small = 0, figure = 0;
  };
  const Faces& faceHeights() const;

  const ProfileSheetListModel* model_;
  mutable std::optional<Faces> faces_;
  mutable QHash<QString, RowTexts> texts_;
  mutable QHash<QString, QPixmap> boxes_;
};

}  // namespace maralen
