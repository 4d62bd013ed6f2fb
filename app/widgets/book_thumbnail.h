#pragma once

#include "models/book_model.h"

#include <QWidget>

#include <functional>

namespace maralen {

class ResilientNetworkImage;

// The cover of a book: its remote cover or thumbnail, filling the box and
// cropped, else a built-in picture drawn in the theme's colours.
class BookThumbnail : public QWidget {
  Q_OBJECT

 public:
  BookThumbnail(const BookModel& book, double cornerRadius = 0, QWidget* parent = nullptr);

  // The candidate addresses of the cover, best first.
  static QStringList coverCandidates(const BookModel& book);
  ResilientNetworkImage* image() const { return image_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ResilientNetworkImage* image_ = nullptr;
};

}  // namespace maralen
