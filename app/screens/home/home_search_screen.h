#pragma once

#include "controllers/home/home_search_state.h"

#include <QAbstractListModel>
#include <QWidget>

#include <memory>

class QLineEdit;
class QToolButton;

namespace maralen {

class AppPanel;
class ModelListView;
class ToteText;

// The result sections as rows: each section is a head row, then one row
// per result; the rows of a section draw one panel together.
class HomeSearchResultsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Row {
    SearchKind kind = SearchKind::Book;
    // -1 for the section's head row.
    qsizetype entry = -1;
    bool lastInSection = false;
  };

  explicit HomeSearchResultsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setResults(SearchResults results, std::shared_ptr<HomeSearchCorpus> corpus);
  const SearchResults& results() const { return results_; }
  const std::shared_ptr<HomeSearchCorpus>& corpus() const { return corpus_; }
  const Row& rowAt(int row) const { return rows_.at(row); }
  const SearchEntry* entryAt(int row) const;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  SearchResults results_;
  std::shared_ptr<HomeSearchCorpus> corpus_;
  QList<Row> rows_;
};

// The home's unified search page: the search bar (back, the field, the
// clear button), a thin line while the corpus loads, then one list: the
// idle panel for a blank query, else the summary and the ranked sections,
// or the empty panel when nothing matched. Pulling the list down loads the
// corpus again. A result opens through the home's openers (books and
// articles, else the routes) or, for a course, its page or its lessons.
class HomeSearchScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit HomeSearchScreen(HomeSearchInputs inputs, QWidget* parent = nullptr);
  ~HomeSearchScreen() override;

  HomeSearchScreenState* state() const { return state_; }
  QLineEdit* field() const { return field_; }
  QToolButton* clearButton() const { return clear_; }
  QToolButton* backButton() const { return back_; }
  QWidget* loadingLine() const { return loadingLine_; }
  ModelListView* list() const { return list_; }
  HomeSearchResultsModel* model() const { return model_; }
  QWidget* idlePanel() const;
  QWidget* summaryPanel() const;
  QWidget* emptyPanel() const;
  ToteText* summaryHeading() const { return summaryHeading_; }
  QList<ToteText*> metricChips() const { return metrics_; }
  ToteText* warningText() const { return warning_; }
  ToteText* emptyText() const { return emptyText_; }

  // Opens the result at `row` of the list as a tap does.
  void openRow(int row);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class TileDelegate;
  void showState();
  void openCourse(const Course& course);

  HomeSearchScreenState* state_;
  HomeSearchResultsModel* model_;
  std::unique_ptr<TileDelegate> delegate_;
  QToolButton* back_ = nullptr;
  QLineEdit* field_ = nullptr;
  QToolButton* clear_ = nullptr;
  QWidget* loadingLine_ = nullptr;
  ModelListView* list_ = nullptr;
  QWidget* header_ = nullptr;
  AppPanel* idle_ = nullptr;
  QWidget* warningBox_ = nullptr;
  ToteText* warning_ = nullptr;
  AppPanel* summary_ = nullptr;
  ToteText* summaryHeading_ = nullptr;
  QList<ToteText*> metrics_;
  AppPanel* empty_ = nullptr;
  ToteText* emptyText_ = nullptr;
  bool focusAsked_ = false;
};

}  // namespace maralen
