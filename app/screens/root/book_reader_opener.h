#pragma once

#include "models/book_model.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace maralen {

class AppNavigator;
class ToteText;

// How the catalogue screens open a downloaded book: pushes the reader for
// `book` on `navigator` and completes when it closes. The application sets
// the reader's opener; until then a page that names the book stands in.
using BookReaderOpener = std::function<QCoro::Task<void>(AppNavigator& navigator, BookModel book)>;
// How an author's page is opened, by the author's name.
using AuthorProfileOpener = std::function<QCoro::Task<void>(AppNavigator& navigator, QString authorName)>;

void setBookReaderOpener(BookReaderOpener opener);
void setAuthorProfileOpener(AuthorProfileOpener opener);
QCoro::Task<void> openBookReader(AppNavigator& navigator, BookModel book);
QCoro::Task<void> openAuthorProfile(AppNavigator& navigator, QString authorName);

// The page shown in place of a screen that is not there yet: a title, a
// line and a way back.
class PlaceholderPage final : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPage(const QString& title, const QString& line, QWidget* parent = nullptr);
  ToteText* titleView() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToteText* title_;
};

}  // namespace maralen
