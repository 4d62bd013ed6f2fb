#pragma once

#include "controllers/home/home_background_queue.h"
#include "models/article_model.h"
#include "models/book_category.h"
#include "models/book_continue_reading_entry.h"
#include "models/book_model.h"
#include "models/media_book_summary.h"
#include "utils/async.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace maralen {

// A list the discovery feed is handed: one immutable snapshot, shared. The
// root screen makes a new one when the contents change and hands the same
// one while they do not, so "another list" is a pointer comparison.
template <typename T>
using FeedList = std::shared_ptr<const QList<T>>;

template <typename T>
FeedList<T> feedList(QList<T> items = {}) {
  return std::make_shared<const QList<T>>(std::move(items));
}

// Everything the home tab's discovery feed is built with. The lists are
// never null (an empty snapshot instead).
struct HomeDiscoveryInputs {
  FeedList<BookModel> books = feedList<BookModel>();
  FeedList<BookContinueReadingEntry> continueReading = feedList<BookContinueReadingEntry>();
  FeedList<MediaBookSummary> mediaSummaries = feedList<MediaBookSummary>();
  bool mediaLoading = false;
  std::function<void(const MediaBookSummary&)> onOpenMediaSummary;
  std::function<void()> onOpenAllMediaSummaries;
  FeedList<BookCategory> categories = feedList<BookCategory>();
  FeedList<ArticleModel> articles = feedList<ArticleModel>();
  FeedList<ArticleModel> stories = feedList<ArticleModel>();
  FeedList<QString> recommendedBookIds = feedList<QString>();
  FeedList<QString> recommendedArticleIds = feedList<QString>();
  FeedList<QString> recommendedMediaIds = feedList<QString>();
  // Books being downloaded, by id, 0 to 1.
  std::shared_ptr<const QHash<QString, double>> downloadProgress = std::make_shared<const QHash<QString, double>>();
  bool loading = false;
  // The home's refresh cycle; completes when the cycle ends.
  std::function<QCoro::Task<void>()> onRefresh;
  std::function<void()> onOpenSearch;
  std::function<void()> onOpenCatalog;
  std::function<void()> onOpenMyBooks;
  std::function<void(const QString& title, const QList<BookCategory>& categories)> onOpenShelf;
  std::function<void(const BookModel&)> onOpenBook;
  std::function<void(const ArticleModel&)> onOpenArticle;
  std::function<void()> onOpenAllArticles;
  std::function<void()> onOpenAllStories;
  // None: the header has no menu.
  std::function<void()> onSaveScreenshot;
  // Makes the slow-network card shown under the tab strip; none: no card.
  std::function<QWidget*(QWidget* parent)> slowNetworkHint;
  int rotationTick = 0;
  QString ownerKey = QStringLiteral("guest");
  // Puts work on the home's background queue (at priority 1).
  std::function<Completion<void>(const QString& name, HomeBackgroundQueue::Work work)> scheduleTask;
};

}  // namespace maralen
