#pragma once

#include "controllers/screen_state.h"
#include "models/author_profile_model.h"
#include "models/book_model.h"
#include "platform/lifecycle_source.h"
#include "utils/clock.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace maralen {

class AuthorService;

// The rotating author row's state: the answer on show, a swap to the next
// seed every 30 s while the row can be seen on a foreground window (or at
// once on the swap button), and the request counter that drops every
// answer but the newest. The row's view tells it whether it is shown and
// answers the visibility test; it opens no page itself.
class AuthorCirclesState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kRotationMs = 30'000;
  static constexpr int kMaxTiles = 18;
  static constexpr qint64 kSeedModulus = 900'000;

  // `service` null: the process's. `startLoading` false leaves the first
  // load to the caller (benchmarks, pictures).
  AuthorCirclesState(std::optional<QString> categoryScope, QList<BookModel> localBooks,
                     AuthorService* service = nullptr, bool startLoading = true, QObject* parent = nullptr);
  ~AuthorCirclesState() override;

  const std::optional<QString>& categoryScope() const { return scope_; }
  const QList<BookModel>& localBooks() const { return books_; }
  const std::optional<AuthorCirclesResponse>& answer() const { return answer_; }
  bool isLoading() const { return loading_; }
  bool isRotating() const { return rotating_; }
  int seed() const { return seed_; }
  int requestCounter() const { return requests_; }
  bool isForeground() const { return foreground_; }
  bool isShown() const { return shown_; }
  bool rotationScheduled() const { return timer_.isActive(); }

  // What the row shows: at most the first 18 authors.
  QList<AuthorCircleItem> tiles() const;
  QString displayTitle() const;
  QString poolLine() const;
  // Nothing to show and nothing loading: the row takes no room.
  bool isEmpty() const { return tiles().isEmpty() && !loading_; }

  // A full load, or (`nextRotation`) a swap to the next seed that keeps the
  // shown set until its answer; a swap is ignored while any load runs.
  void loadCircles(bool nextRotation = false);
  void scheduleRotation();
  // An answer set by hand (benchmarks, pictures), as if it had arrived:
  // any request still out is dropped.
  void setAnswer(AuthorCirclesResponse answer);
  // The host's new settings: a new scope, or the first books after none,
  // loads afresh; anything else changes nothing.
  void setConfiguration(std::optional<QString> categoryScope, QList<BookModel> localBooks);
  // The view's visibility test, asked when the timer fires.
  void setVisibilityTest(std::function<bool()> isVisible) { isVisible_ = std::move(isVisible); }
  // The view was shown or hidden (another page, a hidden tab).
  void setShown(bool shown);
  void onLifecycle(AppLifecycleState state);
  // A tap on a tile: the timer stops until the page closes.
  void openAuthorProfile(const AuthorCircleItem& item);
  void authorPageClosed();

 signals:
  void changed();
  void authorOpenRequested(const maralen::AuthorCircleItem& item);

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> fetch(int request);
  void fired();

  AuthorService* service_;
  std::optional<QString> scope_;
  QList<BookModel> books_;
  std::optional<AuthorCirclesResponse> answer_;
  bool loading_ = true;
  bool rotating_ = false;
  int seed_ = 1;
  int requests_ = 0;
  bool foreground_ = true;
  bool shown_ = false;
  std::function<bool()> isVisible_;
  SingleShotTimer timer_;
};

}  // namespace maralen
