#pragma once

#include "controllers/media/media_hub_state.h"
#include "theme/media_colors.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <utility>

class QVariantAnimation;

namespace maralen {

enum class MaterialGlyph;

// A pill of the hub that turns between two looks over 180 ms (at once
// under reduced motion): the tabs and the category chips.
class MediaHubToggleButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kAnimationMs = 180;

  explicit MediaHubToggleButton(QWidget* parent = nullptr);
  void setSelectedLook(bool selected);
  bool selectedLook() const { return selected_; }
  // 0 unselected, 1 selected; between while it turns.
  double progress() const { return progress_; }

 private:
  QVariantAnimation* animation_;
  bool selected_ = false;
  double progress_ = 0;
};

// One tab of the hub: an icon and a one-line label.
class MediaHubTabButton final : public MediaHubToggleButton {
  Q_OBJECT
 public:
  MediaHubTabButton(MaterialGlyph glyph, const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph glyph_;
  QString label_;
};

// One category chip: the label and a bubble with the count.
class MediaCategoryChip final : public MediaHubToggleButton {
  Q_OBJECT
 public:
  MediaCategoryChip(const QString& label, int count, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& label() const { return label_; }
  int count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  int count_;
};

// A cover at 16:9 with rounded corners: the picked bytes, else the image
// at the address, else (and when it fails) the soft placeholder with the
// kind's icon.
class MediaEntryCover final : public QWidget {
  Q_OBJECT
 public:
  MediaEntryCover(bool audio, std::optional<QString> url, std::optional<QByteArray> bytes, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {320, 180}; }
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<MediaEntryCover> self, QString url);
  void startLoad();
  // The name of the shared picture of this cover at `full` device pixels.
  QString sharedName(const QSize& full, qreal ratio) const;
  bool audio_;
  bool loadStarted_ = false;
  QString url_;
  QImage picture_;
  // The picture as drawn at the cover's size.
  QPixmap shown_;
};

// The cards of one block in a grid as wide as the page: 4 columns from
// 1,180 px, 3 from 860, else 2; cell ratio 0.66 from 1,200, 0.68 from 860,
// else 0.70; 12 px gaps.
class MediaCatalogGrid final : public QWidget {
  Q_OBJECT
 public:
  struct Shape {
    int columns;
    double ratio;
  };
  static constexpr int kGap = 12;
  static Shape shapeFor(int width);

  explicit MediaCatalogGrid(QWidget* parent = nullptr);
  void addCard(QWidget* card);
  const QList<QWidget*>& cards() const { return cards_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<QWidget*> cards_;
};

class MediaCatalogCard;

// The catalogue under the control panel: sections of a heading and its
// cards, one after another, each section's cards in a grid as wide as the
// body (the columns and cell ratio of MediaCatalogGrid, 12 px gaps), 14 px
// between a heading, its grid and the next section.
//
// A page holds about a hundred cards, and a card is a few dozen views: the
// body makes a card only when its cell comes within a view's height of what
// the scroll area shows, and keeps it (hidden while its entry is not shown)
// for as long as its entry looks the same and stays in the catalogue. So a
// redraw, a tab or a chip moves cards instead of making them, and a card's
// cover does not load again. Headings are kept by their place.
class MediaCatalogBody final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 14;
  struct Section {
    QString title;
    QString line;
    QList<MediaCatalogEntry> entries;
  };

  explicit MediaCatalogBody(QWidget* parent = nullptr);
  ~MediaCatalogBody() override;
  // Shows `sections`; cards of entries outside `keep` go.
  void setSections(QList<Section> sections, const QSet<QString>& keep);
  // The cards made so far for the entries shown, in their order.
  QList<MediaCatalogCard*> cards() const;
  qsizetype entryCount() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The body's height at `width`; with `apply`, the headings and the cards
  // made go to their places, and the cells are kept.
  int place(int width, bool apply) const;
  // Makes the cards whose cells are in sight, and soon those near it.
  void makeCardsInSight();
  void makeCardsNearSight();
  // The part the scroll area shows, `widened` by a view's height each way.
  QRect sight(bool widened) const;
  void followScrolling();
  static constexpr int kCardsPerTurn = 4;
  static constexpr int kNearDelayMs = 16;

  QList<Section> sections_;
  QList<QWidget*> headings_;
  QHash<QString, MediaCatalogCard*> cards_;
  // Each shown entry's cell, in the order of the sections, as last placed.
  struct Cell {
    qsizetype section = 0;
    qsizetype entry = 0;
    QRect rect;
  };
  mutable QList<Cell> cells_;
  void makeCard(const Cell& cell);
  bool nearScheduled_ = false;
  QPointer<QWidget> viewport_;
  QMetaObject::Connection scrolling_;
};

// One catalogue card: cover, media tag and badges, title, summary, the
// meta line and the action row (and the red delete for staff). Server
// texts are plain text.
class MediaCatalogCard final : public QWidget {
  Q_OBJECT
 public:
  explicit MediaCatalogCard(const MediaCatalogEntry& entry, QWidget* parent = nullptr);
  const MediaCatalogEntry& entry() const { return entry_; }
  // What the card shows of an entry: two entries with the same look may
  // share one card.
  static QString lookOf(const MediaCatalogEntry& entry);
  // Takes `entry`, which must have the card's look, with its actions.
  void setEntry(const MediaCatalogEntry& entry) { entry_ = entry; }
  QAbstractButton* mainButton() const { return main_; }
  QAbstractButton* deleteButton() const { return delete_; }
  MediaEntryCover* cover() const { return cover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static constexpr QMargins kGlassPadding{10, 10, 10, 12};
  static constexpr qreal kGlassRadius = 22;
  MediaCatalogEntry entry_;
  QString glassName_;
  QPixmap glassPicture_;
  QAbstractButton* main_ = nullptr;
  QAbstractButton* delete_ = nullptr;
  MediaEntryCover* cover_ = nullptr;
};

}  // namespace maralen
