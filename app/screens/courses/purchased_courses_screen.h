#pragma once

#include "controllers/courses/purchased_courses_state.h"

#include <QAbstractListModel>
#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;

namespace maralen {

class ModelListView;
class PullToRefreshArea;
class Spinner;
class ToteText;

// The list of my courses as a model: one row per course, in the order the
// server gave them.
class PurchasedCoursesModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit PurchasedCoursesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setCourses(QList<Course> courses);
  const Course& courseAt(int row) const { return courses_.at(row); }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<Course> courses_;
};

// My courses: the list of the user's courses, each opening its course
// page; a spinner while loading, the error view with its retry, the empty
// view, all of them pulled down to load again.
class PurchasedCoursesScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 88;

  explicit PurchasedCoursesScreen(QWidget* parent = nullptr);
  // `startLoading` false: the list is set by the caller (benchmarks).
  PurchasedCoursesScreen(bool startLoading, QWidget* parent);
  ~PurchasedCoursesScreen() override;

  PurchasedCoursesState* state() const { return state_; }
  ModelListView* list() const { return list_; }
  PurchasedCoursesModel* model() const { return model_; }
  // The error and empty views' pull area.
  PullToRefreshArea* messageArea() const { return messageArea_; }
  QWidget* currentBody() const;
  ToteText* errorText() const { return errorText_; }
  QPushButton* retryButton() const { return retry_; }
  QWidget* spinner() const;

 private:
  class CardDelegate;
  void showState();
  void openCourse(int row);
  void reload();

  PurchasedCoursesState* state_;
  PurchasedCoursesModel* model_;
  std::unique_ptr<CardDelegate> delegate_;
  QStackedWidget* body_;
  QWidget* loadingView_;
  ModelListView* list_;
  PullToRefreshArea* messageArea_;
  QWidget* errorView_;
  QWidget* emptyView_;
  QStackedWidget* messages_;
  ToteText* errorText_;
  QPushButton* retry_;
};

}  // namespace maralen
