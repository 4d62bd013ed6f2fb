#pragma once

#include "models/book_model.h"
#include "utils/clock.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace maralen {

class SettingsController;
class ToteText;
class WordViewerScreenState;

// The book reader. The opener passes its own record of the book, which the
// reader keeps up to date (downloaded flag, reading progress). While the
// book loads it shows a spinner; then the book's segments in one scrolling
// column on a page of the reading colours, with a way back.
class WordViewerScreen final : public QWidget {
  Q_OBJECT

 public:
  // Segment views are made this many at a time, as the reader scrolls.
  static constexpr int kBuildBatch = 60;
  static constexpr qint64 kScrollSaveIntervalMs = 400;

  // `settings` null: the process's controller.
  explicit WordViewerScreen(std::shared_ptr<BookModel> book, SettingsController* settings = nullptr,
                            QWidget* parent = nullptr);
  ~WordViewerScreen() override;

  const std::shared_ptr<WordViewerScreenState>& state() const { return state_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QPushButton* backButton() const { return back_; }
  // The segment views built so far, in list order.
  int builtSegments() const { return built_; }
  // Whether the spinner is showing.
  bool showsSpinner() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class Spinner;

  QCoro::Task<void> startAfterFirstFrame();
  void scheduleRebuild();
  void rebuildNow();
  void buildMore(int count);
  void settleColumn();
  void restoreScroll();
  void onScrolled();
  void holdOffset(int offset);
  void onRangeChanged();

  std::shared_ptr<WordViewerScreenState> state_;
  QPointer<SettingsController> settings_;
  QWidget* topBar_;
  QPushButton* back_;
  ToteText* title_;
  Spinner* spinner_;
  QWidget* page_;
  QScrollArea* scroll_;
  QWidget* column_ = nullptr;
  QVBoxLayout* columnLayout_ = nullptr;
  int built_ = 0;
  bool rebuildQueued_ = false;
  bool restoring_ = false;
  // An offset waiting for the column to grow enough to show it.
  std::optional<int> heldOffset_;
  bool started_ = false;
  SingleShotTimer scrollSave_;
};

}  // namespace maralen
