#pragma once

#include "controllers/articles/featured_article_lists_screen_state.h"

#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace maralen {

class ModelListView;
class SettingsController;
class SpecialArticleGridDelegate;
class SpecialArticleGridModel;
class Spinner;
class ToteText;

// The full list of one article family: a bar with "Мақалалар", then the
// progress indicator, the failure with a retry, the empty notice or the
// grid of two columns with pull to refresh; a small progress indicator
// under the grid while further pages load. A card opens the reader.
class SpecialArticlesScreen final : public QWidget {
  Q_OBJECT
 public:
  SpecialArticlesScreen(QList<ArticleModel> seed, QString family, SettingsController* settings = nullptr,
                        QWidget* parent = nullptr);
  ~SpecialArticlesScreen() override;

  SpecialArticlesScreenState* state() const { return state_; }
  ModelListView* list() const { return list_; }
  SpecialArticleGridModel* model() const { return model_; }
  ToteText* titleView() const { return title_; }
  // The view in front: "loading", "error", "empty" or "list".
  QString shownView() const;
  // Opens the reader on the article of the list at `at` (display order).
  void openArticleAt(int at);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  SpecialArticlesScreenState* state_;
  ToteText* title_;
  QStackedLayout* views_;
  QWidget* loadingView_;
  QWidget* errorView_;
  ToteText* errorText_;
  QWidget* emptyView_;
  QWidget* listView_;
  ModelListView* list_;
  SpecialArticleGridModel* model_;
  SpecialArticleGridDelegate* delegate_;
  Spinner* moreSpinner_;
};

}  // namespace maralen
