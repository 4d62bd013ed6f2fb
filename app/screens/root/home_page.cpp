/*
 * Builds the home's root screen: a stack of tabs under a floating bar, the home feed in one of
 * them, and the update and script layers above. State objects hold the data and the current tab;
 * their signals lead to the methods that bring the widgets in line. Feed data goes one way, from
 * the state through pushInputs into the discovery view, and taps come back as callbacks that open
 * routes. Tabs other than home stay empty boxes until they are first chosen. Callbacks that may
 * outlive the page hold a QPointer to it.
 */
#include "screens/root/home_page.h"

#include "widgets/media/media_catalog_navigation.h"

#include "screens/root/forced_update_blocker.h"
#include "screens/root/home_tab_transition.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/home/home_page_state.h"
#include "controllers/home/home_root_tabs_state.h"
#include "controllers/settings_controller.h"
#include "platform/reduced_motion.h"
#include "services/book_service.h"
#include "services/navigation_sound_service.h"
#include "services/recommendation_service.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/list_tokens.h"
#include "utils/async.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home/home_slow_network_card.h"
#include "widgets/home/update_notification.h"
#include "widgets/home_discovery_view.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace maralen {
namespace {

// A scroll counts as ended when the list has been still this long.
constexpr qint64 kScrollEndMs = 150;
// Where the overlays sit.
constexpr int kCardSide = 16;
// Taken twice from the page's height to cap the update card, so a page 600 high allows a card of
// at most 552.
constexpr int kCardBottom = 24;
constexpr int kToggleTop = 8;
constexpr int kToggleRight = 12;
// Measured upwards from the top of the bar, not from the page's lower edge.
constexpr int kEditorGap = 12;

// The editor button's mark: a note with lines and a pencil across it.
QIcon editNoteIcon(const QColor& color) {
  // The mark is 20 logical units wide, kept in 40 by 40 pixels at a device ratio of 2 so that it
  // stays sharp on dense screens.
  const int size = 20;
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  // A new QPixmap has undefined contents, so it is cleared before strokes that leave most of it
  // bare.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The strokes below are given in a 24-unit square. The pencil's corner at (22, 13.5), for one,
  // lands at about (18.3, 11.25) logical units.
  p.scale(size / 24.0, size / 24.0);
  p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(3, 7), QPointF(13, 7));
  p.drawLine(QPointF(3, 11), QPointF(13, 11));
  p.drawLine(QPointF(3, 15), QPointF(9, 15));
  QPainterPath pencil;
  pencil.moveTo(13, 20);
  pencil.lineTo(13, 17.5);
  pencil.lineTo(19.5, 11);
  pencil.lineTo(22, 13.5);
  pencil.lineTo(15.5, 20);
  pencil.closeSubpath();
  p.drawPath(pencil);
  return QIcon(pixmap);
}

// The page's ground under the tabs. A view of its own, so that the frosted
// bar, which blurs the views beneath it, sees the ground of the mode shown.
class PageGround final : public QWidget {
 public:
  // The ground lies in the page frame behind the tabs and takes no clicks, so the mouse passes
  // through it.
  PageGround(SettingsController* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("HomePageGround"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Once the settings are destroyed the QPointer reads null, and the paint falls back to the
    // ground of the mode that is not dark.
    painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.ground);
  }

 private:
  QPointer<SettingsController> settings_;
};

}  // namespace

const QString HomePage::kDemoBookId = QStringLiteral("demo-abai");

// Names the script that is not in use: with tote on, the tip offers the ordinary script.
QString HomePage::floatingToggleTooltip(bool toteOn) {
  return toteOn ? QStringLiteral("Қалыпты жазу") : QStringLiteral("Төте жазу");
}

HomePage::HomePage(SettingsController* settings, QWidget* parent) : HomePage(settings, HomePageParts{}, parent) {}

// The order of the steps matters. The state gets its hooks first, the feed is built while the
// stack is filled, and the closing follow calls need each layer to exist, because they end in
// placeLayers.
HomePage::HomePage(SettingsController* settings, HomePageParts parts, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      parts_(std::move(parts)),
      tabs_(new HomeRootTabsState(this)),
      homeState_(new HomePageState(this)) {
  setObjectName(QStringLiteral("HomePage"));
  // Lets the state wait for the end of a frame without knowing the widget. The pointer is read at
  // each call, so a closed page is handed on as null.
  homeState_->setFrameWaiter([self = QPointer<HomePage>(this)] { return FrameClock::endOfFrame(self.data()); });
  homeState_->setRecommendations(parts_.recommendations);
  homeState_->setScreenOpener(
      [self = QPointer<QWidget>(this)](HomeScreenRequest request) { return openRequested(self, std::move(request)); });
  // The state asks its questions through this dialog. A page that has gone counts as a "no", so
  // the waiting work still gets an answer.
  homeState_->setQuestionAsker(
      [self = QPointer<HomePage>(this)](HomePageState::Question question) -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await ConfirmDialog::ask(self, {.title = question.title,
                                                     .text = question.text,
                                                     .yesLabel = question.yesLabel,
                                                     .noLabel = question.noLabel,
                                                     .settings = self->settings_});
      });
  connect(homeState_, &ScreenState::noticePosted, this,
          [this](const ScreenNotice& notice) { showNotice(this, notice); });

  // The page frame: the tab stack runs under the floating bar.
  pageFrame_ = new QWidget(this);
  pageFrame_->setObjectName(QStringLiteral("HomePageFrame"));
  // Siblings made later lie above earlier ones, so the ground must be made before the stack and
  // the stack before the bar.
  ground_ = new PageGround(settings_, pageFrame_);
  stack_ = new QStackedWidget(pageFrame_);
  stack_->setObjectName(QStringLiteral("HomeTabStack"));
  // Widgets are appended in this order and later looked up by homeRootTabIndex, so kHomeRootTabs
  // must list the tabs in the order of their indexes.
  for (const HomeRootTab tab : kHomeRootTabs) {
    QWidget* view = nullptr;
    if (tab == HomeRootTab::home) {
      view = buildHomePage();
    } else {
      // An empty box holds the tab's index until buildTab puts the real view in its place.
      view = new QWidget;
      view->setObjectName(QStringLiteral("HomeTabPlaceholder"));
    }
    tabViews_[std::size_t(homeRootTabIndex(tab))] = view;
    // Only the home is real from the start, so buildTab returns at once for it.
    built_[std::size_t(homeRootTabIndex(tab))] = tab == HomeRootTab::home;
    stack_->addWidget(view);
  }
  stack_->setCurrentIndex(homeRootTabIndex(HomeRootTab::home));
  transition_ = new HomeTabTransition(pageFrame_);

  // The sound comes from a factory that may be absent; the bar then gets null.
  bar_ = new HomeRootNavigationBar(settings_, parts_.sound ? parts_.sound() : nullptr, parts_.haptics, pageFrame_);
  connect(bar_, &HomeRootNavigationBar::tabSelected, this, &HomePage::selectTab);

  editorButton_ = new QPushButton(pageFrame_);
  editorButton_->setObjectName(QStringLiteral("HomeEditorButton"));
  setButtonKind(editorButton_, ButtonKind::Filled);
  editorButton_->setCursor(Qt::PointingHandCursor);
  editorButton_->setIcon(editNoteIcon(AppTheme::forMode(false).components.filledText));
  editorButton_->setMinimumHeight(48);
  editorButton_->hide();
  connect(editorButton_, &QPushButton::clicked, this, [this] {
    emit editorRequested();
    spawn(openEditorScreen(), QStringLiteral("article editor"));
  });

  // Over the page frame, in this order: the input block and the veil of a
  // forced update, the update card (made when shown), the script switch.
  blocker_ = new ForcedUpdateBlocker(pageFrame_, this);
  // The card is looked up at the time of the call because followUpdate may replace or remove it.
  // With no card, focus stays where it is.
  blocker_->setFocusAbove([this] {
    if (updateCard_) updateCard_->updateButton()->setFocus(Qt::TabFocusReason);
  });
  veil_ = new ForcedUpdateVeil(this);
  scriptToggle_ = new DiscoveryScriptToggle(settings_, this);
  scriptToggle_->setObjectName(QStringLiteral("HomeScriptToggle"));

  // Choosing a tab changes only tabs_; the widgets follow through this signal, whichever caller
  // made the choice.
  connect(tabs_, &HomeRootTabsState::currentTabChanged, this, &HomePage::onTabChanged);
  connect(this, &HomePage::updateRequested, this, [this] { spawn(launchUpdate(), QStringLiteral("update launch")); });
  connect(homeState_, &HomePageState::updateChanged, this, &HomePage::followUpdate);
  connect(homeState_, &HomePageState::userChanged, this, &HomePage::followUser);
  // The media hub hands its summaries to the home's shelf.
  connect(this, &HomePage::mediaBookSummariesLoaded, homeState_, &HomePageState::updateMediaBookSummaries);
  // A return to the foreground moves the view tick as a switch does.
  connect(homeState_, &HomePageState::homeRevisionChanged, tabs_, &HomeRootTabsState::raiseViewTick);
  if (settings_) {
    connect(settings_, &SettingsController::scriptChanged, this, &HomePage::followScript);
    connect(settings_, &SettingsController::themeChanged, this, [this] {
      update();
      ground_->update();
      followOverlays();
    });
    connect(settings_, &SettingsController::navigationSoundChanged, this,
            [this](bool on) { bar_->setSoundEnabled(on); });
  }
  // The signals above tell of changes only, so the state as it stands now is applied by hand once.
  followScript();
  followUpdate();
  followUser();
}

HomePage::~HomePage() {
  // The switch's clock and the scroll's end first; then the state's own
  // order: its subscriptions, its queue (every waiter resumes), its watchers
  // and timers, then its owned services. The bar's sound goes with the bar.
  if (tabAnimation_) tabAnimation_->stop();
  // The pending end of scroll would call into homeState_, so it is dropped before that state is
  // disposed of.
  scrollEnd_.cancel();
  homeState_->dispose();
}

// Runs inside the constructor's tab loop, before the bar and the overlays exist, so nothing here
// may touch them.
QWidget* HomePage::buildHomePage() {
  bookSummaries_ = new BookSummaryShelfState(this);
  // The view starts with inputs that are still unfilled. It has to exist before pushInputs, which
  // fills them and hands them over.
  discovery_ = new HomeDiscoveryView(inputs_, settings_);
  discovery_->setObjectName(QStringLiteral("HomeDiscoveryView"));
  pushInputs();

  // What the feed is handed follows the home's data, once per turn of the
  // event loop.
  connect(homeState_, &HomePageState::changed, this, &HomePage::scheduleInputs);
  connect(bookSummaries_, &BookSummaryShelfState::summariesChanged, this, &HomePage::scheduleInputs);
  connect(tabs_, &HomeRootTabsState::viewTickChanged, this, &HomePage::scheduleInputs);

  // The feed tells the idle gate when it scrolls; a scroll ends when the
  // list has been still for a moment or the thumb is let go. Near its end,
  // more book covers are warmed.
  QScrollBar* bar = discovery_->scrollArea()->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &HomePage::noteScroll);
  // Passes the scroll range and the position, from which the state can tell how near the end the
  // reader is.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { homeState_->onHomeScroll(double(bar->maximum()), double(value)); });
  connect(bar, &QScrollBar::sliderPressed, this, [this] { homeState_->setScrolling(true); });
  connect(bar, &QScrollBar::sliderReleased, this, [this] {
    // The release ends the scroll at once, so the timed end that noteScroll left pending is no
    // longer wanted.
    scrollEnd_.cancel();
    homeState_->setScrolling(false);
  });
  return discovery_;
}

QWidget* HomePage::captureBoundary() const {
  return discovery_;
}

QScrollArea* HomePage::homeScroll() const {
  return discovery_->scrollArea();
}

namespace {

// A new snapshot only when the list is another one: the state's lists are
// shared values, so a list the state has not touched keeps its data.
template <typename T>
bool follow(FeedList<T>& slot, const QList<T>& now) {
  // Compares size and data address, not contents. The slot holds a share of the list, so a write
  // by the state detaches it to a new address and is noticed. An equal list built separately also
  // counts as new.
  if (slot->size() == now.size() && slot->constData() == now.constData()) return false;
  slot = feedList(now);
  return true;
}

}  // namespace

// Several changes in one turn make one push: if the books, the categories and the tick all change
// together, the first call sets the timer and the other two return.
void HomePage::scheduleInputs() {
  if (inputsPending_) return;
  inputsPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the push, so a change raised while pushing books another turn instead of
    // being lost.
    inputsPending_ = false;
    pushInputs();
  });
}

// Refreshes the one inputs_ object in place. Lists that have not changed keep their old snapshot,
// so the view can tell by identity which parts are new.
void HomePage::pushInputs() {
  const HomePageState& state = *homeState_;
  HomeDiscoveryInputs& in = inputs_;
  follow(in.books, state.books());
  follow(in.continueReading, state.continueBooks());
  // The home's own summaries once it has some, else the program's load.
  follow(in.mediaSummaries,
         state.mediaBookSummaries().isEmpty() ? bookSummaries_->summaries() : state.mediaBookSummaries());
  // Loading is reported only while neither source has a summary to show; once either has one, the
  // shelf is filled and the flag stays false.
  in.mediaLoading = state.loading().mediaSummariesLoading && bookSummaries_->summaries().isEmpty() &&
                    state.mediaBookSummaries().isEmpty();
  follow(in.categories, state.categories());
  follow(in.articles, state.articles());
  follow(in.stories, state.storyArticles());
  follow(in.recommendedBookIds, QList<QString>(state.recommendedBookIds()));
  follow(in.recommendedArticleIds, QList<QString>(state.recommendedArticleIds()));
  // The recommended courses lead the book summaries, then the media; made
  // afresh on each call, so kept while its contents stay the same.
  if (QStringList courseAndMedia = state.recommendedCourseAndMediaIds(); *in.recommendedMediaIds != courseAndMedia)
    in.recommendedMediaIds = feedList<QString>(std::move(courseAndMedia));
  const HomeLoadingFlags& flags = state.loading();
  // True while any of the books, the categories or the articles are still loading.
  in.loading = flags.booksLoading || flags.categoriesLoading ? true : flags.articlesLoading;
  in.rotationTick = tabs_->viewTick();
  // With no signed-in owner the key is "guest", so the feed has a key in either case.
  in.ownerKey = state.ownerKey().value_or(QStringLiteral("guest"));
  // The slow-network card only while the home has nothing to show.
  if (state.showSlowNetworkHint() && !state.hasAnyHomeData()) {
    // The function is set once and kept while the hint lasts, so repeated pushes do not hand the
    // view a new one each time.
    if (!in.slowNetworkHint) {
      in.slowNetworkHint = [self = QPointer<HomePage>(this)](QWidget* parent) -> QWidget* {
        return self ? new HomeSlowNetworkCard(self->homeState_, self->settings_, parent) : nullptr;
      };
    }
  } else {
    in.slowNetworkHint = nullptr;
  }
  pushScreenshotAction(in);
  // onRefresh stands for the whole group of callbacks below: they are set together on the first
  // push and never again. A new callback belongs inside this block and should read the page's data
  // when called, not when set.
  if (!in.onRefresh) {
    const QPointer<HomePage> self(this);
    in.onRefresh = [self]() -> QCoro::Task<void> {
      if (!self) co_return;
      // The task is kept in a local, so it lives in the coroutine's frame. Nothing reads self
      // after the wait, as captures belong to the closure and not to that frame.
      QCoro::Task<void> refreshing = self->refreshHome();
      co_await refreshing;
    };
    in.onOpenSearch = [self] {
      if (self) spawn(self->openUnifiedSearch(), QStringLiteral("unified search"));
    };
    in.onOpenCatalog = [self] {
      if (self) spawn(self->openCatalog(), QStringLiteral("catalogue"));
    };
    in.onOpenMyBooks = [self] {
      if (self) spawn(self->openMyBooks(), QStringLiteral("my books"));
    };
    in.onOpenShelf = [self](const QString& title, const QList<BookCategory>& categories) {
      if (self) spawn(self->openShelf(title, categories), QStringLiteral("shelf"));
    };
    in.onOpenBook = [self](const BookModel& book) {
      if (self) self->openDiscoveryBook(book);
    };
    in.onOpenArticle = [self](const ArticleModel& article) {
      if (self) self->openArticle(article);
    };
    in.onOpenAllArticles = [self] {
      if (self) spawn(self->openAllArticles(), QStringLiteral("all articles"));
    };
    in.onOpenAllStories = [self] {
      if (self) spawn(self->openAllStories(), QStringLiteral("all stories"));
    };
    in.onOpenMediaSummary = [self](const MediaBookSummary& summary) {
      if (self) self->homeState_->run(self->homeState_->openMediaBookSummary(summary), QStringLiteral("book summary"));
    };
    in.onOpenAllMediaSummaries = [self] {
      if (self) self->homeState_->run(self->homeState_->openAllMediaBookSummaries(), QStringLiteral("book summaries"));
    };
    in.scheduleTask = [self](const QString& name, HomeBackgroundQueue::Work work) -> Completion<void> {
      // A closed page gives back a completion that is already done, so whoever waits on the task
      // is not left hanging.
      if (!self) {
        Completion<void> done;
        done.complete();
        return done;
      }
      return self->homeState_->queueHomeTask(name, std::move(work), 1);
    };
  }
  if (discovery_) discovery_->setInputs(in);
}

// Runs on each change of the scroll value, whether it comes from the wheel, a drag or code.
void HomePage::noteScroll() {
  homeState_->setScrolling(true);
  const QPointer<HomePage> self(this);
  scrollEnd_.start(kScrollEndMs, [self] {
    // A thumb held still is still a scroll in progress; sliderReleased ends that one instead.
    if (self && !self->homeScroll()->verticalScrollBar()->isSliderDown()) self->homeState_->setScrolling(false);
  });
}

// --- Actions ---------------------------------------------------------------------------

RecommendationService& HomePage::recommendations() const {
  // A service handed in through the parts wins over the shared instance.
  return parts_.recommendations ? *parts_.recommendations : RecommendationService::instance();
}

// Turns a request from the state into a route. It works from any widget, not just a HomePage, and
// completes when the opened route's task does. The request is taken by value, so it lives in this
// coroutine's frame for the whole wait.
QCoro::Task<void> HomePage::openRequested(QPointer<QWidget> from, HomeScreenRequest request) {
  if (!from) co_return;
  Routes& routes = Routes::current();
  using Kind = HomeScreenRequest::Kind;
  // A plain function called on the spot, not a coroutine: it uses return, not co_return. Its
  // captures by reference are therefore finished with before the wait begins.
  QCoro::Task<void> opening = [&]() -> QCoro::Task<void> {
    switch (request.kind) {
      case Kind::Reader: return routes.openReader(from, request.book);
      case Kind::BookDownload: return routes.openBookDownload(from, request.book);
      case Kind::Article:
        // A request without an article still opens the route, with an empty id and title.
        return routes.openArticle(
            from, ArticleRoute{request.article ? request.article->id : QString(),
                               request.article ? request.article->displayTitle() : QString(), request.article});
      case Kind::SupportChat: return routes.openSupportChat(from, request.ownerId);
      case Kind::MediaSummary: return openMediaSummary(from, std::move(request));
      case Kind::MediaHub: return openMediaHub(from);
      case Kind::BookshelfDownloadAll: {
        BookshelfRoute shelf;
        shelf.autoDownloadAll = true;
        return routes.openBookshelf(from, std::move(shelf));
      }
      // The inbox is opened after the switch, which also gives the function a return value for a
      // kind that no case names.
      case Kind::SupportInbox: break;
    }
    return routes.openSupportInbox(from);
  }();
  co_await opening;
}

// A summary is either a course or an uploaded item, and each has its own way in. One that is
// neither opens nothing.
QCoro::Task<void> HomePage::openMediaSummary(QPointer<QWidget> from, HomeScreenRequest request) {
  if (!from || !request.summary) co_return;
  if (const Course* course = request.summary->course()) {
    QCoro::Task<void> opening = MediaCatalogNavigation::openCourse(from, *course, request.summary->isAudio());
    co_await opening;
  } else if (const UploadedMediaItem* upload = request.summary->upload()) {
    QCoro::Task<void> opening =
        MediaCatalogNavigation::openUpload(from, *upload, request.countryCode, request.subtitle);
    co_await opening;
  }
}

// The catalogue of every summary: the media hub as a page over the home,
// handing its summaries back to the home's shelf.
QCoro::Task<void> HomePage::openMediaHub(QPointer<QWidget> from) {
  if (!from) co_return;
  MediaHubRoute hub;
  // Only a HomePage can supply the user and take the summaries back. From another widget the hub
  // opens without them.
  if (auto* page = qobject_cast<HomePage*>(from.data())) {
    hub.user = page->homeState_->user();
    const QPointer<HomePage> self(page);
    hub.onBookSummaries = [self](const QList<MediaBookSummary>& summaries) {
      if (self) emit self->mediaBookSummariesLoaded(summaries);
    };
  }
  QCoro::Task<void> opening = Routes::current().openMediaHub(from, std::move(hub));
  co_await opening;
}

// The open is tracked before the reader appears, under "home_open" when the caller names no
// source.
void HomePage::openArticle(const ArticleModel& article, std::optional<QString> recommendationSource) {
  recommendations().trackArticleOpen(article, recommendationSource.value_or(QStringLiteral("home_open")));
  const QPointer<HomePage> self(this);
  // The page and the article are passed as parameters, not captured. Parameters are kept in the
  // coroutine's frame, while this temporary lambda is gone by the time the reader closes.
  spawn(
      [](QPointer<HomePage> self, ArticleModel article) -> QCoro::Task<void> {
        QCoro::Task<void> reading =
            Routes::current().openArticle(self, ArticleRoute{article.id, article.displayTitle(), article});
        co_await reading;
        // The reader may have changed what the home shows; a root screen
        // that closed meanwhile does nothing.
        if (self) self->homeState_->triggerRefresh();
      }(self, article),
      QStringLiteral("article reader"));
}

// A blank id, one of spaces included, is ignored. Otherwise the copy of the book is brought up to
// date in two waits, the download first and then the progress, before it is opened.
void HomePage::openDiscoveryBook(const BookModel& book) {
  if (book.id.trimmed().isEmpty()) return;
  spawn(
      [](QPointer<HomePage> self, BookModel book) -> QCoro::Task<void> {
        if (!self) co_return;
        // The book's local facts may have changed since the feed was built.
        QCoro::Task<bool> downloaded = self->homeState_->bookService().checkBookDownloaded(book.id);
        book.isDownloaded = co_await downloaded;
        // The page may have closed during each wait, so self is checked again before every further
        // use.
        if (!self) co_return;
        QCoro::Task<double> progress = self->homeState_->bookService().getReadingProgress(book.id);
        book.readingProgress = co_await progress;
        if (!self) co_return;
        QCoro::Task<void> opening = self->homeState_->openBook(std::move(book), QStringLiteral("home_discovery"));
        co_await opening;
      }(QPointer<HomePage>(this), book),
      QStringLiteral("discovery book"));
}

// The search gets the books, article seeds and hidden ids as they are at this moment.
QCoro::Task<void> HomePage::openUnifiedSearch() {
  const QPointer<HomePage> self(this);
  SearchRoute search;
  search.books = homeState_->books();
  search.articleSeeds = homeState_->visibleHomeArticleSeeds();
  search.hiddenArticleIds = homeState_->hiddenArticleIds();
  // The search runs as a route of its own, so its results come back through callbacks that first
  // check that the page is still there.
  search.onOpenBook = [self](const BookModel& book) {
    if (self) self->homeState_->run(self->homeState_->openBook(book), QStringLiteral("search book"));
  };
  search.onOpenArticle = [self](const ArticleModel& article) {
    if (self) self->openArticle(article);
  };
  QCoro::Task<void> searching = Routes::current().openUnifiedSearch(this, std::move(search));
  co_await searching;
}

QCoro::Task<void> HomePage::openEditorScreen() {
  const QPointer<HomePage> self(this);
  // Checked here as well as by the button's visibility, so that the route does not depend on the
  // overlay being up to date.
  if (!isStaffUser()) co_return;
  QCoro::Task<void> editing = Routes::current().openArticleEditor(this);
  co_await editing;
  if (!self) co_return;
  // A newly published article shows on the home before this completes.
  QCoro::Task<void> refreshing = self->refreshHome();
  co_await refreshing;
}

QCoro::Task<void> HomePage::openShelf(QString title, QList<BookCategory> categories) {
  BookshelfRoute shelf;
  QSet<QString> ids;
  // The set drops repeated ids, while initialCategories below keeps the list as it was given,
  // order included.
  for (const BookCategory& category : categories) ids.insert(category.id);
  shelf.categoryIds = ids;
  shelf.title = title;
  shelf.initialCategories = categories;
  QCoro::Task<void> opening = Routes::current().openBookshelf(this, std::move(shelf));
  co_await opening;
}

QCoro::Task<void> HomePage::openCatalog() {
  BookshelfRoute shelf;
  // Unlike a shelf, the catalogue sets no categoryIds or title, only the categories to begin with.
  shelf.initialCategories = homeState_->categories();
  QCoro::Task<void> opening = Routes::current().openBookshelf(this, std::move(shelf));
  co_await opening;
}

QCoro::Task<void> HomePage::openMyBooks() {
  BookshelfRoute shelf;
  shelf.myBooksOnly = true;
  shelf.title = QStringLiteral("Менің кітаптарым");
  QCoro::Task<void> opening = Routes::current().openBookshelf(this, std::move(shelf));
  co_await opening;
}

QCoro::Task<void> HomePage::openAllArticles() {
  QCoro::Task<void> opening = Routes::current().openSpecialArticles(
      this, SpecialArticlesRoute{homeState_->articles(), QStringLiteral("general")});
  co_await opening;
}

QCoro::Task<void> HomePage::openAllStories() {
  QCoro::Task<void> opening = Routes::current().openSpecialArticles(
      this, SpecialArticlesRoute{homeState_->storyArticles(), QStringLiteral("story")});
  co_await opening;
}

QCoro::Task<void> HomePage::refreshHome() {
  // Completes once the cycle (started now or already running) has ended.
  QCoro::Task<void> cycle = homeState_->triggerRefresh(true);
  co_await cycle;
}

void HomePage::refreshBookSummaries() {
  bookSummaries_->refresh();
}

void HomePage::startHome() {
  homeState_->startUp();
}

// --- Tabs ------------------------------------------------------------------------------

HomeRootTab HomePage::currentTab() const {
  return tabs_->current();
}

// Before a tab has been built this is its empty box, and a rebuild of the AI hub swaps the
// pointer, so callers should not keep it.
QWidget* HomePage::tabView(HomeRootTab tab) const {
  return tabViews_[std::size_t(homeRootTabIndex(tab))];
}

// Made from the current user. A key that differs from aiHubKey_ is what tells rebuildAiHub that
// the hub belongs to someone else.
QString HomePage::aiHubStateKey() const {
  return HomeRootTabsState::aiHubStateKey(homeState_->user());
}

// Only asks tabs_ for the change. The visible work happens in onTabChanged, when the state reports
// a new tab.
void HomePage::selectTab(HomeRootTab tab) {
  // A scroll cut off by the switch must not hold the home's queue.
  if (tab != tabs_->current()) homeState_->setScrolling(false);
  tabs_->select(tab, settings_ && settings_->useToteScript());
}

void HomePage::selectTabIndex(int index) {
  // An index that names no tab is ignored.
  if (const std::optional<HomeRootTab> tab = homeRootTabAt(index)) selectTab(*tab);
}

// Swaps a tab's empty box for its real view, once. With no factory, or one that returns null, the
// box stays and built_ stays false, so the next visit tries again.
void HomePage::buildTab(HomeRootTab tab) {
  const std::size_t index = std::size_t(homeRootTabIndex(tab));
  if (built_[index]) return;
  QWidget* made = nullptr;
  switch (tab) {
    case HomeRootTab::media: {
      MediaTabArgs args;
      args.user = homeState_->user();
      args.countryCode = homeState_->detectedCountryCode();
      args.firstFlag = false;
      args.secondFlag = true;
      const QPointer<HomePage> self(this);
      args.onBookSummaries = [self](const QList<MediaBookSummary>& summaries) {
        if (self) emit self->mediaBookSummariesLoaded(summaries);
      };
      if (parts_.tabs.media) made = parts_.tabs.media(args, stack_);
      break;
    }
    case HomeRootTab::ai: {
      // Stored before the factory is asked, so even a hub that could not be made is not retried by
      // rebuildAiHub until the key changes.
      aiHubKey_ = aiHubStateKey();
      if (parts_.tabs.ai)
        aiHub_ =
            parts_.tabs.ai(aiHubKey_, tabs_->current() == HomeRootTab::ai && !isForcedUpdate(), kAiBottomInset, stack_);
      // Null when there is no factory, in which case the box stays.
      made = aiHub_.view;
      break;
    }
    case HomeRootTab::profile:
      if (parts_.tabs.profile) made = parts_.tabs.profile(stack_);
      break;
    case HomeRootTab::home: break;
  }
  if (!made) return;
  QWidget* box = tabViews_[index];
  // Inserting first and removing second keeps the other tabs on their indexes. A view put in at 1
  // pushes the box to 2, and taking the box out brings the later tabs back. removeWidget does not
  // delete, hence deleteLater.
  stack_->insertWidget(int(index), made);
  stack_->removeWidget(box);
  box->deleteLater();
  tabViews_[index] = made;
  built_[index] = true;
}

void HomePage::rebuildAiHub() {
  // A hub that was never visited needs no rebuild, as its first visit will use the key of that
  // time.
  if (!tabs_->isVisited(HomeRootTab::ai) || aiHubStateKey() == aiHubKey_) return;
  // A fresh hub for the new user or roles, in the old one's place.
  const std::size_t index = std::size_t(homeRootTabIndex(HomeRootTab::ai));
  QWidget* old = tabViews_[index];
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("HomeTabPlaceholder"));
  // Must be read before the swap: removing the current widget makes the stack choose another one.
  const bool shown = stack_->currentWidget() == old;
  stack_->insertWidget(int(index), box);
  stack_->removeWidget(old);
  tabViews_[index] = box;
  built_[index] = false;
  // Emptied before the new build, so that no later setActive call reaches the old hub, even if no
  // new one is made.
  aiHub_ = AiHubTab{};
  old->deleteLater();
  buildTab(HomeRootTab::ai);
  // Brings the tab back if it was the one shown, with no slide, since the current tab itself has
  // not changed.
  if (shown) stack_->setCurrentIndex(int(index));
}

// Carries out a switch already made in tabs_: it builds the tab if needed, makes it current,
// brings the overlays in line and then starts the slide on a later turn. A new switch may arrive
// at any point, so the delayed steps check that they are still wanted.
void HomePage::onTabChanged(HomeRootTab current, HomeRootTab /*previous*/) {
  homeState_->setScrolling(false);
  ensureTabAnimation();
  // Stopping midway does not emit finished, so the transition's last frame stays on screen until
  // the new slide or the branch without motion takes over.
  tabAnimation_->stop();
  const bool animated = !ReducedMotion::enabled();
  // Each switch gets its own number. If the third begins while the second waits for its turn, the
  // second finds 3 in switches_ and gives up.
  const quint64 switchNumber = ++switches_;
  // Until the arriving tab's picture is made, on the next turn, the screen
  // keeps what it shows: the tab left, or the switch before's last frame.
  if (animated) stack_->setUpdatesEnabled(false);
  // Must be read before buildTab, which sets the flag.
  const bool firstVisit = !built_[std::size_t(homeRootTabIndex(current))];
  buildTab(current);
  QWidget* to = tabView(current);
  stack_->setCurrentWidget(to);
  bar_->setCurrentTab(current);
  // The hub is active only while it is the tab shown and no forced update covers it. The test
  // guards against a hub that has not been made.
  if (aiHub_.setActive) aiHub_.setActive(current == HomeRootTab::ai && !isForcedUpdate());
  followOverlays();

  if (!animated) {
    // With reduced motion the animation goes straight to its end, so tabAnimationValue reads 1 as
    // it does after a slide.
    tabAnimation_->setCurrentTime(tabAnimation_->duration());
    transition_->hide();
    transition_->clear();
    stack_->setUpdatesEnabled(true);
  } else {
    // Making the tab and painting its picture are each a frame's work; a
    // tab just made is laid out on a turn of its own between the two.
    const QPointer<QWidget> arriving(to);
    // The number catches a later switch, the pointer a view deleted in between, and the stack a
    // view that has been replaced.
    const auto stillArriving = [this, arriving, switchNumber] {
      return switchNumber == switches_ && arriving && stack_->currentWidget() == arriving;
    };
    QTimer::singleShot(0, this, [this, arriving, firstVisit, stillArriving] {
      if (!stillArriving()) return;
      // A tab built earlier has been laid out before, so it goes straight to its picture.
      if (!firstVisit) {
        startTransition(arriving);
        return;
      }
      // Gives the fresh view its size and layout now and leaves the picture to the next turn.
      layOut(arriving);
      QTimer::singleShot(0, this, [this, arriving, stillArriving] {
        if (stillArriving()) startTransition(arriving);
      });
    });
  }

  // These loads run on every change to the tab, not just on the first visit. The profile asks for
  // the user's status; the home reads its unfinished books at once and queues the recommendations.
  if (current == HomeRootTab::profile) {
    homeState_->queueHomeTask(
        QStringLiteral("profile"), [state = QPointer<HomePageState>(homeState_)] { return state->loadUserStatus(); },
        0);
  } else if (current == HomeRootTab::home) {
    homeState_->run(homeState_->loadContinueBooks(), QStringLiteral("continue books"));
    homeState_->queueHomeTask(
        QStringLiteral("recommendations"),
        [state = QPointer<HomePageState>(homeState_), refresh = parts_.refreshRecommendations]() -> QCoro::Task<void> {
          if (state && refresh) {
            QCoro::Task<void> work = refresh(*state);
            co_await work;
          }
        },
        0);
  }
}

// Made on the first switch, so other methods must allow for a null tabAnimation_ before that.
void HomePage::ensureTabAnimation() {
  if (tabAnimation_) return;
  tabAnimation_ = new QVariantAnimation(this);
  tabAnimation_->setObjectName(QStringLiteral("TabAnimation"));
  tabAnimation_->setDuration(HomeTabTransition::kDurationMs);
  tabAnimation_->setStartValue(0.0);
  tabAnimation_->setEndValue(1.0);
  // Placed at its end while nothing is connected yet, so the resting value is 1 and the transition
  // is not told of it.
  tabAnimation_->setCurrentTime(HomeTabTransition::kDurationMs);
  connect(tabAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { transition_->setProgress(value.toReal()); });
  // Reached when a slide runs to its end. The live stack may paint again only after the pictures
  // over it are gone.
  connect(tabAnimation_, &QVariantAnimation::finished, this, [this] {
    transition_->hide();
    transition_->clear();
    stack_->setUpdatesEnabled(true);
  });
}

// Runs from 0 to 1 during a slide and rests at 1, also before the first switch. With the default
// linear curve, half the duration gives 0.5.
qreal HomePage::tabAnimationValue() const {
  return tabAnimation_ ? tabAnimation_->currentValue().toReal() : 1.0;
}

// Brings a view to its final size and layout before its picture is taken, without waiting for the
// event loop.
void HomePage::layOut(QWidget* to) {
  // A view that was hidden may still have the size of an earlier window, so it is set to the
  // stack's size first.
  to->setGeometry(stack_->rect());
  to->ensurePolished();
  if (QLayout* layout = to->layout()) layout->activate();
  // The layouts below it asked for on the way.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void HomePage::startTransition(QWidget* to) {
  // The arriving tab as a picture; the live views stay still underneath
  // until the switch has run.
  stack_->setUpdatesEnabled(true);
  // Repeated even for a tab laid out a turn ago, because the page may have been resized since.
  layOut(to);
  // Uses up the spare picture that showEvent had prepared, if there is one.
  const QPixmap toPicture = HomeTabTransition::snapshot(to, transition_->takeSpare());
  const bool dark = settings_ && settings_->isDarkMode();
  transition_->setSnapshot(toPicture, tabs_->slideDirection(), AppTheme::forMode(dark).surfaces.ground);
  transition_->setGeometry(stack_->geometry());
  transition_->setProgress(0);
  transition_->show();
  // The transition goes over the tabs, then the bar and the editor button over it, so neither is
  // covered by the slide.
  transition_->raise();
  bar_->raise();
  editorButton_->raise();
  // Held off for the whole slide; the animation's finished handler turns updates back on.
  stack_->setUpdatesEnabled(false);
  tabAnimation_->setCurrentTime(0);
  tabAnimation_->start();
}

// --- Overlays ----------------------------------------------------------------------------

bool HomePage::isForcedUpdate() const {
  const std::optional<UpdateInfo>& info = homeState_->updateInfo();
  return info && info->isForceUpdate;
}

// Administrators and editors count as staff; with nobody signed in the answer is false.
bool HomePage::isStaffUser() const {
  const std::optional<UserModel>& user = homeState_->user();
  return user && (user->isAdmin() || user->isEditor());
}

// Applies the script to the whole page. Tote runs from right to left, so the layout direction
// turns as well as the texts.
void HomePage::followScript() {
  const bool toteOn = settings_ && settings_->useToteScript();
  setLayoutDirection(toteOn ? Qt::RightToLeft : Qt::LeftToRight);
  editorButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Редактор")));
  // The tip is itself written in the script in use, so it goes through the same transform as the
  // other texts.
  const QString tip = ToteTextTransformer::transform(settings_, floatingToggleTooltip(toteOn));
  scriptToggle_->setToolTip(tip);
  scriptToggle_->button()->setToolTip(tip);
  bar_->setSoundEnabled(settings_ && settings_->navigationSoundEnabled());
  // The new text changes the editor button's width and the new direction its side, so the layers
  // are placed again.
  placeLayers();
}

// Brings the card, the input block, the veil and the hub in line with the known update. It can be
// called at any time, since each step compares with or sets the state wanted now.
void HomePage::followUpdate() {
  const std::optional<UpdateInfo>& info = homeState_->updateInfo();
  const bool shown = homeState_->updateNoticeShown() && info.has_value();
  // The card goes when it should no longer show, and also when the details have changed. In the
  // second case the next step makes a new one.
  if (updateCard_ && (!shown || !(updateCard_->info() == *info))) {
    // Later: the card's own button may be what asked for this.
    updateCard_->hide();
    updateCard_->deleteLater();
    updateCard_ = nullptr;
  }
  if (shown && !updateCard_) {
    // Reading info is sound here because shown is true only when it has a value.
    updateCard_ = new UpdateNotification(*info, settings_, this);
    connect(updateCard_, &UpdateNotification::dismissRequested, this, [this] {
      // A forced update's card has no way to be put off.
      if (!isForcedUpdate()) homeState_->dismissUpdateNotification();
    });
    connect(updateCard_, &UpdateNotification::updateRequested, this, &HomePage::updateRequested);
    updateCard_->show();
  }
  const bool forced = isForcedUpdate();
  blocker_->setBlocking(forced);
  veil_->setVisible(forced);
  // A forced update makes the hub inactive even while it is the current tab, and the end of one
  // makes it active again.
  if (aiHub_.setActive) aiHub_.setActive(tabs_->current() == HomeRootTab::ai && !forced);
  followOverlays();
}

// The user decides both which hub is right and whether the editor button may show.
void HomePage::followUser() {
  rebuildAiHub();
  followOverlays();
}

// The editor button belongs to staff on the home tab, the script switch to the AI and profile
// tabs. A forced update hides both. Visibility is set before placeLayers, which skips a hidden
// editor button.
void HomePage::followOverlays() {
  const HomeRootTab tab = tabs_->current();
  const bool forced = isForcedUpdate();
  editorButton_->setVisible(isStaffUser() && tab == HomeRootTab::home && !forced);
  scriptToggle_->setVisible(!forced && (tab == HomeRootTab::ai || tab == HomeRootTab::profile));
  placeLayers();
}

// The one place that sizes and stacks the layers. There is no layout manager, so whatever changes
// a size, a text or a visibility has to end here.
void HomePage::placeLayers() {
  const QRect all = rect();
  // The frame comes first, as the stack and the ground take their size from it.
  pageFrame_->setGeometry(all);
  stack_->setGeometry(pageFrame_->rect());
  ground_->setGeometry(pageFrame_->rect());
  // A resize during a slide has to carry the transition along, since it lies over the stack and
  // must match it.
  if (transition_->isVisible()) transition_->setGeometry(stack_->geometry());
  const int barHeight = HomeRootNavigationBar::barHeight();
  bar_->setGeometry(0, height() - barHeight, width(), barHeight);
  if (editorButton_->isVisible()) {
    const QSize hint = editorButton_->sizeHint().expandedTo(QSize(0, 48));
    // The button keeps to the trailing side. On a page 400 wide with a button of 120, x is 264
    // from left to right and 16 from right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? kCardSide : width() - kCardSide - hint.width();
    editorButton_->setGeometry(x, height() - barHeight - kEditorGap - hint.height(), hint.width(), hint.height());
  }
  blocker_->setGeometry(all);
  veil_->setGeometry(all);
  if (updateCard_) {
    // Never below zero: a page 20 wide would otherwise give -12.
    const int available = std::max(0, width() - 2 * kCardSide);
    const int cardWidth = std::min(available, UpdateNotification::kMaxWidth);
    // The height the text needs at this width, cut to what fits between the two gaps. On a page
    // 800 high a card of 200 then starts at 576, which is 800 - 24 - 200.
    const int cardHeight = std::min(updateCard_->heightForWidth(cardWidth), std::max(0, height() - 2 * kCardBottom));
    updateCard_->setGeometry(kCardSide + (available - cardWidth) / 2, height() - kCardBottom - cardHeight, cardWidth,
                             cardHeight);
  }
  const QSize toggle = scriptToggle_->sizeHint();
  // Stays at the right in both directions. A switch 100 wide on a page of 400 starts at 288.
  scriptToggle_->setGeometry(width() - kToggleRight - toggle.width(), kToggleTop, toggle.width(), toggle.height());
  // The paint order is the stacking order above.
  blocker_->raise();
  veil_->raise();
  if (updateCard_) updateCard_->raise();
  scriptToggle_->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

// The spare picture is asked for once, on the first show; later shows return early.
void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (spareAsked_) return;
  spareAsked_ = true;
  // The first switch's picture, made while the home sits still once it has
  // come up, rather than in the tap's frames.
  QTimer::singleShot(kSpareDelayMs, this, [this] {
    // After a first switch the spare would come too late, and a page hidden again by then gets
    // none. The timer is bound to this page, so it does not fire once the page is destroyed.
    if (switches_ == 0 && isVisible() && transition_) transition_->prepareSpare(stack_->size(), devicePixelRatioF());
  });
}

// Fills the page's own area with the same ground as PageGround, for whatever the frame above
// leaves bare.
void HomePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.ground);
}

}  // namespace maralen
