#pragma once

#include "controllers/book_search.h"
#include "theme/reader_colors.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace maralen {

class SettingsController;
class ToteText;

// One result of the search panel: its label ("Тарау", "Бөлім" or "Жол n"),
// for editors a Replace button, and the snippet in up to four lines. A tap
// opens the result.
class BookSearchResultRow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb kActiveFill = ReaderColors::kSearchActiveFill;
  static constexpr QRgb kActiveBorder = ReaderColors::kSearchActiveBorder;

  BookSearchResultRow(BookSearch* search, BookSearchResult result, bool active, SettingsController* settings,
                      QWidget* parent = nullptr);

  const BookSearchResult& result() const { return result_; }
  bool isActive() const { return active_; }
  ToteText* labelView() const { return label_; }
  ToteText* snippetView() const { return snippet_; }
  QToolButton* replaceButton() const { return replace_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<BookSearch> search_;
  BookSearchResult result_;
  bool active_;
  QRgb textColor_;
  ToteText* label_;
  ToteText* snippet_;
  QToolButton* replace_ = nullptr;
};

// The reader's floating search panel over a BookSearch: header, query field
// (every change searches), for editors the replace field and its note, the
// status line and the results. 340 wide, 380 for editors. Rows are made as
// the list is scrolled, so a search with thousands of results stays quick.
class BookSearchPanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 340;
  static constexpr int kEditorWidth = 380;
  static constexpr int kResultsHeight = 300;
  static constexpr int kRowsPerBatch = 60;
  // Room around the frame for its shadow.
  static constexpr int kShadow = 8;

  BookSearchPanel(BookSearch* search, SettingsController* settings, QWidget* parent = nullptr);

  QLineEdit* queryField() const { return query_; }
  QLineEdit* replaceField() const { return replace_; }
  QAction* clearAction() const { return clear_; }
  QToolButton* closeButton() const { return close_; }
  ToteText* titleView() const { return title_; }
  ToteText* statusView() const { return status_; }
  ToteText* emptyView() const { return empty_; }
  QScrollArea* resultsArea() const { return scroll_; }
  // The rows made so far, in order.
  const std::vector<BookSearchResultRow*>& rows() const { return rows_; }
  bool showsResults() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void rebuildRows();
  void appendRows();
  QRgb textColor() const;
  QRgb backgroundColor() const;

  QPointer<BookSearch> search_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  QToolButton* close_;
  QLineEdit* query_;
  QAction* clear_;
  QWidget* editorBox_;
  QLineEdit* replace_;
  ToteText* note_;
  ToteText* status_;
  QStackedWidget* body_;
  ToteText* empty_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  std::vector<BookSearchResultRow*> rows_;
  QList<BookSearchResult> shown_;
  std::optional<int> shownActive_;
  bool shownEditor_ = false;
};

}  // namespace maralen
