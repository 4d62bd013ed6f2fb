/*
 * Checks how the list of search results presents its rows and how sparingly it signals changes to
 * its views. Each test attaches a recorder to a fresh model, feeds it generated results through
 * setResults, and compares the recorded signals with the rows the model then reports. The same
 * call can lead to a row change, an insertion or a full reset, depending on how the new list,
 * active position and edit flag differ from the previous ones, so the order of calls within a test
 * matters.
 */
#include "controllers/reader/book_search_results_model.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// What the model told its views: the rows of each dataChanged with their
// roles, the resets and the rows inserted.
struct Told {
  // The handlers hold this, so the recorder must stay where it was built for as long as the model
  // can signal. It has to be attached before the first setResults for that reset to be counted.
  explicit Told(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                     [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                       changed.emplace_back(from.row(), to.row());
                       changedRoles = roles;
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                     [this](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
  }
  std::vector<std::pair<int, int>> changed;
  // Holds the roles of the latest dataChanged only, while the row ranges pile up until a test
  // clears them.
  QList<int> changedRoles;
  int resets = 0;
  std::vector<std::pair<int, int>> inserted;
};

// Builds equal lists from equal positions, so a repeated call lets a test see whether the model
// compares contents. Position 0 is made the title.
QList<BookSearchResult> resultsAt(const std::vector<int>& positions) {
  QList<BookSearchResult> results;
  for (const int position : positions) {
    BookSearchResult result;
    result.segmentPosition = position;
    result.query = QStringLiteral("жол");
    result.plainText = QStringLiteral("Жол %1").arg(position);
    result.snippetSource.text = result.snippetSource.clean = result.plainText;
    result.isTitle = position == 0;
    results << result;
  }
  return results;
}

// Row r gets position 3 * r, as in 0, 3, 6, so a shorter list is always the beginning of a longer
// one.
std::vector<int> positions(int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(i * 3);
  return out;
}

TEST(BookSearchResultsModel, RowsCarryTheResultsAndAnotherActiveOneTellsTwoRows) {
  BookSearchResultsModel model;
  Told told(&model);
  model.setResults(resultsAt({0, 4, 9}), std::nullopt, false);
  EXPECT_EQ(told.resets, 1);
  ASSERT_EQ(model.rowCount(), 3);
  // The title row shows a heading word instead of a number. The other labels count from one, so
  // position 4 reads 5, while the snippet keeps the result's own text with its 9.
  EXPECT_EQ(model.data(model.index(0), BookSearchResultsModel::LabelRole).toString(), QStringLiteral("Тарау"));
  EXPECT_EQ(model.data(model.index(1), BookSearchResultsModel::LabelRole).toString(), QStringLiteral("Жол 5"));
  EXPECT_EQ(model.data(model.index(2), BookSearchResultsModel::SnippetRole).toString(), QStringLiteral("Жол 9"));
  EXPECT_EQ(model.data(model.index(2), BookSearchResultsModel::SegmentPositionRole).toInt(), 9);
  EXPECT_FALSE(model.data(model.index(1), BookSearchResultsModel::CanEditRole).toBool());
  EXPECT_FALSE(model.data(model.index(3), BookSearchResultsModel::LabelRole).isValid()) << "past the end: nothing";

  // Opening one result, then another, then closing: the rows concerned are
  // told, the list stays.
  const struct {
    // Each step starts from the active result the step before it left. Going from 4 to 9 therefore
    // tells row 1, which loses the mark, and then row 2, which gains it; repeating 9 tells
    // nothing. An activeRow of -1 equals no row, so every row must then be inactive.
    std::optional<int> active;
    std::vector<std::pair<int, int>> told;
    int activeRow;
  } steps[] = {
      {4, {{1, 1}}, 1},
      {9, {{1, 1}, {2, 2}}, 2},
      {9, {}, 2},
      {std::nullopt, {{2, 2}}, -1},
      // A position no result has: nothing to tell.
      {7, {}, -1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.active.value_or(-1));
    told.changed.clear();
    model.setResults(resultsAt({0, 4, 9}), step.active, false);
    EXPECT_EQ(told.changed, step.told);
    // The recorded roles are not cleared between steps, so they mean something only when this step
    // signalled a change.
    if (!step.told.empty()) {
      EXPECT_EQ(told.changedRoles, QList<int>{BookSearchResultsModel::ActiveRole});
    }
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(model.data(model.index(row), BookSearchResultsModel::ActiveRole).toBool(), row == step.activeRow);
  }
  EXPECT_EQ(told.resets, 1) << "another active result never replaces the rows";

  // Other results, or the editor's buttons, replace the rows.
  const quint64 generation = model.generation();
  model.setResults(resultsAt({0, 4}), 4, false);
  EXPECT_EQ(told.resets, 2);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_TRUE(model.isActive(1));
  // Only the edit flag differs from the call before, and that alone resets the list.
  model.setResults(resultsAt({0, 4}), 4, true);
  EXPECT_EQ(told.resets, 3);
  EXPECT_TRUE(model.data(model.index(0), BookSearchResultsModel::CanEditRole).toBool());
  // The generation goes up once for each of the two resets since it was read.
  EXPECT_EQ(model.generation(), generation + 2);
  model.setResults({}, std::nullopt, true);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.canFetchMore(QModelIndex()));
}

TEST(BookSearchResultsModel, LongListsAreMadeKnownABatchAtATime) {
  // The expected ranges are written in terms of the batch size. The seven rows left over must fit
  // into one batch, so the size may not drop below 7.
  constexpr int kBatch = BookSearchResultsModel::kRowsPerBatch;
  BookSearchResultsModel model;
  Told told(&model);
  // Opened: the last result, which lies past the first batch.
  const int total = 2 * kBatch + 7;
  model.setResults(resultsAt(positions(total)), (total - 1) * 3, false);
  // Views are told of one batch only, though results() already holds the whole list.
  EXPECT_EQ(model.rowCount(), kBatch);
  EXPECT_EQ(model.results().size(), total);
  EXPECT_FALSE(model.data(model.index(kBatch), BookSearchResultsModel::LabelRole).isValid())
      << "a row not yet made known has nothing to show";

  // Opening another result tells only rows the views know of.
  model.setResults(resultsAt(positions(total)), 3, false);
  // Position 3 is row 1. The previously active row, total - 1, also changed but lies beyond the
  // known rows, so it is left out.
  EXPECT_EQ(told.changed, (std::vector<std::pair<int, int>>{{1, 1}}));

  // With a batch of 50, total would be 107 and the two fetches would insert rows 50 to 99 and 100
  // to 106.
  std::vector<std::pair<int, int>> expected = {{kBatch, 2 * kBatch - 1}, {2 * kBatch, total - 1}};
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  EXPECT_EQ(told.inserted, expected);
  EXPECT_EQ(model.rowCount(), total);
  EXPECT_EQ(model.data(model.index(total - 1), BookSearchResultsModel::SegmentPositionRole).toInt(), (total - 1) * 3);
  model.fetchMore(QModelIndex());
  EXPECT_EQ(told.inserted.size(), 2u) << "nothing more to make known";

  // The same results followed by more (a search going on): the rows stay,
  // and the first batch fills up.
  const int resetsBefore = told.resets;
  told.inserted.clear();
  // Three results are no continuation of the longer list before them, so this call resets and all
  // three rows are known at once.
  model.setResults(resultsAt(positions(3)), std::nullopt, false);
  model.setResults(resultsAt(positions(kBatch + 5)), std::nullopt, false);
  EXPECT_EQ(told.resets, resetsBefore + 1) << "only the first of them replaced the rows";
  // Rows 0 to 2 stay, and the insertion stops at the end of the first batch, leaving five results
  // to fetch.
  EXPECT_EQ(told.inserted, (std::vector<std::pair<int, int>>{{3, kBatch - 1}}));
  EXPECT_EQ(model.rowCount(), kBatch);
  EXPECT_EQ(model.results().size(), kBatch + 5);
  EXPECT_TRUE(model.canFetchMore(QModelIndex()));

  // New results start again from the first batch.
  model.setResults(resultsAt(positions(kBatch + 1)), std::nullopt, false);
  // This list is shorter than the one before, so it does not continue it. A single row is left to
  // fetch.
  EXPECT_EQ(model.rowCount(), kBatch);
  EXPECT_TRUE(model.canFetchMore(QModelIndex()));
}

}  // namespace
}  // namespace maralen::testing
