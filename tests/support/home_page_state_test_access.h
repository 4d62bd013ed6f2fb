/*
 * Puts a HomePageState into a chosen condition by writing its fields directly, with no loader or
 * network check run. The setters share one pattern: assign inside state.update, then mark the
 * groups that the assigned fields belong to. The lambdas capture the arguments by reference, so
 * they must run before the setter returns.
 */
#pragma once

#include "controllers/home/home_page_state.h"

#include <optional>

namespace maralen {

// Test-only: the refresh and region facts the slow-network card and its
// report read, set as a refresh cycle and the region check would leave them.
class HomePageStateTestAccess {
 public:
  // The defaults describe an online home with no refresh attempted, no errors and the slow-network
  // hint allowed, so a test names just the facts that differ.
  struct Facts {
    bool refreshAttempted = false;
    bool lastRefreshOnline = true;
    std::optional<QString> lastRefreshError;
    std::optional<QString> displayErrorMessage;
    bool chinaDefaultOffline = false;
    std::optional<QString> countryCode;
    bool showSlowNetworkHint = true;
  };
  // Overwrites all seven facts, not only those the test named: a second call with a default Facts
  // clears an earlier lastRefreshError.
  static void setFacts(HomePageState& state, const Facts& facts) {
    state.update([&] {
      state.refreshAttempted_ = facts.refreshAttempted;
      state.lastRefreshOnline_ = facts.lastRefreshOnline;
      state.lastRefreshError_ = facts.lastRefreshError;
      state.displayErrorMessage_ = facts.displayErrorMessage;
      state.isChinaDefaultOffline_ = facts.chinaDefaultOffline;
      state.detectedCountryCode_ = facts.countryCode;
      state.showSlowNetworkHint_ = facts.showSlowNetworkHint;
      state.mark(HomePageState::kRefresh | HomePageState::kOffline | HomePageState::kSlowHint);
    });
  }
  static void setReporting(HomePageState& state, bool reporting) {
    state.update([&] {
      state.reportingIssue_ = reporting;
      state.mark(HomePageState::kOffline);
    });
  }
  static void setOfflineRunning(HomePageState& state, bool running) {
    state.update([&] {
      state.offlinePreparationRunning_ = running;
      state.mark(HomePageState::kOffline);
    });
  }
  // The home's lists as its loaders would leave them.
  static void setLists(HomePageState& state, QList<BookModel> books, QList<BookCategory> categories,
                       QList<ArticleModel> articles, QList<ArticleModel> stories) {
    // Replaces the four lists together, so an empty argument empties that list rather than leaving
    // it alone.
    state.update([&] {
      state.books_ = std::move(books);
      state.categories_ = std::move(categories);
      state.articles_ = std::move(articles);
      state.storyArticles_ = std::move(stories);
      state.mark(HomePageState::kBooks | HomePageState::kCategories | HomePageState::kArticles |
                 HomePageState::kStoryArticles);
    });
  }
  // Also raises updateNoticeShown_, and offers no way to lower it again.
  static void setUpdate(HomePageState& state, const UpdateInfo& info) {
    state.update([&] {
      state.updateInfo_ = info;
      state.updateNoticeShown_ = true;
      state.mark(HomePageState::kUpdate);
    });
  }
};

}  // namespace maralen
