#pragma once

#include "models/content_comment_model.h"

#include <QAbstractListModel>
#include <QList>

namespace maralen {

// The lesson's comments as the comments page lists them, in the page
// state's order.
class LessonCommentListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    LetterRole,
    AgeRole,
    ContentRole,
    LikedRole,
    // The count when it is above zero, else an invalid value.
    LikeCountRole,
  };

  explicit LessonCommentListModel(QObject* parent = nullptr);

  void setComments(const QList<ContentComment>& comments);
  const ContentComment& commentAt(int row) const { return comments_.at(row); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The avatar's letter: the name's first character in upper case, "?"
  // for an empty name.
  static QString avatarLetter(const QString& name);

 private:
  QList<ContentComment> comments_;
};

}  // namespace maralen
