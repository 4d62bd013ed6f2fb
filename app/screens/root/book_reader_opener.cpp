/*
 * Opens the reader or an author's page through functions that the application can install at run
 * time. The setters store them in the current AppContext, and the open functions look them up at
 * each call. While none is installed, a placeholder page with a title, a line of text and a back
 * button is pushed instead.
 */
#include "screens/root/book_reader_opener.h"

#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "widgets/app_navigator.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Both start empty, which is what the open functions test for. Setting one leaves the other as it
// was.
struct Openers {
  BookReaderOpener reader;
  AuthorProfileOpener author;
};

QCoro::Task<void> pushPlaceholder(AppNavigator& navigator, QString title, QString line) {
  auto pushing = navigator.push(new PlaceholderPage(title, line));
  co_await pushing;
}

}  // namespace

// Passing an empty function brings the placeholder back.
void setBookReaderOpener(BookReaderOpener opener) {
  AppContext::current().get<Openers>().reader = std::move(opener);
}

void setAuthorProfileOpener(AuthorProfileOpener opener) {
  AppContext::current().get<Openers>().author = std::move(opener);
}

QCoro::Task<void> openBookReader(AppNavigator& navigator, BookModel book) {
  // A copy, so the function and its captures outlive the wait even if another opener is set
  // meanwhile. The navigator is held only by reference and must last until the task ends.
  const BookReaderOpener opener = AppContext::current().get<Openers>().reader;
  if (opener) {
    // The book is moved in this branch alone; the placeholder path below still reads its title.
    auto opening = opener(navigator, std::move(book));
    co_await opening;
    co_return;
  }
  auto pushing = pushPlaceholder(navigator, book.title, QStringLiteral("Кітап оқу беті"));
  co_await pushing;
}

QCoro::Task<void> openAuthorProfile(AppNavigator& navigator, QString authorName) {
  const AuthorProfileOpener opener = AppContext::current().get<Openers>().author;
  if (opener) {
    auto opening = opener(navigator, std::move(authorName));
    co_await opening;
    co_return;
  }
  // The author's name becomes the placeholder's title.
  auto pushing = pushPlaceholder(navigator, authorName, QStringLiteral("Автор беті"));
  co_await pushing;
}

PlaceholderPage::PlaceholderPage(const QString& title, const QString& line, QWidget* parent)
    : QWidget(parent), title_(new ToteText(title, this)) {
  setObjectName(QStringLiteral("PlaceholderPage"));
  const AppTheme theme = AppTheme::light();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  auto* back = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Артқа")), this);
  back->setObjectName(QStringLiteral("PlaceholderBack"));
  back->setProperty("buttonKind", QStringLiteral("outlined"));
  column->addWidget(back, 0, Qt::AlignLeading);
  // The stretches of 1 here and 2 at the end share the spare height: of 300 spare pixels, 100 go
  // above the text and 200 below.
  column->addStretch(1);
  TextStyle titleStyle = theme.textTheme.headlineLarge;
  titleStyle.fontWeight = 700;
  title_->setTextStyle(titleStyle);
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  auto* lineView = new ToteText(line, this);
  lineView->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(lineView);
  column->addStretch(2);
  connect(back, &QPushButton::clicked, this, [this] { AppNavigator::pop(this); });
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::light().scaffoldBackground);
}

}  // namespace maralen
