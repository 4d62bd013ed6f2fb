/*
 * Runs the page that shows one book's download and hands over to the reader when the state asks
 * for it. The first show event starts the state, and its progressChanged signal makes redraw()
 * copy title, progress and texts into the waiting view. On readerWanted a coroutine opens the
 * reader, waits for it and then pops this page. Hiding or destroying the page disposes the state,
 * except when the reader is what hid it.
 */
#include "screens/bookshelf/book_downloading_animation_screen.h"

#include "controllers/settings_controller.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/routes.h"
#include "widgets/shelf/book_download_waiting_view.h"

#include <QHideEvent>
#include <QVBoxLayout>

namespace maralen {

BookDownloadingAnimationScreen::BookDownloadingAnimationScreen(std::shared_ptr<BookModel> book,
                                                               SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      state_(new BookDownloadState(std::move(book), this)),
      view_(new BookDownloadWaitingView(settings, this)) {
  setObjectName(QStringLiteral("BookDownloadingAnimationScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view_);
  connect(state_, &BookDownloadState::progressChanged, this, &BookDownloadingAnimationScreen::redraw);
  connect(state_, &BookDownloadState::readerWanted, this, [this](const std::shared_ptr<BookModel>& book) {
    spawn(readThenClose(book), QStringLiteral("book download page reader"));
  });
  // Fills the view once by hand, so it has a title and callbacks before the first progressChanged.
  redraw();
}

BookDownloadingAnimationScreen::~BookDownloadingAnimationScreen() {
  state_->dispose();
}

void BookDownloadingAnimationScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can come again, for example after a minimised window is restored. The flag lets
  // the first one alone start the download; later starts come from onRetry.
  if (started_) return;
  started_ = true;
  state_->start();
}

void BookDownloadingAnimationScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A page closed before its reader opened is gone: its state stops. Under
  // the reader it stays, to close with it; a minimised window is no close.
  if (!event->spontaneous() && !state_->navigated()) state_->dispose();
}

QCoro::Task<void> BookDownloadingAnimationScreen::readThenClose(std::shared_ptr<BookModel> book) {
  // The page can be deleted while the coroutine waits for the reader, so the guard is tested
  // before the pop.
  const QPointer<BookDownloadingAnimationScreen> self(this);
  auto reading = Routes::current().openReader(this, std::move(book));
  co_await reading;
  // The reader took this page's place: closing it closes this page.
  if (self) AppNavigator::pop(self);
}

void BookDownloadingAnimationScreen::redraw() {
  const BookDownloadState& s = *state_;
  BookDownloadWaitingView::Values values;
  values.title = s.book().title;
  values.status = s.statusText();
  values.progress = s.progress();
  values.indeterminate = s.indeterminate();
  values.speedText = s.speedText();
  values.sizeText = s.sizeText();
  values.errorText = s.errorText();
  // The callbacks hold a guarded pointer instead of a bare this, so a call that comes after the
  // page is gone does nothing.
  const QPointer<BookDownloadingAnimationScreen> self(this);
  values.onBack = [self] {
    if (self) AppNavigator::pop(self);
  };
  values.onRetry = [self] {
    if (self) self->state_->start();
  };
  view_->setValues(std::move(values));
}

}  // namespace maralen
