#pragma once

#include "models/article_model.h"
#include "models/book_continue_reading_entry.h"
#include "models/book_model.h"
#include "models/media_book_summary.h"
#include "services/home_interest_service.h"
#include "widgets/material_glyph.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace maralen {

class BookThumbnail;
class ResilientNetworkImage;
class SettingsController;
class ToteText;

// The rules the feed's grids and cards follow, apart from any view.
namespace discovery_sections {

constexpr int kGap = 12;

// Grid columns for `width`: tiles `narrow` wide below 600, else `wide`,
// 1.4 times that when the text scale turns 14 into more than 20; as many
// as fit with 12 between them, 2 to `maximum`.
int columnsFor(int maximum, double width, double narrow, double wide, double textScale);
// The width of one of `columns` tiles 12 apart across `width`.
double tileWidth(double width, int columns);
// How many of `items` a grid shows: all of them when they do not fill one
// row, else whole rows only, at most `rows`.
int fillRowsCount(qsizetype items, int columns, int rows);
// The face of a tile of `size`: its rounded glass fill and edge, on a
// transparent ground. Tiles of one size share it: a scrolled frame draws
// every tile in sight again.
QImage tileFace(QSize size, qreal ratio, bool dark, double radius);
template <typename T>
QList<T> fillRows(const QList<T>& items, int columns, int rows) {
  return items.first(fillRowsCount(items.size(), columns, rows));
}
// The progress as a whole percentage, halves away from zero, 0 to 100.
int progressPercent(double progress);
// The width of a continue-reading card for the available width.
double continueCardWidth(double width);
// Rows of the book-summary grid: two while summaries lead.
int mediaRows(const std::optional<HomeInterest>& dominant);

// The shelves', sections' and summaries' fixed texts.
extern const QString kAll;           // "Барлығы"
extern const QString kBooksLoading;  // "Кітаптар дайындалып жатыр…"
extern const QString kBooksEmpty;    // "Бұл бөлімдегі кітаптар әлі қосылмаған."
extern const QString kMediaLoading;  // "Кітапбаяндар дайындалып жатыр…"
extern const QString kMediaEmpty;  // "Аудио және видео кітапбаяндар әлі қосылмаған."
extern const QString kTextsLoading;    // "Мәтіндер дайындалып жатыр…"
extern const QString kTextsEmpty;      // "Бұл бөлімде әзірге мәтін жоқ."
extern const QString kContinueTitle;   // "Жалғастыру"
extern const QString kContinueHint;    // "Сақталған жерден жалғастырыңыз."
extern const QString kContinueAction;  // "Оқуды жалғастыру"
extern const QString kReadSuffix;      // "% оқылды"
extern const QString kDailyPrefix;     // "Бүгінгі ұсынылым · "
extern const QString kDailyBadge;      // "Күннің таңдауы"
extern const QString kDailyAiBadge;    // "AI іріктеуі"
extern const QString kDailyFallbackReason;  // "Жаңа ой мен жаңа шығармаға бүгін бір қадам."
extern const QString kDailyRead;            // "Оқу"

}  // namespace discovery_sections

// What every section view is drawn with.
struct DiscoveryLook {
  SettingsController* settings = nullptr;
  bool dark = false;
  bool tote = false;
  double textScale = 1;
};

// A box that answers a click, Enter and Space with its action, or nothing
// when it has none; its children let clicks through.
class DiscoveryTapBox : public QWidget {
  Q_OBJECT
 public:
  DiscoveryTapBox(std::function<void()> onTap, QWidget* parent);
  void setOnTap(std::function<void()> onTap);
  bool reacts() const { return bool(onTap_); }
  void tap();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// A section's header: the icon on a badge tinted with the accent, the
// title and "Барлығы" with a forward arrow; both call the action, and
// neither reacts without one.
class DiscoverySectionHeader final : public QWidget {
  Q_OBJECT
 public:
  DiscoverySectionHeader(const DiscoveryLook& look, const QString& title, MaterialGlyph icon, const QColor& accent,
                         std::function<void()> action, QWidget* parent = nullptr);
  DiscoveryTapBox* titleBox() const { return title_; }
  DiscoveryTapBox* allButton() const { return all_; }
  bool reacts() const { return title_->reacts(); }

 private:
  DiscoveryTapBox* title_;
  DiscoveryTapBox* all_;
};

// A frosted card holding one line: a section's empty or loading text.
QWidget* discoveryNoticeCard(const DiscoveryLook& look, const QString& text, QWidget* parent);

// Tiles of one width in rows 12 apart: the columns follow the width and
// the text scale, and only whole rows are shown (all tiles when there are
// fewer than one row's worth). Tiles beyond those are hidden.
class DiscoveryTileGrid final : public QWidget {
  Q_OBJECT
 public:
  struct Rule {
    int maximum = 8;
    double narrow = 96;
    double wide = 150;
    int rows = 1;
    double textScale = 1;
  };
  // Each tile answers heightForWidth; a row is as high as its highest.
  DiscoveryTileGrid(Rule rule, QList<QWidget*> tiles, QWidget* parent = nullptr);

  int columns() const { return columns_; }
  double shownTileWidth() const { return tileWidth_; }
  int shownCount() const { return shown_; }
  const QList<QWidget*>& tiles() const { return tiles_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool apply) const;

  Rule rule_;
  QList<QWidget*> tiles_;
  mutable int columns_ = 0;
  mutable double tileWidth_ = 0;
  mutable int shown_ = 0;
  mutable int cachedWidth_ = -1;
  mutable int cachedHeight_ = 0;
};

// A shelf's tile: a frosted card with the cover (download badge, and the
// download overlay while the book downloads), the title and the author.
// The author line opens the author's page only when it holds a name.
class DiscoveryBookTile final : public DiscoveryTapBox {
  Q_OBJECT
 public:
  DiscoveryBookTile(const DiscoveryLook& look, const BookModel& book, std::optional<double> downloading,
                    std::function<void()> onOpen, std::function<void(const QString&)> onAuthor,
                    QWidget* parent = nullptr);
  BookThumbnail* cover() const { return cover_; }
  ToteText* titleText() const { return title_; }
  DiscoveryTapBox* authorLine() const { return author_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  static int coverHeight(double tileWidth);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
  BookThumbnail* cover_;
  ToteText* title_;
  DiscoveryTapBox* author_;
  ToteText* authorText_;
};

// A book-summary tile: the thumbnail box (1.6 : 1) with its play badge,
// the kind, the title, the instructor or topic and the action text.
class DiscoveryMediaTile final : public DiscoveryTapBox {
  Q_OBJECT
 public:
  // What the thumbnail box shows.
  enum class Thumb { Bytes, Network, Placeholder };

  DiscoveryMediaTile(const DiscoveryLook& look, const MediaBookSummary& summary, const QColor& accent,
                     std::function<void()> onOpen, QWidget* parent = nullptr);
  Thumb thumb() const { return thumb_; }
  // The one address tried, when there is one.
  const std::optional<QString>& candidate() const { return candidate_; }
  ResilientNetworkImage* networkImage() const { return network_; }

  // The first present of the course's thumbnail and cover addresses and
  // the upload's thumbnail address; none when that one is empty.
  static std::optional<QString> candidateOf(const MediaBookSummary& summary);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place(int width);

  bool dark_;
  bool audio_;
  QColor accent_;
  Thumb thumb_ = Thumb::Placeholder;
  std::optional<QString> candidate_;
  QImage bytesImage_;
  ResilientNetworkImage* network_ = nullptr;
  QWidget* thumbBox_;
  QWidget* badge_;
  QList<QWidget*> lines_;
};

// The placeholder of a summary's thumbnail: its kind's icon, centred, in
// the accent at half opacity.
QWidget* discoveryMediaPlaceholder(bool audio, const QColor& accent, QWidget* parent = nullptr);

// A continue-reading card: cover, title, author, progress bar, the
// percentage read and "Оқуды жалғастыру".
class DiscoveryContinueCard final : public DiscoveryTapBox {
  Q_OBJECT
 public:
  DiscoveryContinueCard(const DiscoveryLook& look, const BookContinueReadingEntry& entry, std::function<void()> onOpen,
                        QWidget* parent = nullptr);
  void setCardWidth(int width);
  int cardHeight(int width) const;
  QWidget* progressBar() const { return bar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  bool dark_;
  BookThumbnail* cover_;
  QList<QWidget*> lines_;
  QWidget* bar_;
};

// The row of continue-reading cards, which scrolls sideways.
class DiscoveryContinueRow final : public QWidget {
  Q_OBJECT
 public:
  DiscoveryContinueRow(QList<DiscoveryContinueCard*> cards, QWidget* parent = nullptr);
  const QList<DiscoveryContinueCard*>& cards() const { return cards_; }
  QScrollArea* scrollArea() const { return scroll_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<DiscoveryContinueCard*> cards_;
  QScrollArea* scroll_;
  QWidget* strip_;
};

// An article or story card: the section's badge, the title, the author or
// the fallback subtitle, and a chevron.
class DiscoveryTextCard final : public DiscoveryTapBox {
  Q_OBJECT
 public:
  DiscoveryTextCard(const DiscoveryLook& look, const ArticleModel& article, MaterialGlyph icon, const QColor& accent,
                    const QString& fallbackSubtitle, std::function<void()> onOpen, QWidget* parent = nullptr);
  ToteText* subtitle() const { return subtitle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
  ToteText* subtitle_;
};

// Two views at either end of one line, the second under the first when
// both do not fit.
class DiscoverySpreadRow final : public QWidget {
  Q_OBJECT
 public:
  DiscoverySpreadRow(QWidget* leading, QWidget* trailing, QWidget* parent = nullptr);
  bool isWrapped() const { return wrapped_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool apply) const;
  QWidget* leading_;
  QWidget* trailing_;
  mutable bool wrapped_ = false;
};

}  // namespace maralen
