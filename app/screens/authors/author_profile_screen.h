#pragma once

#include "controllers/authors/author_profile_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace maralen {

class AuthorBooksGrid;
class AuthorCirclesSection;
class AuthorGlyphButton;
class AuthorService;
class PullToRefreshArea;
class SettingsController;
class ToteText;

// One author's page: the hero with the portrait, the life line, the
// encyclopedia link, the short biography and the four counters; the tabs;
// the works, the biography, the writings by kind and the media; and the
// related authors' row. Books open in the reader, writings in the article
// reader, links in the browser, media in their watch screen.
class AuthorProfileScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit AuthorProfileScreen(AuthorProfileInputs inputs, SettingsController* settings = nullptr,
                               AuthorService* service = nullptr, bool startLoading = true, QWidget* parent = nullptr);
  ~AuthorProfileScreen() override;

  AuthorProfileState* state() const { return state_; }
  ToteText* titleView() const { return title_; }
  AuthorGlyphButton* refreshButton() const { return refresh_; }
  // The body now shown: the spinner, the error view or the page.
  QWidget* currentBody() const;
  QWidget* loadingView() const { return loadingView_; }
  QWidget* errorView() const { return errorView_; }
  QPushButton* retryButton() const { return retry_; }
  QScrollArea* pageScroll() const { return scroll_; }
  QList<QPushButton*> tabButtons() const { return tabs_; }
  // The material section of a kind ("author-material-<kind>"), none when
  // the tab does not show it. Sections left for after the first frame are
  // built first.
  QWidget* materialSection(AuthorMaterialKind kind);
  AuthorCirclesSection* relatedAuthors() const { return related_; }
  // Builds the page now instead of at the next turn of the event loop.
  void rebuildNow();
  bool rebuildPending() const { return rebuildPending_; }
  // The sections under the works still to be built after the page's first
  // frame; finishBuilding() builds them now.
  int sectionsLeftToBuild() const { return int(laterParts_.size()); }
  void finishBuilding();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRebuild();
  void buildNextLaterPart();
  void addPart(QWidget* part);
  bool worksFillTheView() const;
  void showState();
  QWidget* buildPage(bool atTop);
  QWidget* buildHero();
  QWidget* buildTabs();
  QWidget* buildWorks();
  QWidget* buildBiography();
  QWidget* buildMaterialSection(AuthorMaterialKind kind);
  AuthorBooksGrid* buildBooksGrid(const QList<AuthorBookItem>& items);
  QWidget* sectionTitle(const QString& title, const QString& subtitle);
  QWidget* notePanel(const QString& text, const QString& objectName);
  void openBook(std::shared_ptr<BookModel> book);
  void openArticle(const ArticleModel& article);
  void openMedia(const UploadedMediaItem& item, const std::optional<QString>& countryCode, const QString& label);
  bool toteOn() const;

  AuthorProfileState* state_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  AuthorGlyphButton* refresh_;
  QStackedWidget* body_;
  QWidget* loadingView_;
  QWidget* errorView_;
  ToteText* errorText_;
  QPushButton* retry_;
  PullToRefreshArea* pull_;
  QScrollArea* scroll_;
  QWidget* page_ = nullptr;
  QList<QPushButton*> tabs_;
  AuthorCirclesSection* related_ = nullptr;
  bool rebuildPending_ = false;
  QVBoxLayout* column_ = nullptr;
  std::deque<std::function<QWidget*()>> laterParts_;
};

}  // namespace maralen
