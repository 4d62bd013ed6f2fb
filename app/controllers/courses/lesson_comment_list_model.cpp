/*
 * Serves a lesson's comments to a Qt view as a flat, read-only list. The model keeps its own list,
 * which setComments swaps whole between the two reset calls, and data answers a role from that
 * list. A change in the page state therefore shows here only after setComments is called again.
 */
#include "controllers/courses/lesson_comment_list_model.h"

#include "controllers/courses/lesson_page_state.h"

namespace maralen {

LessonCommentListModel::LessonCommentListModel(QObject* parent) : QAbstractListModel(parent) {}

void LessonCommentListModel::setComments(const QList<ContentComment>& comments) {
  beginResetModel();
  comments_ = comments;
  endResetModel();
}

int LessonCommentListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is one of the rows, and rows have no children.
  return parent.isValid() ? 0 : int(comments_.size());
}

QString LessonCommentListModel::avatarLetter(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("?");
  // A letter outside the first plane is one character of two halves.
  const qsizetype length = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(length).toUpper();
}

QVariant LessonCommentListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= comments_.size()) return {};
  const ContentComment& comment = comments_.at(index.row());
  switch (role) {
    case NameRole: return comment.userName;
    case LetterRole: return avatarLetter(comment.userName);
    // The age is measured at the moment of the call, so text a view has already drawn does not
    // advance until it asks again.
    case AgeRole: return LessonPageState::formatCommentTime(comment.createdAt);
    case Qt::DisplayRole:
    case ContentRole: return comment.content;
    case LikedRole: return comment.isLiked;
    case LikeCountRole:
      if (comment.likeCount && *comment.likeCount > 0) return QVariant::fromValue(*comment.likeCount);
      return {};
    default: return {};
  }
}

}  // namespace maralen
