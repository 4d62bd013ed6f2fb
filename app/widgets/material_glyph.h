#pragma once

#include <QIcon>

#include <QAbstractButton>
#include <QChar>
#include <QColor>
#include <QWidget>

class QPainter;

namespace maralen {

// Icons of the Material Icons face that travels with the assets, by the
// names the face gives them.
enum class MaterialGlyph {
  ArrowBack,
  Bookmark,
  BookmarkBorder,
  Favorite,
  FavoriteBorder,
  Person,
  People,
  PlayArrow,
  PlayCircle,
  Schedule,
  Star,
  Headset,
  MusicNote,
  Article,
  Check,
  CheckCircle,
  Cancel,
  Shield,
  Hourglass,
  Sync,
  MenuBook,
  Book,
  PersonAdd,
  Info,
  Lock,
  ShoppingBag,
  Refresh,
  ErrorOutline,
  ChevronForward,
  ExpandMore,
  ExpandLess,
  Send,
  ChatBubble,
  EditNote,
  Category,
  BugReport,
  ContentCopy,
  Login,
  Close,
  Search,
  VolumeUp,
  VolumeOff,
  MoreHoriz,
  Eco,
  Create,
  Public,
  Newspaper,
  GraphicEq,
  Videocam,
  OndemandVideo,
  AutoAwesome,
  ArrowForward,
  Headphones,
  AutoStories,
  CloudOff,
  CloudDownload,
  Report,
};

namespace material_glyphs {

QChar codeOf(MaterialGlyph glyph);
// The face the glyphs are drawn in at `size` logical pixels.
QFont font(double size);
// Draws the glyph centred in `box` at `size` logical pixels. Glyphs that
// point along the line (back, forward) are mirrored right to left.
void paint(QPainter& painter, MaterialGlyph glyph, const QRectF& box, double size, const QColor& color,
           Qt::LayoutDirection direction = Qt::LeftToRight);
// The glyph as an icon for buttons, `size` logical pixels square.
QIcon icon(MaterialGlyph glyph, const QColor& color, int size);

}  // namespace material_glyphs

// One glyph in a square box of its size.
class MaterialGlyphView final : public QWidget {
  Q_OBJECT
 public:
  MaterialGlyphView(MaterialGlyph glyph, double size, QColor color, QWidget* parent = nullptr);
  void setGlyph(MaterialGlyph glyph, QColor color);
  MaterialGlyph glyph() const { return glyph_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph glyph_;
  double size_;
  QColor color_;
};

// A bare round button of one glyph, for the inside of a glass circle.
class MaterialGlyphButton final : public QAbstractButton {
  Q_OBJECT
 public:
  MaterialGlyphButton(MaterialGlyph glyph, QColor color, int side, QWidget* parent = nullptr);
  void setGlyph(MaterialGlyph glyph, QColor color);
  MaterialGlyph glyph() const { return glyph_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph glyph_;
  QColor color_;
  int side_;
};

}  // namespace maralen
