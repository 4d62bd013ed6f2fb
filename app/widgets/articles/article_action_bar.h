#pragma once

#include <QToolButton>
#include <QWidget>

namespace maralen {

class DiscoveryGlass;

// The reading progress as a ring with the percent in its middle.
class ArticleProgressCircle final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 48;
  static constexpr double kStroke = 4.2;

  explicit ArticleProgressCircle(QWidget* parent = nullptr);
  void setPercent(int percent);
  int percent() const { return percent_; }
  void setMuted(bool muted);
  QSize sizeHint() const override { return QSize(kSide, kSide); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;
  bool muted_ = false;
};

// A round button drawing one icon in a colour of its own.
class ArticleActionButton final : public QToolButton {
  Q_OBJECT
 public:
  ArticleActionButton(char16_t glyph, const QString& tip, QWidget* parent = nullptr);
  void setGlyph(char16_t glyph, QColor color);
  char16_t glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t glyph_;
  QColor color_;
};

// The reader's floating bar: the progress circle, a thin divider, and the
// like, save and share buttons, on a rounded glass card. Until the flags
// are read the buttons are disabled and everything is drawn muted.
class ArticleActionBar final : public QWidget {
  Q_OBJECT
 public:
  explicit ArticleActionBar(QWidget* parent = nullptr);

  void setState(int percent, bool liked, bool saved, bool loaded, bool exporting);

  ArticleProgressCircle* circle() const { return circle_; }
  ArticleActionButton* likeButton() const { return like_; }
  ArticleActionButton* saveButton() const { return save_; }
  ArticleActionButton* shareButton() const { return share_; }
  DiscoveryGlass* glass() const { return glass_; }

 signals:
  void likeClicked();
  void saveClicked();
  void shareClicked();

 private:
  DiscoveryGlass* glass_;
  ArticleProgressCircle* circle_;
  QWidget* divider_;
  ArticleActionButton* like_;
  ArticleActionButton* save_;
  ArticleActionButton* share_;
};

}  // namespace maralen
