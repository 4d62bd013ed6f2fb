#pragma once

#include "controllers/bookshelf/book_download_state.h"
#include "models/book_model.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

class BookDownloadWaitingView;
class SettingsController;

// The full-screen page that downloads one book's document and then opens
// the reader over itself; closing the reader closes this page too, so the
// opener gets control back only when the reader, or this page after a
// failure, is closed. Its logic lives in BookDownloadState; a page closed
// early disposes it, so no reader opens.
class BookDownloadingAnimationScreen final : public QWidget {
  Q_OBJECT
 public:
  // `book` is shared with the opener, so its list sees the book marked
  // downloaded; the reader gets the same record through the routes.
  explicit BookDownloadingAnimationScreen(std::shared_ptr<BookModel> book, SettingsController* settings = nullptr,
                                          QWidget* parent = nullptr);
  ~BookDownloadingAnimationScreen() override;

  BookDownloadState* state() const { return state_; }
  void setSupportPath(BookDownloadState::SupportPath source) { state_->setSupportPath(std::move(source)); }
  BookDownloadWaitingView* waitingView() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QCoro::Task<void> readThenClose(std::shared_ptr<BookModel> book);
  void redraw();

  QPointer<SettingsController> settings_;
  BookDownloadState* state_;
  bool started_ = false;
  BookDownloadWaitingView* view_;
};

}  // namespace maralen
