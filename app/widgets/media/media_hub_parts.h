#pragma once

#include "controllers/media/media_hub_state.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace maralen {

enum class MaterialGlyph;

namespace media_hub_colors {
inline constexpr QRgb kAccentLight = 0xFF2F654B;
inline constexpr QRgb kAccentDark = 0xFFA1CFAC;
inline constexpr QRgb kAudioAccent = 0xFF864B16;
inline constexpr QRgb kAudioAccentDark = 0xFFE3A873;
inline constexpr QRgb kChipSelected = 0xFF0F172A;
inline constexpr QRgb kChipUnselected = 0xFFF7F9FC;
inline constexpr QRgb kDanger = 0xFFDC2626;
inline constexpr QRgb kIdleFill = 0xFFF1F5F9;
inline constexpr QRgb kIdleInk = 0xFF485F52;
}  // namespace media_hub_colors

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
  bool showsPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<MediaEntryCover> self, QString url);
  bool audio_;
  QImage picture_;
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

// One catalogue card: cover, media tag and badges, title, summary, the
// meta line and the action row (and the red delete for staff). Server
// texts are plain text.
class MediaCatalogCard final : public QWidget {
  Q_OBJECT
 public:
  explicit MediaCatalogCard(const MediaCatalogEntry& entry, QWidget* parent = nullptr);
  const MediaCatalogEntry& entry() const { return entry_; }
  QAbstractButton* mainButton() const { return main_; }
  QAbstractButton* deleteButton() const { return delete_; }
  MediaEntryCover* cover() const { return cover_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MediaCatalogEntry entry_;
  QAbstractButton* main_ = nullptr;
  QAbstractButton* delete_ = nullptr;
  MediaEntryCover* cover_ = nullptr;
};

}  // namespace maralen
