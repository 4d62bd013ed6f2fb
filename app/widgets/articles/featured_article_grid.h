#pragma once

#include "models/article_model.h"
#include "widgets/model_list_view.h"

#include <QAbstractListModel>
#include <QList>

namespace maralen {

// The articles of a list as rows of two cards, for the shared list view.
class SpecialArticleGridModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setArticles(QList<ArticleModel> articles);
  const QList<ArticleModel>& articles() const { return articles_; }
  // The article of `row` at `column` (0 or 1); null past the end.
  const ArticleModel* articleAt(int row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<ArticleModel> articles_;
};

// Paints a row of two article cards: the picture in a 16:9 frame (the
// row's picture widget) and under it the title in two lines and the
// summary in two. Region 1 is the first card, 2 the second.
class SpecialArticleGridDelegate final : public ListRowDelegate {
 public:
  static constexpr int kGap = 12;
  static constexpr int kSide = 16;
  static constexpr int kTextBand = 160;

  explicit SpecialArticleGridDelegate(const SpecialArticleGridModel* model) : model_(model) {}

  // A card's width for the list's width.
  static int cardWidth(int listWidth);
  static int pictureHeight(int listWidth);

  int rowHeight(const QModelIndex& index, int width) const override;
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;
  int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const override;
  QString pictureKey(const QModelIndex& index) const override;
  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override;
  void updatePicture(QWidget* picture, const QModelIndex& index) const override;
  QRect pictureRect(const QModelIndex& index, const Context& context) const override;
  int rowRadius() const override { return 14; }

 private:
  QRect cardRect(const Context& context, int column) const;
  const SpecialArticleGridModel* model_;
};

}  // namespace maralen
