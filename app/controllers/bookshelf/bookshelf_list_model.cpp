/*
 * Keeps its own copy of the state's visible books and joins to each row what the state knows of
 * its download and what coroutines fetch about content and page counts. reload() replaces or
 * patches the whole list, while the two change handlers work on a single book. prepareRows()
 * remembers the range in sight, so later changes ask again just for those rows. rows_ maps ids to
 * row numbers and has to be rebuilt whenever books_ changes its order. generation_ ties each
 * content question to the list it was asked for.
 */
#include "controllers/bookshelf/bookshelf_list_model.h"

#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "services/book_page_count_store.h"
#include "services/book_service.h"
#include "utils/app_error.h"

#include <QDebug>

#include <algorithm>

namespace maralen {

BookshelfListModel::BookshelfListModel(BookshelfScreenState* state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {
  connect(state, &BookshelfScreenState::booksChanged, this, &BookshelfListModel::reload);
  connect(state, &BookshelfScreenState::categoriesChanged, this, &BookshelfListModel::reload);
  connect(state, &BookshelfScreenState::bookChanged, this, &BookshelfListModel::onBookChanged);
  connect(state, &BookshelfScreenState::downloadChanged, this, &BookshelfListModel::onDownloadChanged);
  reload();
}

int BookshelfListModel::rowCount(const QModelIndex& parent) const {
  // A list row has no children, so a valid parent yields 0.
  return parent.isValid() ? 0 : int(books_.size());
}

QHash<int, QByteArray> BookshelfListModel::roleNames() const {
  return {{IdRole, "id"},
          {TitleRole, "title"},
          {AuthorRole, "author"},
          {DescriptionRole, "description"},
          {ReadingProgressRole, "readingProgress"},
          {DownloadedRole, "downloaded"},
          {DownloadingRole, "downloading"},
          {DownloadProgressRole, "downloadProgress"},
          {DownloadStatusRole, "downloadStatus"},
          {NoContentRole, "noContent"},
          {TotalPagesRole, "totalPages"},
          {StatusRole, "status"}};
}

QVariant BookshelfListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= books_.size()) return {};
  const int row = index.row();
  const BookModel& book = books_.at(row);
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return book.title;
    case IdRole: return book.id;
    case AuthorRole: return book.author.value_or(QString());
    case DescriptionRole: return book.description.value_or(QString());
    case ReadingProgressRole: return book.readingProgress;
    case DownloadedRole: return book.isDownloaded;
    case DownloadingRole: return state_ && state_->isDownloading(book.id);
    case DownloadProgressRole: return downloadProgressOf(row);
    case DownloadStatusRole: return downloadStatusOf(row);
    case NoContentRole: return noContentOf(row);
    case TotalPagesRole: return totalPagesOf(row);
    case StatusRole: return int(statusOf(row));
    default: return {};
  }
}

// The order of the tests matters: a downloaded book shows its reading progress even while the
// state still reports a download for it, and a running download hides an earlier no-content
// answer.
BookshelfListModel::Status BookshelfListModel::statusOf(int row) const {
  const BookModel& book = books_.at(row);
  if (book.isDownloaded) return Status::ReadingProgress;
  if (state_ && state_->isDownloading(book.id)) return Status::Downloading;
  if (noContentOf(row)) return Status::NoContent;
  return Status::Download;
}

double BookshelfListModel::downloadProgressOf(int row) const {
  if (!state_) return 0;
  return qBound(0.0, state_->downloadProgress().value(books_.at(row).id), 1.0);
}

QString BookshelfListModel::downloadStatusOf(int row) const {
  return state_ ? state_->downloadStatus().value(books_.at(row).id) : QString();
}

bool BookshelfListModel::noContentOf(int row) const {
  return noContent_.value(books_.at(row).id, false);
}

qint64 BookshelfListModel::totalPagesOf(int row) const {
  return totalPages_.value(books_.at(row).id, 1);
}

bool BookshelfListModel::pagesKnownOf(int row) const {
  return totalPages_.contains(books_.at(row).id);
}

void BookshelfListModel::reload() {
  if (!state_) return;
  QList<BookModel> books = state_->visibleBooks();
  // The rows count as the same when the ids match in the same order. Then changed books are
  // patched in place, and the view is spared a full reset.
  const bool sameRows =
      books.size() == books_.size() && std::equal(books.begin(), books.end(), books_.begin(),
                                                  [](const BookModel& a, const BookModel& b) { return a.id == b.id; });
  // Page counts are read again after each reload; the counts already known stay on the cards until
  // the new answers come.
  pagesAsked_.clear();
  if (sameRows) {
    for (int row = 0; row < books.size(); ++row) {
      if (books.at(row) == books_.at(row)) continue;
      books_[row] = books.at(row);
      emit dataChanged(index(row), index(row));
    }
  } else {
    beginResetModel();
    books_ = std::move(books);
    rows_.clear();
    for (int row = 0; row < books_.size(); ++row) rows_.insert(books_.at(row).id, row);
    // Another list may have learnt that some books have no content.
    noContent_.clear();
    // Content questions still under way carry the old number, so their answers are dropped when
    // they arrive.
    ++generation_;
    endResetModel();
  }
  // Asked after the reset has ended, so that row updates caused by the answers refer to the new
  // rows.
  prepareRows(inSight_.first, inSight_.second);
}

void BookshelfListModel::forgetContentAnswers() {
  noContent_.clear();
  ++generation_;
  prepareRows(inSight_.first, inSight_.second);
}

void BookshelfListModel::prepareRows(int first, int last) {
  // The range is stored as given and clamped only for the loop. With 20 books, -2 to 25 prepares
  // rows 0 to 19, and a list that grows later is covered by the same stored range. The initial
  // range of 0 to -1 prepares nothing.
  inSight_ = {first, last};
  const int from = std::max(0, first);
  const int to = std::min(int(books_.size()) - 1, last);
  for (int row = from; row <= to; ++row) prepareRow(row);
}

void BookshelfListModel::prepareRow(int row) {
  const BookModel& book = books_.at(row);
  if (book.isDownloaded)
    loadPages(book.id);
  else
    askContent(book.id);
}

void BookshelfListModel::onDownloadChanged(const QString& bookId) {
  // A download that ended may have learnt that the book has no content.
  if (state_ && !state_->isDownloading(bookId) && noContent_.remove(bookId) > 0) {
    const int row = rowOf(bookId);
    if (row >= inSight_.first && row <= inSight_.second) askContent(bookId);
  }
  const bool downloading = state_ && state_->isDownloading(bookId);
  const bool wasDownloading = downloading_.contains(bookId);
  if (downloading)
    downloading_.insert(bookId);
  else
    downloading_.remove(bookId);
  // The first step and the end of a download change the card's status and refresh the whole row.
  // The steps between, with the book already in downloading_, refresh two roles only.
  if (downloading && wasDownloading) {
    const int row = rowOf(bookId);
    if (row >= 0) emit dataChanged(index(row), index(row), {DownloadProgressRole, DownloadStatusRole});
    return;
  }
  rowChanged(bookId);
}

void BookshelfListModel::onBookChanged(const QString& bookId) {
  const int row = rowOf(bookId);
  if (row < 0 || !state_) return;
  for (const BookModel& book : state_->shelfBooks()) {
    if (book.id != bookId) continue;
    books_[row] = book;
    break;
  }
  // Without this, loadPages() would take the page count as already asked for and skip the new
  // read.
  pagesAsked_.remove(bookId);
  if (row >= inSight_.first && row <= inSight_.second) prepareRow(row);
  rowChanged(bookId);
}

void BookshelfListModel::rowChanged(const QString& bookId) {
  const int row = rowOf(bookId);
  if (row >= 0) emit dataChanged(index(row), index(row));
}

void BookshelfListModel::askContent(const QString& bookId) {
  if (!state_ || noContent_.contains(bookId)) return;
  // The entry also marks the question as asked, so it is stored before the service is called and
  // scrolling back does not ask twice.
  noContent_.insert(bookId, false);  // has content until the service answers
  // The coroutine lambda takes its values as parameters because those are copied into its frame,
  // while captures would vanish with the temporary closure.
  state_->run(
      [](QPointer<BookshelfListModel> self, QPointer<BookshelfScreenState> state, QString id,
         int generation) -> QCoro::Task<void> {
        if (!state) co_return;
        auto asking = state->bookService().isBookNoContent(id);
        const bool none = co_await asking;
        // By now the model may be gone, the answers may have been forgotten, or a finished
        // download may have removed this entry. Only a "no content" answer needs storing, since
        // false is already there.
        if (!self || !none || generation != self->generation_ || !self->noContent_.contains(id)) co_return;
        self->noContent_.insert(id, true);
        self->rowChanged(id);
      }(this, state_, bookId, generation_),
      QStringLiteral("book content answer"));
}

void BookshelfListModel::loadPages(const QString& bookId) {
  if (!state_ || pagesAsked_.contains(bookId)) return;
  pagesAsked_.insert(bookId);
  state_->run(
      [](QPointer<BookshelfListModel> self, QString id) -> QCoro::Task<void> {
        std::optional<qint64> pages;
        try {
          auto loading = BookPageCountStore::load(id);
          pages = co_await loading;
        } catch (...) {
          qDebug() << "[Bookshelf] page count not read:" << describeException(std::current_exception());
        }
        if (!self) co_return;
        // No stored count and a failed read are treated alike: an older count is dropped, and the
        // row is refreshed only if there was one.
        if (!pages) {
          if (self->totalPages_.remove(id) > 0) self->rowChanged(id);
          co_return;
        }
        // An unchanged count causes no repaint.
        if (self->totalPages_.contains(id) && self->totalPages_.value(id) == *pages) co_return;
        self->totalPages_.insert(id, *pages);
        self->rowChanged(id);
      }(this, bookId),
      QStringLiteral("book page count"));
}

}  // namespace maralen
