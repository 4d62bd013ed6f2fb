#pragma once

#include "widgets/media/media_glyphs.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace maralen {

class ResilientNetworkImage;
class Spinner;
class ToteText;

// A round button that paints one pictogram; its tooltip goes through the
// script conversion.
class GlyphButton final : public QAbstractButton {
  Q_OBJECT
 public:
  GlyphButton(MediaGlyph glyph, const QString& toolTip, QWidget* parent = nullptr);
  void setGlyph(MediaGlyph glyph);
  void setColor(QColor color);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MediaGlyph glyph_;
  std::optional<QColor> color_;
};

// The watch screens' bar: back, the title, and for staff one delete action
// that shows a small spinner while the delete runs.
class WatchAppBar final : public QWidget {
  Q_OBJECT
 public:
  WatchAppBar(const QString& title, bool showsDelete, QWidget* parent = nullptr);
  QAbstractButton* backButton() const { return back_; }
  // Null when the bar has no delete action.
  QAbstractButton* deleteButton() const { return delete_; }
  Spinner* deleteSpinner() const { return deleteSpinner_; }
  void setDeleting(bool deleting);

 signals:
  void backPressed();
  void deletePressed();

 private:
  GlyphButton* back_;
  GlyphButton* delete_ = nullptr;
  Spinner* deleteSpinner_ = nullptr;
};

// A full-width box of one text: the warning notice, the error, the debug
// lines (small monospace).
class WatchTextBox final : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Warning, Error, Debug };
  WatchTextBox(Kind kind, QWidget* parent = nullptr);
  void setText(const QString& text);
  ToteText* textView() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  ToteText* text_;
};

// A small rounded label.
class WatchBadge final : public QWidget {
  Q_OBJECT
 public:
  explicit WatchBadge(const QString& text, QWidget* parent = nullptr);
  ToteText* textView() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToteText* text_;
};

// A cover: the picture in memory when given, else the picture at an
// address, else (or when that fails) the stand-in the owner paints.
class WatchCover final : public QWidget {
  Q_OBJECT
 public:
  using PaintFallback = std::function<void(QPainter&, const QRectF&)>;
  WatchCover(std::optional<QByteArray> bytes, std::optional<QString> url, PaintFallback fallback, qreal radius,
             QWidget* parent = nullptr);
  // Which of the three it shows: "memory", "network" or "fallback".
  QString source() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage memory_;
  ResilientNetworkImage* network_ = nullptr;
  PaintFallback fallback_;
  qreal radius_;
  bool failed_ = false;
};

// Paints a picture into a box, cropped to fill it, with rounded corners.
void paintCoverImage(QPainter& painter, const QImage& image, const QRectF& box, qreal radius);

}  // namespace maralen
