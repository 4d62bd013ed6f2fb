#pragma once

// The state behind BookRepository, shared by its source files. Work that
// outlives a call holds the state, never the repository.

#include "models/book_model.h"
#include "platform/http_client.h"
#include "services/book_remote_api.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace maralen {

struct BookRepository::Core {
  QPointer<BookRepository> owner;
  std::unique_ptr<BookRemoteApi> remote;
  // Only for the local state of listed books.
  std::unique_ptr<BookService> books;
  bool isRefreshing = false;
  ShelfCategories shelfCategories = &HomeDiscoverySelection::categoriesFor;

  // Covers: the client they are fetched with, the one running task per
  // book, the back-fill queue in its order, the ids with a built-in cover
  // and the pending books-changed event after saves.
  std::shared_ptr<HttpClient> coverClient;
  QHash<QString, Completion<bool>> coverTasks;
  QStringList backfillOrder;
  QHash<QString, BookModel> backfill;
  bool isDraining = false;
  std::optional<QSet<QString>> bundledCoverIds;
  std::optional<Completion<QSet<QString>>> bundledCoverIdsLoading;
  SingleShotTimer booksChangedTimer;
};

}  // namespace maralen
