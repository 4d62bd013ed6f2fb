#pragma once

#include "models/book_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace maralen {

// The row of author avatars above a book list. The rotating circles with
// their portraits come with the profile; this row shows the distinct
// authors of the given books as lettered circles, in list order.
class AuthorCirclesSection final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxAuthors = 10;

  AuthorCirclesSection(std::optional<QString> categoryScope, const QList<BookModel>& books, int outerSpacing = 16,
                       QWidget* parent = nullptr);

  const QStringList& authors() const { return authors_; }
  const std::optional<QString>& categoryScope() const { return scope_; }
  // The circle's area of author `index`.
  QRect circleRect(int index) const;
  QSize sizeHint() const override;

 signals:
  void authorChosen(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::optional<QString> scope_;
  QStringList authors_;
  int spacing_;
};

}  // namespace maralen
