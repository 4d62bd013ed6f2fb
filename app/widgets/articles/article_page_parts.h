#pragma once

#include "models/article_model.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

namespace maralen {

class ArticleThumbnail;
class ToteText;

// The icons of the article pages, from the Material Icons face that
// travels with the assets.
namespace article_glyphs {
inline constexpr char16_t kArticle = 0xEF42;         // article
inline constexpr char16_t kPersonSearch = 0xF106;    // person_search
inline constexpr char16_t kChevron = 0xE5CC;         // chevron_right
inline constexpr char16_t kChevronBack = 0xE5CB;     // chevron_left
inline constexpr char16_t kSettings = 0xE8B8;        // settings
inline constexpr char16_t kArrowBack = 0xE5C4;       // arrow_back
inline constexpr char16_t kArrowForward = 0xE5C8;    // arrow_forward
inline constexpr char16_t kStarOutline = 0xF06F;     // star_outline
inline constexpr char16_t kError = 0xE001;           // error_outline
inline constexpr char16_t kFavorite = 0xE87D;        // favorite
inline constexpr char16_t kFavoriteBorder = 0xE87E;  // favorite_border
inline constexpr char16_t kBookmark = 0xE866;        // bookmark
inline constexpr char16_t kBookmarkBorder = 0xE867;  // bookmark_border
inline constexpr char16_t kShare = 0xE80D;           // share
inline constexpr char16_t kLink = 0xE157;            // link
inline constexpr char16_t kImage = 0xE3F4;           // image
inline constexpr char16_t kPdf = 0xE415;             // picture_as_pdf
inline constexpr char16_t kEdit = 0xE3C9;            // edit
inline constexpr char16_t kDelete = 0xE872;          // delete
inline constexpr char16_t kUnderline = 0xE249;       // format_underlined
inline constexpr char16_t kCheck = 0xE5CA;           // check
inline constexpr char16_t kUpload = 0xF09B;          // upload
inline constexpr char16_t kSave = 0xE161;            // save

void paint(QPainter& painter, char16_t glyph, const QRectF& box, double size, const QColor& color);
}  // namespace article_glyphs

// One icon in a square box.
class ArticleGlyphView : public QWidget {
  Q_OBJECT
 public:
  ArticleGlyphView(char16_t glyph, double size, QColor color, QWidget* parent = nullptr);
  void setGlyph(char16_t glyph);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t glyph_;
  double size_;
  QColor color_;
};

// A picture placeholder: light grey with an article icon.
class ArticlePicturePlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit ArticlePicturePlaceholder(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A rounded box of stored text, shown as it stands (never converted, never
// read as markup), right to left when asked.
class ArticleTextBox : public QWidget {
  Q_OBJECT
 public:
  ArticleTextBox(const QString& text, QColor fill, QColor ink, double fontSize, bool rightToLeft,
                 QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QLabel* label_;
};

// The chip that leads to the author's page: the name on one line and what
// the page holds under it.
class AuthorStoryChip : public QWidget {
  Q_OBJECT
 public:
  AuthorStoryChip(const QString& author, const QString& line, std::function<void()> onTap, QWidget* parent = nullptr);
  ToteText* nameView() const { return name_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ToteText* name_;
  std::function<void()> onTap_;
};

// A related article: its picture on the start side, the title in at most
// four lines and the meta line under it.
class RelatedArticleCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPictureWidth = 112;
  static constexpr int kPictureHeight = 92;

  RelatedArticleCard(const ArticleModel& article, const QString& title, const QString& meta,
                     std::function<void()> onTap, QWidget* parent = nullptr);
  const QString& articleId() const { return articleId_; }
  ToteText* titleView() const { return title_; }
  ToteText* metaView() const { return meta_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString articleId_;
  ToteText* title_;
  ToteText* meta_ = nullptr;
  std::function<void()> onTap_;
};

}  // namespace maralen
