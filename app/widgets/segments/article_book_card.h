#pragma once

#include "theme/fixed_colors.h"

#include "documents/segment_model.h"
#include "models/book_model.h"

#include <QWidget>

#include <functional>

namespace maralen {

class ToteText;
class BookThumbnail;

// A small card for a book that a document links to: cover, title, author
// and a subtitle line. A tap runs the callback the renderer hands in;
// without one the card takes no taps. Missing fields fall back to "Кітап"
// and "Автор белгісіз"; the card never fails.
class ArticleBookCard : public QWidget {
  Q_OBJECT

 public:
  static const QString kFallbackTitle;   // "Кітап"
  static const QString kFallbackAuthor;  // "Автор белгісіз"
  static constexpr QRgb kDownloadedGreen = fixed_colors::kDownloaded;
  static constexpr QRgb kNotDownloadedGrey = fixed_colors::kNotDownloaded;

  ArticleBookCard(BookCardData book, std::function<void()> onTap, double width, QWidget* parent = nullptr);

  // The record the cover is drawn from.
  static BookModel toBookModel(const BookCardData& book);
  static QString titleOf(const BookCardData& book);
  static QString authorOf(const BookCardData& book);

  const BookModel& bookModel() const { return model_; }
  ToteText* titleView() const { return title_; }
  ToteText* authorView() const { return author_; }
  // Null when the subtitle is blank.
  ToteText* subtitleView() const { return subtitle_; }
  QRgb iconColor() const { return model_.isDownloaded ? kDownloadedGreen : kNotDownloadedGrey; }
  bool takesTaps() const { return bool(onTap_); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int layoutHeight(bool place);

  BookCardData book_;
  std::function<void()> onTap_;
  double width_;
  BookModel model_;
  BookThumbnail* cover_ = nullptr;
  ToteText* title_ = nullptr;
  ToteText* author_ = nullptr;
  ToteText* subtitle_ = nullptr;
};

}  // namespace maralen
