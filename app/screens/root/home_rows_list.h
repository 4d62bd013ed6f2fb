#pragma once

#include "controllers/home/home_page_state.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

class QVBoxLayout;

namespace maralen {

class SettingsController;

// The home's rows while the home's own sections are being built: each row
// that holds something shows its name and its items, as the home state has
// them now. Books show as covers with their titles and open on a tap;
// articles as a picture and a title and open the article; the other rows
// are a line of titles. It follows the state's changes, rebuilt at most once
// per turn of the event loop and only when what it shows changed.
//
// It also gives the state its way to open screens: the reader, the download
// page, an article, the support screens, through the process's routes from
// this view's page.
class HomeRowsList final : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString key;
    QString name;
    QStringList titles;
  };

  static constexpr int kBookCoverWidth = 64;
  static constexpr int kBookCoverHeight = 96;
  static constexpr int kArticleTileWidth = 236;
  static constexpr int kArticlePicture = 60;

  HomeRowsList(HomePageState* state, SettingsController* settings, QWidget* parent = nullptr);

  // The rows shown, in order (the state's rows that are not empty).
  const QList<Row>& rows() const { return rows_; }
  // The rows of a state as the list shows them.
  static QList<Row> rowsOf(const HomePageState& state);
  // How many times the rows were built anew (tests).
  int rebuilds() const { return rebuilds_; }

  // Opens what the state asks for over the page that holds `from`.
  static QCoro::Task<void> openRequested(QPointer<QWidget> from, HomeScreenRequest request);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  QString signatureOf() const;
  QWidget* bookStrip(const QList<BookModel>& books);
  QWidget* articleStrip(const QList<ArticleModel>& articles);

  QPointer<HomePageState> state_;
  QPointer<SettingsController> settings_;
  QVBoxLayout* column_;
  QList<Row> rows_;
  QString signature_;
  bool rebuildPending_ = false;
  int rebuilds_ = 0;
};

}  // namespace maralen
