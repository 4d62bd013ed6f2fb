/*
 * Shows the model's books as cards drawn by one shared delegate. The base list view reports a tap
 * as a row and a region, which become a signal carrying the tapped book. Rows that come into view
 * go straight to the model to prepare.
 */
#include "widgets/shelf/bookshelf_list_view.h"

#include "controllers/settings_controller.h"
#include "models/author_catalog_fallback.h"
#include "theme/shelf_tokens.h"
#include "widgets/author_circles_section.h"

#include <QTimer>

namespace maralen {

BookshelfListView::BookshelfListView(BookshelfListModel* model, SettingsController* settings, QWidget* parent)
    : ModelListView(parent),
      model_(model),
      settings_(settings),
      delegate_(std::make_unique<BookCardDelegate>(model, settings)) {
  setObjectName(QStringLiteral("BookshelfList"));
  Spacing spacing;
  spacing.side = kMargin;
  spacing.between = kCardSpacing;
  spacing.top = kMargin / 2;
  spacing.belowHeader = kCardSpacing;
  spacing.bottom = kMargin;
  setSpacing(spacing);
  setIndicatorColor(ShelfTokens::green());
  setDelegate(delegate_.get());
  setModel(model);
  connect(this, &ModelListView::rowTapped, this, &BookshelfListView::onTapped);
  connect(this, &ModelListView::rowsShown, model, &BookshelfListModel::prepareRows);
  // Settings may be null, and then script changes aren't followed. The texts are forgotten before
  // the repaint is queued, so the next paint has to build them anew.
  if (settings_)
    connect(settings_, &SettingsController::scriptChanged, this, [this] {
      delegate_->forgetTexts();
      viewport()->update();
    });
}

BookshelfListView::~BookshelfListView() {
  // The delegate goes before the base class lets go of its pictures.
  setDelegate(nullptr);
}

// Each zero timer warms one face and queues the next, so other events run in between. The lambda
// is copied into every timer because `next` is gone once this returns; with `this` as context, the
// chain stops when the view is destroyed.
void BookshelfListView::warmUp() {
  const auto next = [this](const auto& self, int face) -> void {
    if (face >= BookCardDelegate::faceCount()) return;
    QTimer::singleShot(0, this, [this, self, face] {
      delegate_->warmFace(face, viewport());
      self(self, face + 1);
    });
  };
  next(next, 0);
}

void BookshelfListView::setAuthorRow(AuthorCirclesSection* row) {
  setHeader(row);
}

// `index` is written only on a hit; with None the caller's value stays as it was.
BookshelfListView::Hit BookshelfListView::hitAt(const QPoint& viewportPoint, int* index) const {
  int region = 0;
  const int row = rowAt(viewportPoint, &region);
  if (row < 0) return Hit::None;
  if (index) *index = row;
  switch (region) {
    case BookCardDelegate::Download: return Hit::Download;
    case BookCardDelegate::Delete: return Hit::Delete;
    case BookCardDelegate::Author: return Hit::Author;
    default: return Hit::Card;
  }
}

void BookshelfListView::onTapped(int row, int region) {
  // A copy, so receivers can change the model while the signal is still being delivered.
  const BookModel book = model_->bookAt(row);
  switch (region) {
    case BookCardDelegate::Download: emit downloadRequested(book); break;
    case BookCardDelegate::Delete: emit deleteRequested(book); break;
    case BookCardDelegate::Author:
      if (const std::optional<QString> name = AuthorCatalogFallback::extractPrimaryAuthor(*book.author))
        emit authorRequested(*name);
      break;
    // Tapping the card of a book that isn't downloaded does nothing.
    default:
      if (book.isDownloaded) emit openRequested(book);
      break;
  }
}

}  // namespace maralen
