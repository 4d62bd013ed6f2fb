#pragma once

#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "widgets/confirm_dialog.h"

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace maralen {

class BookshelfListModel;
class BookshelfListView;
class SettingsController;
class ToteText;

// The full-length picture of the shelf, taken slice by slice and cut into
// parts of at most kMaxPartHeight pixels, each kept as PNG bytes; only one
// part is ever held as pixels.
class ShelfScreenshotParts {
 public:
  static constexpr int kMaxPartHeight = 8'000;
  static constexpr int kMaxParts = 24;

  // The slice offsets for a list of `maxExtent` scroll range and a
  // `viewport` high viewport.
  static QList<int> sliceOffsets(int maxExtent, int viewport);

  // A picture `width` × `height` device pixels.
  ShelfScreenshotParts(int width, int height);
  int partCount() const { return (height_ + kMaxPartHeight - 1) / kMaxPartHeight; }
  // Pastes a slice whose top is at `y`; slices come top to bottom.
  void paste(const QImage& slice, int y);
  // The parts as PNG, cropped to the last pasted bottom.
  QList<QByteArray> finish();

 private:
  void closePart();

  int width_;
  int height_;
  int bottom_ = 0;
  int part_ = -1;
  QImage canvas_;
  QList<QByteArray> done_;
};

// The bookshelf: the app bar with screenshot, cache and refresh, the job
// banner, the bulk card, the category chips, then the list or its loading
// and empty views. Its state lives in BookshelfScreenState, its list's rows
// in BookshelfListModel; each of the state's changes redoes only the part
// that shows it.
class BookshelfScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kSliceSettleMs = 120;

  explicit BookshelfScreen(BookshelfParams params, BookshelfSeams seams = {}, SettingsController* settings = nullptr,
                           QWidget* parent = nullptr);
  ~BookshelfScreen() override;

  BookshelfScreenState* state() const { return state_; }
  BookshelfListModel* listModel() const { return model_; }
  // The question before a deletion: "Өшіру" in the danger colour and
  // "Болдырмау".
  static ConfirmDialog::Options deletionQuestion(const QString& title, const QString& text,
                                                 SettingsController* settings);
  // The theme's colours of the plain bars.
  static BookshelfBarColors barColors();
  BookshelfListView* list() const { return list_; }
  QToolButton* screenshotButton() const { return screenshotButton_; }
  QToolButton* cacheButton() const { return cacheButton_; }
  QToolButton* refreshButton() const { return refreshButton_; }
  // Shown over the screenshot button while the picture is taken.
  QWidget* screenshotSpinner() const { return screenshotSpinner_; }
  QPushButton* bulkButton() const { return bulkButton_; }
  QWidget* jobBanner() const { return jobBanner_; }
  QWidget* categoryFilter() const { return categoryFilter_; }
  QList<QPushButton*> categoryChips() const { return chips_; }
  QWidget* loadingView() const { return loadingView_; }
  // Made the first time the shelf is empty; null before.
  QWidget* emptyView() const { return emptyView_; }
  ToteText* emptyText() const { return emptyText_; }
  QPushButton* reportButton() const;
  QStackedWidget* body() const { return body_; }

  // Measures the bar and lays out the texts of the first frame: the route
  // does it step by step, a turn each, between making the screen and
  // showing it; otherwise the screen does it all as it is first shown.
  void measure();
  // One step of it; true once it is all done.
  bool measureStep();
  bool isMeasured() const { return measured_ >= kMeasureSteps; }
  void setVisible(bool visible) override;

  QCoro::Task<void> showCacheManagement();
  QCoro::Task<void> saveBookshelfScreenshot();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildAppBar();
  QWidget* buildJobBanner();
  QWidget* buildBulkCard();
  QWidget* buildCategoryFilter();
  QWidget* buildBody();
  QWidget* buildLoadingView();
  void ensureSlowView();
  void ensureEmptyView();
  static QHBoxLayout* padded(QWidget* widget);
  void connectList();
  void connectState();
  QPushButton* makeReportButton(const QString& source, QWidget* parent);
  void addChip(const std::optional<QString>& id, const QString& label);

  // Everything again (first build, script change).
  void rebuild();
  void showFlags();
  void showJobs();
  void showBulk();
  void showBody();
  void showCategoryFilter(bool shown);
  void rebuildChips();
  void rebuildAuthorRow();
  // The shown books, each with its category, for the author row.
  QList<BookModel> authorRowBooks() const;
  void showNotice(const ScreenNotice& notice);
  void exportMessage(const QString& text, bool success);
  QString tr2(const QString& text) const;
  QColor ink() const;
  QColor muted() const;

  QPointer<SettingsController> settings_;
  BookshelfScreenState* state_;
  BookshelfListModel* model_;
  ToteText* title_;
  QToolButton* back_ = nullptr;
  QHBoxLayout* barRow_ = nullptr;
  bool built_ = false;
  static constexpr int kMeasureSteps = 4;
  int measured_ = 0;
  QToolButton* screenshotButton_;
  QToolButton* cacheButton_;
  QToolButton* refreshButton_;
  QIcon screenshotIcon_;
  QWidget* screenshotSpinner_;
  QWidget* jobBanner_;
  ToteText* jobTitle_;
  ToteText* jobSubtitle_;
  QLabel* jobIcon_;
  QPushButton* jobRetry_;
  QWidget* bulkCard_;
  QPushButton* bulkButton_;
  ToteText* bulkCaption_;
  QWidget* categoryFilter_;
  bool filterHidden_ = false;
  ToteText* categoryHeading_;
  QHBoxLayout* chipRow_;
  QList<QPushButton*> chips_;
  QStringList chipIds_;
  QStackedWidget* body_;
  QWidget* loadingView_;
  QWidget* spinner_;
  QWidget* slowView_ = nullptr;
  ToteText* slowText_ = nullptr;
  QPushButton* reloadButton_ = nullptr;
  QPushButton* slowReport_ = nullptr;
  QWidget* emptyView_ = nullptr;
  ToteText* emptyText_ = nullptr;
  QPushButton* emptyRefresh_ = nullptr;
  QPushButton* emptyReport_ = nullptr;
  BookshelfListView* list_;
  QString authorKey_;
  // The author row is to be made in the next turn.
  bool authorRowPending_ = false;
  bool firstShown_ = false;
};

}  // namespace maralen
