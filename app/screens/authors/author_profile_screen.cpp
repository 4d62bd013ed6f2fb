/*
 * Builds and runs the screen of one author: a bar over a stack that shows a spinner, an error box
 * or a scrolling page. AuthorProfileState holds the data and does the loading; its change signals
 * are gathered into one rebuild, which throws the old page away and makes a new one from the
 * state. Clicks go the other way: tiles, chips and buttons call the state, which signals back when
 * a book, an article or a media item is to be opened. On a page opened at its top, sections below
 * a tall works grid wait in a queue until the first paint, and code that needs them at once has to
 * drain that queue first.
 */
#include "screens/authors/author_profile_screen.h"

#include "controllers/settings_controller.h"
#include "screens/authors/author_profile_parts.h"
#include "services/author_service.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/author_circles_section.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <functional>

namespace maralen {
namespace {

constexpr int kPortrait = 92;
// The page's left and right margin. worksFillTheView() takes it off twice to learn the grid's
// width, so the margins set in buildPage() and that sum have to use the same value.
constexpr int kSide = 16;

// The order of this array is the order of the material sections on the page.
constexpr AuthorMaterialKind kKinds[] = {AuthorMaterialKind::article, AuthorMaterialKind::essay,
                                         AuthorMaterialKind::memoir, AuthorMaterialKind::media};

// Takes the style by value, so the theme's own style is untouched. The colour is replaced in each
// case; size and weight keep the theme's values when they are not given.
TextStyle inked(TextStyle style, const QColor& color, std::optional<double> size = std::nullopt,
                std::optional<int> weight = std::nullopt) {
  style.color = color.rgba();
  if (size) style.fontSize = *size;
  if (weight) style.fontWeight = *weight;
  return style;
}

// Without maxLines no limit is set here; with it, text that doesn't fit ends in an ellipsis. The
// parent may be left null where a layout adopts the label afterwards.
ToteText* text(const QString& value, const TextStyle& style, QWidget* parent = nullptr,
               std::optional<int> maxLines = std::nullopt) {
  auto* view = new ToteText(value, parent);
  view->setTextStyle(style);
  if (maxLines) {
    view->setMaxLines(*maxLines);
    view->setOverflow(TextOverflow::Ellipsis);
  }
  return view;
}

// Wraps the child in a card with the theme's fill and border as they are at this moment. A card
// doesn't follow a later theme change by itself; it is made anew with the page.
AppPanel* panel(QWidget* child, QMargins padding = QMargins(16, 14, 16, 14)) {
  const AppTheme& theme = AppTheme::current();
  AppPanel::Style style;
  style.padding = padding;
  style.cornerRadius = 18;
  style.color = theme.components.cardFill;
  style.border = theme.components.cardBorder;
  // An empty list is set outright, so the card draws no shadow whatever the style's default is.
  style.shadows = std::vector<BoxShadow>();
  return new AppPanel(child, style);
}

// A missing summary and one of blanks alone both end as an empty body, as value_or() and trimmed()
// run before the tile gets it.
AuthorTile articleTile(const AuthorArticleItem& item) {
  AuthorTile tile;
  tile.kind = AuthorTile::Kind::Article;
  tile.icon = item.articleType == u"story" ? AuthorTile::Icon::Story : AuthorTile::Icon::Page;
  tile.tag = item.articleTypeLabel;
  tile.title = item.title;
  tile.body = item.summary.value_or(QString()).trimmed();
  tile.bodyLines = 2;
  return tile;
}

// Sets no icon, so the tile keeps the default Icon::Page. The arrow is added even to an empty
// source name, so source is never empty for a web tile.
AuthorTile webTile(const AuthorWebMaterial& material) {
  AuthorTile tile;
  tile.kind = AuthorTile::Kind::Web;
  tile.tag = material.materialTypeLabel;
  tile.source = material.sourceName + QStringLiteral(" ↗");
  tile.title = material.title;
  tile.body = material.snippet.value_or(QString()).trimmed();
  tile.bodyLines = 3;
  return tile;
}

// Leaves body and source empty: a media tile has a title and its kind, and the default bodyLines
// of 2 has no text to act on.
AuthorTile mediaTile(const UploadedMediaItem& item) {
  AuthorTile tile;
  tile.kind = AuthorTile::Kind::Media;
  tile.icon = item.isAudio() ? AuthorTile::Icon::Headphones : AuthorTile::Icon::Play;
  tile.tag = AuthorProfileState::mediaLabel(item);
  tile.title = item.title;
  return tile;
}

}  // namespace

// The order matters: all widgets are made first, then the state's signals are connected, then the
// first view is shown, and loading starts last. rebuildNow() touches the title, the refresh
// button, the stack and the scroll area, so it can't run before they exist.
AuthorProfileScreen::AuthorProfileScreen(AuthorProfileInputs inputs, SettingsController* settings,
                                         AuthorService* service, bool startLoading, QWidget* parent)
    : QWidget(parent),
      state_(new AuthorProfileState(std::move(inputs), service, false, this)),
      settings_(settings ? settings : SettingsController::existing()) {
  setObjectName(QStringLiteral("AuthorProfileScreen"));
  setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
  const AppTheme& theme = AppTheme::current();

  // The bar: back, the name in the middle, refresh.
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("AuthorProfileBar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 6, 8, 6);
  auto* back = new AuthorGlyphButton(MaterialGlyph::ArrowBack, QStringLiteral("Артқа"), bar);
  back->setObjectName(QStringLiteral("AuthorProfileBack"));
  connect(back, &QAbstractButton::clicked, this, [this] { AppNavigator::back(this); });
  barRow->addWidget(back);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works while the focus is on this screen or on a widget inside it, so it doesn't take
  // the key from other parts of the window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { AppNavigator::back(this); });
  // The bar's glass is light in both modes: its ink is the light theme's.
  const AppTheme& onBar = AppTheme::forMode(false);
  title_ = text(state_->title(), inked(onBar.textTheme.titleMedium, onBar.inks.ink, 17, 700), bar, 1);
  title_->setObjectName(QStringLiteral("AuthorProfileTitle"));
  title_->setTextAlignment(Qt::AlignCenter);
  barRow->addWidget(title_, 1);
  refresh_ = new AuthorGlyphButton(MaterialGlyph::Refresh, QStringLiteral("Жаңалау"), bar);
  refresh_->setObjectName(QStringLiteral("AuthorProfileRefresh"));
  connect(refresh_, &QAbstractButton::clicked, this,
          [this] { state_->run(state_->loadProfile(true), QStringLiteral("author page: refresh")); });
  barRow->addWidget(refresh_);

  body_ = new QStackedWidget;
  loadingView_ = new QWidget;
  loadingView_->setObjectName(QStringLiteral("AuthorProfileLoading"));
  auto* loadingColumn = new QVBoxLayout(loadingView_);
  loadingColumn->addWidget(new Spinner(Spinner::pageLook(), loadingView_), 0, Qt::AlignCenter);
  body_->addWidget(loadingView_);

  errorView_ = new QWidget;
  errorView_->setObjectName(QStringLiteral("AuthorProfileError"));
  auto* errorColumn = new QVBoxLayout(errorView_);
  errorColumn->setContentsMargins(24, 24, 24, 24);
  // Stretches of 1 above and 2 below put the box a little over the middle: of 300 spare pixels,
  // 100 go above it and 200 below.
  errorColumn->addStretch(1);
  auto* errorBox = new QWidget;
  auto* errorInner = new QVBoxLayout(errorBox);
  errorInner->setSpacing(14);
  errorText_ = text(QString(), inked(theme.textTheme.bodyLarge, theme.inks.ink, 15, 600));
  errorText_->setObjectName(QStringLiteral("AuthorProfileErrorText"));
  errorText_->setTextAlignment(Qt::AlignCenter);
  errorInner->addWidget(errorText_);
  retry_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Қайта көру")));
  retry_->setObjectName(QStringLiteral("AuthorProfileRetry"));
  setButtonKind(retry_, ButtonKind::Filled);
  connect(retry_, &QPushButton::clicked, this,
          [this] { state_->run(state_->loadProfile(true), QStringLiteral("author page: retry")); });
  errorInner->addWidget(retry_, 0, Qt::AlignHCenter);
  errorColumn->addWidget(panel(errorBox), 0, Qt::AlignHCenter);
  errorColumn->addStretch(2);
  body_->addWidget(errorView_);

  // The scroll area is handed to pull_, and it is pull_ that becomes a page of the stack. Code
  // that compares or sets the current widget must therefore use pull_, not scroll_.
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("AuthorProfilePage"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(style_sheets::clearScrollArea());
  scroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  pull_ = new PullToRefreshArea(scroll_);
  pull_->setIndicatorColor(theme.accents.accent);
  connect(pull_, &PullToRefreshArea::refreshPulled, this,
          [this] { state_->run(state_->loadProfile(true), QStringLiteral("author page: pull")); });
  body_->addWidget(pull_);

  auto* scaffold = new GlassScaffold(bar, body_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  // These three signals often belong to one change, so they go to scheduleRebuild() and not
  // straight to rebuildNow().
  connect(state_, &AuthorProfileState::profileChanged, this, &AuthorProfileScreen::scheduleRebuild);
  connect(state_, &AuthorProfileState::mediaChanged, this, &AuthorProfileScreen::scheduleRebuild);
  connect(state_, &AuthorProfileState::tabChanged, this, &AuthorProfileScreen::scheduleRebuild);
  connect(state_, &AuthorProfileState::openBookRequested, this, &AuthorProfileScreen::openBook);
  connect(state_, &AuthorProfileState::openArticleRequested, this, &AuthorProfileScreen::openArticle);
  connect(state_, &AuthorProfileState::openMediaRequested, this, &AuthorProfileScreen::openMedia);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  if (settings_) {
    // Runs when the script or the theme changes. errorText_ outlives rebuilds, so its style is
    // renewed by hand; the page's texts and cards read the current theme when they are built
    // again. The title needs no new colour, as it uses the light theme's ink in both modes.
    const auto follow = [this] {
      setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
      const AppTheme& now = AppTheme::current();
      errorText_->setTextStyle(inked(now.textTheme.bodyLarge, now.inks.ink, 15, 600));
      scheduleRebuild();
      update();
    };
    connect(settings_, &SettingsController::scriptChanged, this, follow);
    connect(settings_, &SettingsController::themeChanged, this, follow);
  }
  rebuildNow();
  // Started after the connections above, so no change signalled by the load can be missed. With
  // startLoading false the screen just shows what the state holds already.
  if (startLoading) state_->run(state_->loadProfile(false), QStringLiteral("author page: profile"));
}

// Disposes of the state while the screen's own members are still alive; child objects are
// destroyed later, by the base class destructor.
AuthorProfileScreen::~AuthorProfileScreen() {
  state_->dispose();
}

// False when there are no settings at all: the constructor falls back to
// SettingsController::existing(), and that result is checked for null here and before the signals
// are connected.
bool AuthorProfileScreen::toteOn() const {
  return settings_ && settings_->useToteScript();
}

// Returns the scroll area in place of the pull wrapper around it, so a caller gets the widget that
// really scrolls. The loading and error views are returned as they are.
QWidget* AuthorProfileScreen::currentBody() const {
  return body_->currentWidget() == pull_ ? scroll_ : body_->currentWidget();
}

// The section asked for may still be waiting in laterParts_, so the queue is emptied before the
// search. Returns null when no page has been built or when the current tab shows no such section.
QWidget* AuthorProfileScreen::materialSection(AuthorMaterialKind kind) {
  finishBuilding();
  return page_ ? page_->findChild<QWidget*>(QStringLiteral("author-material-") + AuthorProfileState::kindKey(kind))
               : nullptr;
}

// Several changes in one turn of the event loop cost one rebuild: the first sets the flag and the
// timer, the others return at once. The delay also lets a click handler finish before the page
// holding its button is replaced. With this as the timer's context, nothing fires after the screen
// is gone.
void AuthorProfileScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) rebuildNow();
  });
}

void AuthorProfileScreen::rebuildNow() {
  // Cleared before the work, so a change signalled during the build can schedule another rebuild.
  // A timer already waiting finds the flag down and does nothing.
  rebuildPending_ = false;
  showState();
}

// Brings the widgets in line with the state. Loading and Error return early and leave the last
// page in the scroll area, hidden but with its position; it is replaced only when the state's body
// is Page again.
void AuthorProfileScreen::showState() {
  title_->setText(state_->title());
  refresh_->setEnabled(true);
  switch (state_->body()) {
    case AuthorProfileState::Body::Loading: body_->setCurrentWidget(loadingView_); return;
    case AuthorProfileState::Body::Error:
      errorText_->setText(state_->profileError().value_or(AuthorProfileState::kProfileError));
      body_->setCurrentWidget(errorView_);
      return;
    case AuthorProfileState::Body::Page: break;
  }
  pull_->setRefreshing(false);
  // Read before the page is taken out, as the bar's range collapses with it. A value of 0 also
  // tells buildPage() that sections may be put off; a scrolled page is built whole, so that it has
  // its full height when the position is restored.
  const int kept = scroll_->verticalScrollBar()->value();
  // The related row lives across rebuilds: it keeps its set and its timer.
  if (related_) related_->setParent(nullptr);
  // Taking the page out gives its ownership back; setWidget() would otherwise delete it on the
  // spot. It is deleted by deleteLater() below, once control is back in the event loop, since
  // events for its children may still be in progress.
  QWidget* old = scroll_->takeWidget();
  if (old) old->removeEventFilter(this);
  // The queued builders were meant for the old page. Left in place, they would add their sections
  // to the new column, because addPart() uses whichever column_ is current.
  laterParts_.clear();
  page_ = buildPage(kept == 0);
  scroll_->setWidget(page_);
  // The scroll area fills its widget's ground; the page leaves it to the
  // backdrop, as its cards are glass. Filled, it is also painted a second
  // time in its first frame, on a pass of its own.
  page_->setAutoFillBackground(false);
  if (old) old->deleteLater();
  body_->setCurrentWidget(pull_);
  scroll_->verticalScrollBar()->setValue(kept);
  // The filter is needed only to learn of the first paint, so a page built whole goes without it.
  if (!laterParts_.empty()) page_->installEventFilter(this);
}

bool AuthorProfileScreen::eventFilter(QObject* watched, QEvent* event) {
  // The page's first frame is painted: the sections left for later are
  // built on the turns after it.
  if (watched == page_ && event->type() == QEvent::Paint) {
    // Removed at the first paint, so later repaints don't start further chains of timers. The
    // event itself is passed on, and the zero timer fires after this paint is done.
    page_->removeEventFilter(this);
    QTimer::singleShot(0, this, &AuthorProfileScreen::buildNextLaterPart);
  }
  return QWidget::eventFilter(watched, event);
}

// Inserts a section in front of the fixed tail of the column. With hero 0, tabs 1, related 2 and
// stretch 3, the first section goes to 2 and the next to 3, so sections keep their order. Without
// the related row the place is count() - 1, just before the stretch. A null part, as
// buildBiography() may return, is skipped.
void AuthorProfileScreen::addPart(QWidget* part) {
  if (!part || !column_) return;
  // Before the related authors and the closing stretch.
  const int related = related_ ? column_->indexOf(related_) : -1;
  column_->insertWidget(related >= 0 ? related : column_->count() - 1, part);
}

// Builds one section and sets a timer for the next, which lets painting and input in between. The
// queue may have been emptied by finishBuilding() or by a rebuild since the timer was set, hence
// the check at the start.
void AuthorProfileScreen::buildNextLaterPart() {
  if (laterParts_.empty()) return;
  // Moved out before pop_front() destroys the queue's element, and run after it, so the queue is
  // already in its new state while the section is being built.
  const std::function<QWidget*()> build = std::move(laterParts_.front());
  laterParts_.pop_front();
  addPart(build());
  if (!laterParts_.empty()) QTimer::singleShot(0, this, &AuthorProfileScreen::buildNextLaterPart);
}

// Builds what is left in this same turn. The timers that buildNextLaterPart() sets on the way find
// an empty queue and do nothing.
void AuthorProfileScreen::finishBuilding() {
  while (!laterParts_.empty()) buildNextLaterPart();
}

// Works out the grid's height by arithmetic, before any grid exists. A stack 392 wide leaves 360
// for the grid and so three columns; at 391 it is 359 and two, which makes the grid taller in
// rows. Returns false while the stack has no usable width, and the page is then built whole.
bool AuthorProfileScreen::worksFillTheView() const {
  const AuthorProfileResponse& profile = *state_->profile();
  if (!state_->showsWorks() || profile.authoredBooks.isEmpty()) return false;
  // The stack's size: the page's view may not have been placed yet.
  const int width = body_->width() - 2 * kSide;
  return width > 0 && AuthorBooksGrid::heightFor(int(profile.authoredBooks.size()), width) >= body_->height();
}

// Must run only when the state's body is Page: the profile is dereferenced here and in the
// builders without a check. The hero, tabs, related row and stretch are placed first, and the
// sections are then inserted between them by addPart(), whether they are built now or later.
QWidget* AuthorProfileScreen::buildPage(bool atTop) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("AuthorProfileContent"));
  page->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(page);
  column_ = column;
  column->setContentsMargins(kSide, 12, kSide, 24);
  column->setSpacing(16);
  column->addWidget(buildHero());
  column->addWidget(buildTabs());
  // Each entry builds its section when called, not now. Queued entries run after this method has
  // returned, so they capture this and a copy of kind, and no reference to a local.
  std::deque<std::function<QWidget*()>> parts;
  if (state_->showsWorks()) parts.emplace_back([this] { return buildWorks(); });
  if (state_->showsBiography()) parts.emplace_back([this] { return buildBiography(); });
  for (AuthorMaterialKind kind : kKinds)
    if (state_->showsMaterial(kind)) parts.emplace_back([this, kind] { return buildMaterialSection(kind); });
  // A page opened at its top whose works grid alone runs past the view
  // shows nothing under the works in its first frame: those sections are
  // built on the turns after it, one a turn.
  const bool later = atTop && worksFillTheView();
  const AuthorProfileResponse& profile = *state_->profile();
  if (!profile.relatedAuthors.isEmpty()) {
    if (!related_) {
      related_ =
          new AuthorCirclesSection(state_->inputs().categoryScope, state_->localBooks(), 0, nullptr, state_->service());
      related_->setObjectName(QStringLiteral("AuthorProfileRelated"));
    } else {
      // The row was kept from the last page and is given the current scope and books in place of
      // being made again.
      related_->setConfiguration(state_->inputs().categoryScope, state_->localBooks());
    }
    column->addWidget(related_);
  } else if (related_) {
    // showState() has taken the row out of the old page, so it has no parent that would delete it.
    // The pointer is cleared before sections are added, as addPart() looks for the row in the
    // column.
    related_->deleteLater();
    related_ = nullptr;
  }
  column->addStretch(1);
  bool first = true;
  // When sections are put off, the works section comes first in parts, since worksFillTheView() is
  // true only if works are shown. It is built now, and the rest go to laterParts_ in their order.
  for (auto& part : parts) {
    if (first || !later)
      addPart(part());
    else
      laterParts_.push_back(std::move(part));
    first = false;
  }
  return page;
}

// Subtitle, Wikipedia chip and summary are added only when they hold text, so an empty one leaves
// no gap in the spacing. The portrait, the name and the counters are present in each hero.
QWidget* AuthorProfileScreen::buildHero() {
  const AppTheme& theme = AppTheme::current();
  const AuthorProfileResponse& profile = *state_->profile();
  auto* hero = new QWidget;
  hero->setObjectName(QStringLiteral("AuthorProfileHero"));
  auto* column = new QVBoxLayout(hero);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  auto* portrait = new AuthorAvatarView(profile.initials, state_->avatarUrl());
  portrait->setObjectName(QStringLiteral("AuthorProfilePortrait"));
  portrait->setFixedSize(kPortrait, kPortrait);
  top->addWidget(portrait, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  const QString subtitle = state_->subtitleLine();
  if (!subtitle.isEmpty()) {
    auto* line = text(subtitle, inked(theme.textTheme.bodyMedium, theme.accents.accent, 13, 600), nullptr, 1);
    line->setObjectName(QStringLiteral("AuthorProfileSubtitle"));
    lines->addWidget(line);
  }
  auto* name = text(profile.name, inked(theme.textTheme.headlineSmall, theme.inks.ink, 24, 800));
  name->setObjectName(QStringLiteral("AuthorProfileName"));
  lines->addWidget(name);
  const QString wiki = profile.wikipediaUrl.value_or(QString()).trimmed();
  if (!wiki.isEmpty()) {
    auto* chip = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Уикипедия беті ↗")));
    chip->setObjectName(QStringLiteral("AuthorProfileWikipedia"));
    chip->setCursor(Qt::PointingHandCursor);
    setButtonKind(chip, ButtonKind::Outlined);
    // Captures the address by value: the profile it came from can be replaced by a reload while
    // this chip is still on the screen.
    connect(chip, &QPushButton::clicked, this, [wiki] { AuthorProfileState::openExternalUrl(wiki); });
    // AlignLeading follows the layout direction, so the chip moves to the right edge when the
    // screen runs right to left.
    lines->addWidget(chip, 0, Qt::AlignLeading);
  }
  lines->addStretch(1);
  top->addLayout(lines, 1);
  column->addLayout(top);
  const QString summary = profile.biographySummary.value_or(QString()).trimmed();
  if (!summary.isEmpty()) {
    auto* about = text(summary, inked(theme.textTheme.bodyMedium, theme.inks.secondary, 14));
    about->setObjectName(QStringLiteral("AuthorProfileSummary"));
    column->addWidget(about);
  }
  QList<AuthorStatRow::Stat> stats;
  for (const AuthorCounter& counter : state_->counters()) stats.append({counter.value, counter.label});
  auto* row = new AuthorStatRow(stats);
  row->setObjectName(QStringLiteral("AuthorProfileCounters"));
  column->addWidget(row);
  // Clear glass: a blur behind a card this large costs more than a frame.
  auto* glass = new DiscoveryGlass(hero, QMargins(18, 18, 18, 18), 24, false);
  glass->setObjectName(QStringLiteral("AuthorProfileHeroCard"));
  return glass;
}

QWidget* AuthorProfileScreen::buildTabs() {
  const AppTheme& theme = AppTheme::current();
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  // The old buttons are deleted with the old page, so their pointers must not stay in the list.
  tabs_.clear();
  // The card's fill and border are written as #AARRGGBB to keep their transparency; the other
  // colours use the plain #RRGGBB form. %4, the accent, serves the checked chip's fill and border
  // and the focus ring.
  const QString chip = QStringLiteral(
                           "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px;"
                           " padding: 6px 14px; font-weight: 600; }"
                           "QPushButton:checked { background: %4; color: %5; border-color: %4; }"
                           "QPushButton:focus { border: 2px solid %4; }")
                           .arg(theme.components.cardFill.name(QColor::HexArgb), theme.inks.ink.name(),
                                theme.components.cardBorder.name(QColor::HexArgb), theme.accents.accent.name(),
                                theme.inks.onAccent.name());
  for (const AuthorTabChip& tab : state_->tabs()) {
    auto* button = new QPushButton(ToteTextTransformer::transform(tab.label));
    button->setObjectName(QStringLiteral("author-tab-") + tab.key);
    button->setCheckable(true);
    button->setChecked(tab.key == state_->selectedTab());
    button->setCursor(Qt::PointingHandCursor);
    const QString key = tab.key;
    // A checkable button has already flipped itself when clicked arrives, so the mark is set back
    // to what the state says. A click on the selected chip would otherwise uncheck it; a newly
    // clicked one gets its mark when the strip is rebuilt after the tab changes. setChecked()
    // doesn't emit clicked, so this can't loop.
    connect(button, &QPushButton::clicked, this, [this, key, button] {
      button->setChecked(key == state_->selectedTab());
      state_->selectTab(key);
    });
    row->addWidget(button);
    tabs_ << button;
  }
  row->addStretch(1);
  // One sheet for the strip rather than one per chip: each sheet is parsed
  // and polished on its own.
  strip->setStyleSheet(chip);
  auto* scroller = new QScrollArea;
  scroller->setObjectName(QStringLiteral("AuthorProfileTabs"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->viewport()->setAutoFillBackground(false);
  scroller->setStyleSheet(style_sheets::clearScrollArea());
  scroller->setWidget(strip);
  // After setWidget, which fills the widget's ground: the chips stand on
  // the backdrop.
  strip->setAutoFillBackground(false);
  // Asked for after the style sheet is set, so the chips' padding and border count. A strip with a
  // hint of 36 gives a fixed height of 40. Both scroll bars are off, so no room is kept for one.
  scroller->setFixedHeight(strip->sizeHint().height() + 4);
  return scroller;
}

QWidget* AuthorProfileScreen::sectionTitle(const QString& title, const QString& subtitle) {
  const AppTheme& theme = AppTheme::current();
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(2, 4, 2, 0);
  column->setSpacing(2);
  column->addWidget(text(title, inked(theme.textTheme.titleMedium, theme.inks.ink, 19, 800)));
  if (!subtitle.isEmpty())
    column->addWidget(text(subtitle, inked(theme.textTheme.bodySmall, theme.inks.secondary, 13)));
  return box;
}

// The object name goes to the text, not to the card around it, so a search by that name finds the
// label.
QWidget* AuthorProfileScreen::notePanel(const QString& note, const QString& objectName) {
  const AppTheme& theme = AppTheme::current();
  auto* view = text(note, inked(theme.textTheme.bodyMedium, theme.inks.secondary, 14));
  view->setObjectName(objectName);
  return panel(view);
}

// Books are made from the items one for one and in the same order, so the index the grid reports
// is also the index in items. The lambda keeps its own copy of the list, which stays matched to
// this grid even if the profile changes.
AuthorBooksGrid* AuthorProfileScreen::buildBooksGrid(const QList<AuthorBookItem>& items) {
  QList<BookModel> books;
  books.reserve(items.size());
  for (const AuthorBookItem& item : items) books << state_->toBookModel(item);
  auto* grid = new AuthorBooksGrid(books);
  connect(grid, &AuthorBooksGrid::activated, this, [this, items](int index) {
    if (index >= 0 && index < items.size()) state_->openAuthorBook(items[index]);
  });
  return grid;
}

QWidget* AuthorProfileScreen::buildWorks() {
  const AuthorProfileResponse& profile = *state_->profile();
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("author-works"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(sectionTitle(QStringLiteral("Шығармалары"), state_->worksSubtitle()));
  const QList<AuthorArticleItem> stories = AuthorProfileState::stories(profile);
  if (!profile.authoredBooks.isEmpty()) column->addWidget(buildBooksGrid(profile.authoredBooks));
  if (!stories.isEmpty()) {
    QList<AuthorTile> tiles;
    for (const AuthorArticleItem& item : stories) tiles << articleTile(item);
    auto* list = new AuthorTileList(tiles);
    list->setObjectName(QStringLiteral("author-stories"));
    connect(list, &AuthorTileList::activated, this, [this, stories](int index) {
      if (index >= 0 && index < stories.size()) state_->openAuthorArticle(stories[index]);
    });
    column->addWidget(list);
  }
  // The note stands in only when both lists are empty; one book or one story is enough to leave it
  // out.
  if (profile.authoredBooks.isEmpty() && stories.isEmpty())
    column->addWidget(notePanel(AuthorProfileState::kNoWorksNote, QStringLiteral("author-works-note")));
  return section;
}

QWidget* AuthorProfileScreen::buildBiography() {
  const AppTheme& theme = AppTheme::current();
  const AuthorProfileResponse& profile = *state_->profile();
  const QList<AuthorWebMaterial> links = AuthorProfileState::biographyMaterials(profile);
  // Returns null rather than an empty section; addPart() accepts that and adds nothing. Links
  // alone are enough for a section, then without the biography title.
  if (profile.biographySections.isEmpty() && links.isEmpty()) return nullptr;
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("author-biography"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  if (!profile.biographySections.isEmpty()) {
    column->addWidget(sectionTitle(QStringLiteral("Өмірбаяны және шығармашылық жолы"),
                                   QStringLiteral("Энциклопедиялық деректер мен өмір кезеңдері")));
    for (const AuthorBiographySection& part : profile.biographySections) {
      auto* box = new QWidget;
      auto* inner = new QVBoxLayout(box);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->setSpacing(6);
      inner->addWidget(text(part.heading, inked(theme.textTheme.titleSmall, theme.inks.ink, 15, 700)));
      inner->addWidget(text(part.content, inked(theme.textTheme.bodyMedium, theme.inks.secondary, 14)));
      column->addWidget(panel(box));
    }
  }
  if (!links.isEmpty()) {
    QList<AuthorTile> tiles;
    for (const AuthorWebMaterial& material : links) tiles << webTile(material);
    auto* list = new AuthorTileList(tiles);
    list->setObjectName(QStringLiteral("author-biography-links"));
    connect(list, &AuthorTileList::activated, this, [links](int index) {
      if (index >= 0 && index < links.size()) AuthorProfileState::openExternalUrl(links[index].url);
    });
    column->addWidget(list);
  }
  return section;
}

// Stacks what exists for the kind in a fixed order: articles, books about the author, web links,
// uploaded media. Books appear only under article, and uploads only under media. Each list's
// handler holds a copy of the items it was built from and checks the index against it.
QWidget* AuthorProfileScreen::buildMaterialSection(AuthorMaterialKind kind) {
  const AppTheme& theme = AppTheme::current();
  const AuthorProfileResponse& profile = *state_->profile();
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("author-material-") + AuthorProfileState::kindKey(kind));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(sectionTitle(AuthorProfileState::kindLabel(kind), state_->materialSubtitle(kind)));

  const QList<AuthorArticleItem> items = AuthorProfileState::materialsOf(profile, kind);
  if (!items.isEmpty()) {
    QList<AuthorTile> tiles;
    for (const AuthorArticleItem& item : items) tiles << articleTile(item);
    auto* list = new AuthorTileList(tiles);
    list->setObjectName(QStringLiteral("author-material-items"));
    connect(list, &AuthorTileList::activated, this, [this, items](int index) {
      if (index >= 0 && index < items.size()) state_->openAuthorArticle(items[index]);
    });
    column->addWidget(list);
  }
  if (kind == AuthorMaterialKind::article && !profile.researchBooksAboutAuthor.isEmpty())
    column->addWidget(buildBooksGrid(profile.researchBooksAboutAuthor));
  const QList<AuthorWebMaterial> links = AuthorProfileState::webMaterials(profile, kind);
  if (!links.isEmpty()) {
    QList<AuthorTile> tiles;
    for (const AuthorWebMaterial& material : links) tiles << webTile(material);
    auto* list = new AuthorTileList(tiles);
    list->setObjectName(QStringLiteral("author-material-links"));
    connect(list, &AuthorTileList::activated, this, [links](int index) {
      if (index >= 0 && index < links.size()) AuthorProfileState::openExternalUrl(links[index].url);
    });
    column->addWidget(list);
  }
  // Set while uploads are loading and also when loading them failed. In both cases a spinner or a
  // message is already shown, and the empty note below would wrongly say that there is nothing.
  bool mediaBusy = false;
  if (kind == AuthorMaterialKind::media) {
    const QList<UploadedMediaItem> media = state_->mediaItems();
    if (!media.isEmpty()) {
      QList<AuthorTile> tiles;
      for (const UploadedMediaItem& item : media) tiles << mediaTile(item);
      auto* list = new AuthorTileList(tiles);
      list->setObjectName(QStringLiteral("author-media-items"));
      connect(list, &AuthorTileList::activated, this, [this, media](int index) {
        if (index >= 0 && index < media.size())
          state_->run(state_->openMedia(media[index]), QStringLiteral("author page: media"));
      });
      column->addWidget(list);
    }
    if (state_->isMediaLoading()) {
      mediaBusy = true;
      auto* spinner = new Spinner(Spinner::smallLook());
      spinner->setObjectName(QStringLiteral("author-media-spinner"));
      column->addWidget(spinner, 0, Qt::AlignHCenter);
    }
    if (const std::optional<QString>& error = state_->mediaError()) {
      mediaBusy = true;
      auto* box = new QWidget;
      auto* inner = new QVBoxLayout(box);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->setSpacing(10);
      auto* message = text(*error, inked(theme.textTheme.bodyMedium, theme.accents.danger, 14, 600));
      message->setObjectName(QStringLiteral("author-media-error"));
      inner->addWidget(message);
      auto* retry = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Қайта көру")));
      retry->setObjectName(QStringLiteral("author-media-retry"));
      setButtonKind(retry, ButtonKind::Outlined);
      connect(retry, &QPushButton::clicked, this, [this] {
        // The profile is read again at the click, not captured at build time, so the retry loads
        // media for the profile then held, and does nothing if there is none.
        if (state_->profile()) state_->run(state_->loadMedia(*state_->profile()), QStringLiteral("author page: media"));
      });
      inner->addWidget(retry, 0, Qt::AlignLeading);
      column->addWidget(panel(box));
    }
  }
  if (state_->materialCount(kind) == 0 && !mediaBusy)
    column->addWidget(notePanel(AuthorProfileState::kEmptyNote, QStringLiteral("author-material-empty")));
  return section;
}

// The state only asks for a book, article or media item to be opened; this slot and the two after
// it do the navigation, as the routes need a widget to start from.
void AuthorProfileScreen::openBook(std::shared_ptr<BookModel> book) {
  // The reader fetches the document itself when it is not on the machine.
  spawn(Routes::current().openReader(this, std::move(book)), QStringLiteral("author page: book"));
}

void AuthorProfileScreen::openArticle(const ArticleModel& article) {
  ArticleRoute route{article.id, article.title, article};
  spawn(Routes::current().openArticle(this, std::move(route)), QStringLiteral("author page: article"));
}

void AuthorProfileScreen::openMedia(const UploadedMediaItem& item, const std::optional<QString>& countryCode,
                                    const QString& label) {
  spawn(MediaCatalogNavigation::openUpload(this, item, countryCode, label), QStringLiteral("author page: media"));
}

}  // namespace maralen
