#pragma once

#include "models/media_book_summary.h"
#include "models/user_model.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace maralen {

// What the media tab's songs screen is made with.
struct MediaTabArgs {
  std::optional<UserModel> user;
  std::optional<QString> countryCode;
  // The two flags of the songs screen; the root gives false and true.
  bool firstFlag = false;
  bool secondFlag = true;
  // Receives the book summaries that the screen's media hub loaded.
  std::function<void(const QList<MediaBookSummary>&)> onBookSummaries;
};

// The AI tab's hub and how the root tells it whether it is the live tab.
struct AiHubTab {
  QWidget* view = nullptr;
  std::function<void(bool active)> setActive;
};

// How the root screen makes the tabs it builds on their first visit. Each
// maker gets the parent the tab lives in; the defaults are the application's
// own pages.
struct HomeTabFactories {
  std::function<QWidget*(const MediaTabArgs& args, QWidget* parent)> media;
  // `key` is the hub's identity: a new key asks for a fresh hub.
  std::function<AiHubTab(const QString& key, bool active, int bottomInset, QWidget* parent)> ai;
  std::function<QWidget*(QWidget* parent)> profile;

  static HomeTabFactories defaults();
};

}  // namespace maralen
