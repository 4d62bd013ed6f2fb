/*
 * Shows one lesson: a header, a card that holds the player, an error or the access gate, and three
 * tabs under it. LessonPlayerState drives the playing, and LessonPageState, built on top of it,
 * holds what the page shows. The widgets are built once in the constructor, and from then on
 * signals of the two states call the show methods, which read the state again and redraw. User
 * input goes the other way, into page_, and comes back as signals. Moving on to the next lesson
 * replaces the whole screen with a new one.
 */
#include "screens/courses/lesson_player_screen.h"

#include "controllers/courses/lesson_comment_list_model.h"
#include "controllers/settings_controller.h"
#include "platform/reduced_motion.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/discovery_colors.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/courses/lesson_access_gate.h"
#include "widgets/courses/lesson_buttons.h"
#include "widgets/courses/lesson_comment_delegate.h"
#include "widgets/courses/lesson_error_card.h"
#include "widgets/courses/lesson_player_card.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/model_list_view.h"
#include "widgets/resilient_network_image.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace maralen {
namespace {

// Paragraphs added to the introduction in one turn of the event loop, so a
// long text fills in without holding up the window.
constexpr int kParagraphBatch = 40;
// Upper limit, in pixels, for the comment field's height; see fitField().
constexpr int kFieldMaxHeight = 160;

// Works on a copy of the style, so the theme's text styles are not changed.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// The lesson text's own face: the built-in Kazakh text font.
TextStyle lessonFace(double size, int weight, double lineHeight, const QColor& color) {
  TextStyle style;
  style.fontFamily = AppTheme::kazakhTextFontFamily();
  style.fontSize = size;
  style.fontWeight = weight;
  style.lineHeight = lineHeight;
  style.color = color.rgba();
  return style;
}

// AlignAbsolute stops Qt from mirroring the alignment: these texts stay on the physical right in
// both layout directions. The header's AlignLeading texts change sides with the direction instead.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignAbsolute;

QWidget* transparentScrollContent(QScrollArea* scroll) {
  auto* content = new QWidget;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  scroll->setWidget(content);
  // Has to follow setWidget(), which turns autoFillBackground on for the widget it is given; set
  // any earlier, the content would cover the glass behind it with a solid fill.
  content->setAutoFillBackground(false);
  return content;
}

// The card's pages, measured by the one shown: the card is as tall as
// what it shows, within its bounds.
class ShownPageStack final : public QStackedWidget {
 public:
  // QStackedWidget's own hint covers its largest page. Since this one depends on the current page,
  // a page change must be followed by updateGeometry(), as showLayout() does. With no page yet the
  // base hint is used.
  QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint(); }
  QSize minimumSizeHint() const override {
    return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
  }
};

// A bordered card of the introduction.
class InfoCard final : public QWidget {
 public:
  explicit InfoCard(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colours are looked up at paint time, so a repaint is enough for the card to take on a
    // changed theme.
    const bool dark = DiscoveryColors::isDarkFor(this);
    painter.setPen(QPen(DiscoveryColors(dark).edge(), 1));
    painter.setBrush(course_colors::infoCard(dark));
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the border inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }
};

// The grey box that stands in for the lesson picture while it loads.
class PictureWait final : public QWidget {
 public:
  explicit PictureWait(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedHeight(200);
    auto* layout = new QVBoxLayout(this);
    auto* ring = new Spinner(Spinner::smallLook(), this);
    ring->setRunning(true);
    layout->addWidget(ring, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(course_colors::kPictureWait));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
  }
};

// Equal stretches above and below hold the icon and the two texts in the vertical middle. Callers
// may pass a null parent when they put the box straight into a stacked widget, which then takes it
// over.
QWidget* centredNote(MaterialGlyph glyph, const QString& title, const QString& line, QWidget* parent) {
  const AppTheme& theme = AppTheme::current();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  column->addWidget(new MaterialGlyphView(glyph, 56, theme.inks.hint, box), 0, Qt::AlignHCenter);
  auto* heading = new ToteText(title, box);
  TextStyle headingStyle = inked(theme.textTheme.titleMedium, theme.inks.secondary);
  headingStyle.fontWeight = 700;
  heading->setTextStyle(headingStyle);
  heading->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  auto* under = new ToteText(line, box);
  under->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.hint));
  under->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(under);
  column->addStretch(1);
  return box;
}

// The arguments are guarded pointers taken by value, because the coroutine outlives the call that
// started it and the screen can be closed while the sign-in is open.
QCoro::Task<void> askSignIn(QPointer<QWidget> from, QPointer<LessonPageState> page) {
  if (!from || !page) co_return;
  // Held in a named local, the task lives in the coroutine's frame for as long as it is awaited.
  auto asking = Routes::current().signIn(from);
  const std::optional<bool> answer = co_await asking;
  // Both are tested again after the wait, since either may have been destroyed meanwhile. The
  // answer is passed on as it came, including the case of no answer.
  if (!from || !page) co_return;
  auto ending = page->signInEnded(answer);
  co_await ending;
}

}  // namespace

LessonPlayerScreen::LessonPlayerScreen(LessonPlayerInput input, LessonPlayerEngine engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  setObjectName(QStringLiteral("LessonPlayerScreen"));
  // engine_ took its copy in the initialiser list, before the parameter is moved from here;
  // advance() needs that copy to open the next lesson.
  state_ = new LessonPlayerState(std::move(input), std::move(engine), this);
  page_ = new LessonPageState(state_, this);
  // Set before the views are built, because buildCommentsTab() reads the layout direction for the
  // comment delegate. Without a settings controller the direction is left alone here.
  if (SettingsController* settings = SettingsController::existing())
    setLayoutDirection(settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);

  frame_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);
  loading_ = new GlassScaffold(nullptr, buildLoadingView(), nullptr, nullptr, false, std::nullopt);
  // buildPage() creates the gate, the error card, the glass cards, the tabs and the comment field,
  // so it must run before the connections below, which use them as receivers or in their handlers.
  content_ = new GlassScaffold(nullptr, buildPage(), nullptr, nullptr, false, std::nullopt);
  frame_->addWidget(loading_);
  frame_->addWidget(content_);

  // The animation runs from 0 to 1 as a share of the way and not as a height, so the same object
  // serves any pair of bounds held in from_ and target_.
  bounds_ = new QVariantAnimation(this);
  bounds_->setObjectName(QStringLiteral("LessonCardBoundsAnimation"));
  bounds_->setStartValue(0.0);
  bounds_->setEndValue(1.0);
  bounds_->setDuration(LessonPageState::kBoundsAnimationMs);
  bounds_->setEasingCurve(QEasingCurve::OutCubic);
  connect(bounds_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double t = value.toDouble();
    // Blends linearly and rounds to whole pixels: from 200 to 300 at t = 0.25 gives 225.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    cardGlass_->setMinimumHeight(mix(from_.minHeight, target_.minHeight));
    cardGlass_->setMaximumHeight(mix(from_.maxHeight, target_.maxHeight));
  });
  // While the bounds move, the two cards that move show their plain fill:
  // the blur behind them would be made anew at every step.
  connect(bounds_, &QVariantAnimation::stateChanged, this, [this](QAbstractAnimation::State now) {
    // Leaving the Running state brings the frosted look back, whether the motion reached its end
    // or applyBounds() stopped it.
    const bool moving = now == QAbstractAnimation::Running;
    cardGlass_->setFrosted(!moving);
    pagesGlass_->setFrosted(!moving);
  });

  // The player state and the page state post their notices separately, and both kinds are shown on
  // this screen.
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  connect(page_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  connect(state_, &LessonPlayerState::advanceRequested, this, &LessonPlayerScreen::advance);
  connect(page_, &LessonPageState::layoutChanged, this, &LessonPlayerScreen::showLayout);
  connect(page_, &LessonPageState::gateChanged, gate_, &LessonAccessGate::refresh);
  connect(page_, &LessonPageState::enrollmentPasswordCleared, gate_, &LessonAccessGate::refresh);
  connect(page_, &LessonPageState::contentReady, this, &LessonPlayerScreen::showContent);
  connect(page_, &LessonPageState::commentsChanged, this, &LessonPlayerScreen::showComments);
  connect(page_, &LessonPageState::commentInputChanged, this, &LessonPlayerScreen::showCommentInput);
  connect(page_, &LessonPageState::commentSent, this, [this] {
    // Clearing the field fires textChanged, which also empties the draft in page_ and shrinks the
    // field to one line.
    field_->clear();
    field_->clearFocus();
  });
  connect(page_, &LessonPageState::loginRequested, this, &LessonPlayerScreen::promptLogin);
  // The chosen tab is held by page_. A tap on the tab bar goes to page_->setCurrentTab(), and this
  // signal then moves the bar and the pages together, so they share one index.
  connect(page_, &LessonPageState::tabChanged, this, [this](int tab) {
    tabs_->setCurrentIndex(tab);
    pages_->setCurrentIndex(tab);
  });
  connect(errorCard_, &LessonErrorCard::detailsRequested, this, &LessonPlayerScreen::showErrorDetailsDialog);
  if (SettingsController* settings = SettingsController::existing()) {
    connect(settings, &SettingsController::scriptChanged, this, &LessonPlayerScreen::followScript);
    // The switch redraws itself on every change of the settings; the
    // header's own tooltip goes back on after it.
    connect(settings, &SettingsController::themeChanged, this, [this] {
      SettingsController* now = SettingsController::existing();
      if (auto* toggle = qobject_cast<DiscoveryScriptToggle*>(scriptToggle_))
        toggle->button()->setToolTip(
            ToteTextTransformer::transform(LessonPageState::scriptToggleTooltip(now && now->useToteScript())));
    });
  }
  // The signals report later changes only, so the starting state is drawn by calling each show
  // method once. showLayout() finds boundsApplied_ still unset and puts the card's first bounds in
  // place without motion.
  followScript();
  showLayout();
  showContent();
  showComments();
  showCommentInput();
}

LessonPlayerScreen::~LessonPlayerScreen() {
  // A motion cut short tells nobody: the views it moves go with the screen.
  bounds_->disconnect(this);
  bounds_->stop();
  if (dialog_) dialog_->deleteLater();
  // The last position is saved and the players end before the widgets go.
  page_->dispose();
  // page_ was built on state_, so it is disposed first and state_ after it.
  state_->dispose();
}

bool LessonPlayerScreen::showsLoadingView() const {
  return frame_->currentWidget() == loading_;
}

QWidget* LessonPlayerScreen::shownCardContent() const {
  return cardStack_->currentWidget();
}

// In the middle of a motion these are the interpolated values. applyBounds() starts from them, so
// a new target continues from what is on screen without a jump.
LessonCardBounds LessonPlayerScreen::shownBounds() const {
  return {cardGlass_->minimumHeight(), cardGlass_->maximumHeight()};
}

bool LessonPlayerScreen::boundsAnimating() const {
  return bounds_->state() == QAbstractAnimation::Running;
}

// --- Building --------------------------------------------------------------------

QWidget* LessonPlayerScreen::buildLoadingView() {
  const AppTheme& theme = AppTheme::current();
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("LessonPageLoading"));
  auto* column = new QVBoxLayout(view);
  column->addStretch(1);
  auto* ring = new Spinner(Spinner::pageLook(), view);
  ring->setColor(theme.accents.accent);
  ring->setRunning(true);
  column->addWidget(ring, 0, Qt::AlignHCenter);
  auto* text = new ToteText(QStringLiteral("Жүктелуде..."), view);
  text->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
  text->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(text);
  column->addStretch(1);
  return view;
}

QWidget* LessonPlayerScreen::buildLessonHeader() {
  const AppTheme& theme = AppTheme::current();
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("LessonHeader"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  auto* back = new GlassIconButton(AppIcon::ArrowBack, QStringLiteral("Back"), std::nullopt, bar);
  back->setObjectName(QStringLiteral("LessonBackButton"));
  back->setFixedSize(40, 40);
  // Leaving goes through the navigator, which is told which screen asks.
  connect(back, &GlassIconButton::pressed, this, [this] { AppNavigator::back(this); });
  row->addWidget(back);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new ToteText(state_->input().content.title, bar);
  title->setObjectName(QStringLiteral("LessonHeaderTitle"));
  TextStyle titleStyle = inked(theme.textTheme.titleMedium, theme.inks.ink);
  titleStyle.fontWeight = 700;
  title->setTextStyle(titleStyle);
  // One line with an ellipsis keeps a long title from making the header taller, which would take
  // height from the tabs below.
  title->setMaxLines(1);
  title->setOverflow(TextOverflow::Ellipsis);
  title->setTextAlignment(Qt::AlignLeading);
  titles->addWidget(title);
  auto* course = new ToteText(state_->input().courseTitle, bar);
  course->setObjectName(QStringLiteral("LessonPlayerCourseTitle"));
  course->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
  course->setMaxLines(1);
  course->setOverflow(TextOverflow::Ellipsis);
  course->setTextAlignment(Qt::AlignLeading);
  titles->addWidget(course);
  row->addLayout(titles, 1);
  auto* toggle = new DiscoveryScriptToggle(nullptr, bar);
  toggle->setObjectName(QStringLiteral("LessonScriptToggle"));
  // Kept so that followScript() and the theme handler can set the tooltip again.
  scriptToggle_ = toggle;
  row->addWidget(toggle);
  // The glass wraps the bar, and it is the glass that is returned and stored in header_.
  auto* glass = new DiscoveryGlass(bar, QMargins(), 20, true);
  glass->setObjectName(QStringLiteral("LessonHeaderBar"));
  return glass;
}

QWidget* LessonPlayerScreen::buildPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(10);
  header_ = buildLessonHeader();
  column->addWidget(header_);

  cardStack_ = new ShownPageStack;
  cardStack_->setObjectName(QStringLiteral("LessonCardStack"));
  card_ = new LessonPlayerCard(state_);
  errorCard_ = new LessonErrorCard(page_);
  gate_ = new LessonAccessGate(page_);
  cardStack_->addWidget(card_);
  cardStack_->addWidget(errorCard_);
  cardStack_->addWidget(gate_);
  // The height limits are set on this outer glass and not on the stack inside, so the 10-pixel
  // padding counts towards them.
  cardGlass_ = new DiscoveryGlass(cardStack_, QMargins(10, 10, 10, 10), 24, true);
  cardGlass_->setObjectName(QStringLiteral("LessonPlayerCardGlass"));
  cardGlass_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  column->addWidget(cardGlass_);

  tabs_ = new GlassTabBar(LessonPageState::tabLabels());
  tabs_->setObjectName(QStringLiteral("LessonTabBar"));
  // Set before currentChanged is connected at the end of this method, so this first index does not
  // travel back to page_.
  tabs_->setCurrentIndex(page_->currentTab());
  column->addWidget(tabs_);

  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("LessonTabPages"));
  // The order of adding is the tab number used by page_ and the tab bar: introduction 0, comments
  // 1, notes 2. A new page must keep these numbers in step with tabLabels().
  pages_->addWidget(buildIntroductionTab());
  pages_->addWidget(buildCommentsTab());
  pages_->addWidget(buildNotesTab());
  pages_->setCurrentIndex(page_->currentTab());
  pagesGlass_ = new DiscoveryGlass(pages_, QMargins(4, 4, 4, 4), 24, true);
  pagesGlass_->setObjectName(QStringLiteral("LessonTabPagesGlass"));
  // The stretch of 1 gives the tab pages whatever height the header, the card and the tab bar
  // leave over.
  column->addWidget(pagesGlass_, 1);
  connect(tabs_, &GlassTabBar::currentChanged, this, [this](int tab) { page_->setCurrentTab(tab); });
  return page;
}

QWidget* LessonPlayerScreen::buildIntroductionTab() {
  const AppTheme& theme = AppTheme::current();
  intro_ = new QScrollArea;
  intro_->setObjectName(QStringLiteral("LessonIntroduction"));
  introContent_ = transparentScrollContent(intro_);
  auto* column = new QVBoxLayout(introContent_);
  column->setContentsMargins(16, 16, 16, 20);
  column->setSpacing(12);
  const CourseContent& content = state_->input().content;
  auto* title = new ToteText(content.title, introContent_);
  title->setObjectName(QStringLiteral("LessonIntroTitle"));
  title->setTextStyle(lessonFace(22, 700, 1.4, theme.inks.ink));
  title->setTextAlignment(kRight);
  column->addWidget(title);
  auto* course = new ToteText(state_->input().courseTitle, introContent_);
  course->setObjectName(QStringLiteral("LessonIntroCourse"));
  course->setTextStyle(lessonFace(15, 400, 1.4, theme.inks.secondary));
  course->setTextAlignment(kRight);
  column->addWidget(course);

  if (const std::optional<QString> picture = page_->lessonImageUrl()) {
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = QStringList{*picture};
    inputs.fit = ResilientNetworkImage::Fit::Cover;
    inputs.cornerRadius = 16;
    // A factory and not a widget: each call makes a fresh, parentless box for the image to place.
    inputs.loadingPlaceholder = [] { return new PictureWait; };
    auto* image = new ResilientNetworkImage(inputs, introContent_);
    image->setObjectName(QStringLiteral("LessonIntroImage"));
    image->setFixedHeight(220);
    // The error handler needs the image it hides, so it can be made only after the image exists.
    // It holds a guarded pointer, and a failure reported after the image is gone does nothing.
    const QPointer<ResilientNetworkImage> shown(image);
    // A picture that cannot be loaded leaves no trace.
    inputs.onTerminalError = [shown] {
      if (shown) shown->hide();
    };
    // Hands the inputs over a second time, now with the error handler in them; the constructor
    // received them without it.
    image->setInputs(inputs);
    column->addWidget(image);
  }

  // For a lesson without text paragraphsColumn_ stays null, and showContent() takes that as its
  // sign to do nothing. The paragraphs themselves are added later by addParagraphs().
  if (page_->hasTextContent()) {
    auto* heading = new ToteText(QStringLiteral("Мазмұны"), introContent_);
    heading->setObjectName(QStringLiteral("LessonContentsHeading"));
    heading->setTextStyle(lessonFace(18, 700, 1.4, theme.inks.ink));
    heading->setTextAlignment(kRight);
    column->addWidget(heading);
    auto* paragraphs = new QWidget(introContent_);
    paragraphs->setObjectName(QStringLiteral("LessonContents"));
    paragraphsColumn_ = new QVBoxLayout(paragraphs);
    paragraphsColumn_->setContentsMargins(0, 0, 0, 0);
    paragraphsColumn_->setSpacing(16);
    column->addWidget(paragraphs);
  }
  column->addWidget(buildLessonInfoCard());
  // Takes up the spare height, so a short introduction stays at the top and its rows are not
  // spread out.
  column->addStretch(1);
  // Passes the scroll position to page_ at every change, in the scroll bar's own units.
  connect(intro_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { page_->onIntroductionScrolled(value); });
  return intro_;
}

QWidget* LessonPlayerScreen::buildLessonInfoCard() {
  const AppTheme& theme = AppTheme::current();
  auto* card = new InfoCard(introContent_);
  card->setObjectName(QStringLiteral("LessonInfoCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto* title = new ToteText(QStringLiteral("Сабақ ақпараты"), card);
  TextStyle titleStyle = inked(theme.textTheme.titleSmall, theme.inks.ink);
  titleStyle.fontWeight = 700;
  title->setTextStyle(titleStyle);
  title->setTextAlignment(Qt::AlignLeading);
  column->addWidget(title);
  for (const LessonInfoRow& info : page_->infoRows()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Rows marked as a clock get the schedule glyph; any other icon value falls back to the
    // category glyph.
    row->addWidget(new MaterialGlyphView(
        info.icon == LessonInfoRow::Icon::Clock ? MaterialGlyph::Schedule : MaterialGlyph::Category, 20,
        theme.inks.secondary, card));
    auto* label = new ToteText(info.label, card);
    label->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
    row->addWidget(label);
    // Pushes the value to the far end of the row, away from its label.
    row->addStretch(1);
    auto* value = new ToteText(info.value, card);
    value->setObjectName(QStringLiteral("LessonInfoValue"));
    TextStyle valueStyle = inked(theme.textTheme.bodyMedium, theme.inks.ink);
    valueStyle.fontWeight = 600;
    value->setTextStyle(valueStyle);
    row->addWidget(value);
    column->addLayout(row);
  }
  return card;
}

QWidget* LessonPlayerScreen::buildNotesTab() {
  auto* notes = centredNote(MaterialGlyph::EditNote, QStringLiteral("Естелік"), QStringLiteral("Жасалуда..."), nullptr);
  notes->setObjectName(QStringLiteral("LessonNotes"));
  return notes;
}

QWidget* LessonPlayerScreen::buildCommentsTab() {
  const AppTheme& theme = AppTheme::current();
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("LessonComments"));
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The pages are addressed by index in showComments(): 0 is the spinner, 1 the note for an empty
  // list, 2 the list itself. Adding them in another order would show the wrong page.
  listArea_ = new QStackedWidget(tab);
  auto* ringBox = new QWidget;
  auto* ringLayout = new QVBoxLayout(ringBox);
  auto* ring = new Spinner(Spinner::pageLook(), ringBox);
  ring->setColor(theme.accents.accent);
  ring->setRunning(true);
  ringLayout->addWidget(ring, 0, Qt::AlignCenter);
  listArea_->addWidget(ringBox);
  listArea_->addWidget(centredNote(MaterialGlyph::ChatBubble, QStringLiteral("Әзірге пікір жоқ"),
                                   QStringLiteral("Алғашқы пікірді жазыңыз"), nullptr));
  commentModel_ = new LessonCommentListModel(this);
  // The screen owns the delegate through the unique_ptr and gives the list a plain pointer, so the
  // delegate must not be replaced while the list still uses it.
  commentDelegate_ = std::make_unique<LessonCommentDelegate>(commentModel_);
  commentList_ = new ModelListView;
  commentList_->setObjectName(QStringLiteral("LessonCommentList"));
  commentDelegate_->takeLookOf(commentList_);
  // The starting direction; followScript() updates it when the script changes.
  commentDelegate_->setRightToLeft(layoutDirection() == Qt::RightToLeft);
  commentList_->setModel(commentModel_);
  commentList_->setDelegate(commentDelegate_.get());
  commentList_->viewport()->setAutoFillBackground(false);
  commentList_->setStyleSheet(style_sheets::clearFramelessItemView());
  connect(commentList_, &ModelListView::rowTapped, this, [this](int row, int region) {
    // Taps outside the like region are ignored. The row is checked against the model's present
    // size before commentAt() reads it.
    if (region != LessonCommentDelegate::kLikeRegion || row < 0 || row >= commentModel_->rowCount()) return;
    page_->run(page_->toggleCommentLike(commentModel_->commentAt(row)), QStringLiteral("lesson page: like"));
  });
  listArea_->addWidget(commentList_);
  column->addWidget(listArea_, 1);

  // The field and its send button, for a signed-in user.
  inputBar_ = new QWidget(tab);
  inputBar_->setObjectName(QStringLiteral("LessonCommentInput"));
  auto* row = new QHBoxLayout(inputBar_);
  row->setContentsMargins(12, 8, 12, 10);
  row->setSpacing(8);
  field_ = new QPlainTextEdit(inputBar_);
  field_->setObjectName(QStringLiteral("LessonCommentField"));
  field_->setPlaceholderText(ToteTextTransformer::transform(QStringLiteral("Пікір немесе сұрақ жазыңыз")));
  // Tab moves the focus on to the next widget and does not put a tab character into the comment.
  field_->setTabChangesFocus(true);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 20px; "
                                       "padding: 6px 12px; color: %3; }")
                            .arg(theme.components.fieldFill.name(QColor::HexArgb),
                                 theme.components.fieldBorder.color.name(QColor::HexArgb), theme.inks.ink.name()));
  // Lets eventFilter() see the field's key presses before the field does, for Ctrl+Enter.
  field_->installEventFilter(this);
  // Each edit, whether typed or made by clear(), keeps the draft in page_ equal to the field and
  // fits the height again.
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    page_->setCommentDraft(field_->toPlainText());
    fitField();
  });
  row->addWidget(field_, 1);
  send_ = new QPushButton(inputBar_);
  send_->setObjectName(QStringLiteral("LessonCommentSend"));
  send_->setFixedSize(44, 44);
  send_->setIcon(glyphIcon(MaterialGlyph::Send, theme.inks.onAccent, 22));
  send_->setIconSize(QSize(22, 22));
  send_->setToolTip(ToteTextTransformer::transform(QStringLiteral("Жіберу")));
  send_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 22px; border: none; }"
                                      "QPushButton:disabled { background: %2; }")
                           .arg(theme.accents.accent.name(), theme.inks.disabled.name()));
  auto* sendRing = new Spinner(Spinner::smallLook(), send_);
  sendRing->setColor(theme.inks.onAccent);
  sendRing->setRunning(true);
  // The ring is a child of the button without a layout, so its place is set by hand. It is left
  // running while hidden, and showCommentInput() has only to show or hide it.
  sendRing->move(12, 12);
  sendRing->hide();
  sendRing_ = sendRing;
  connect(send_, &QPushButton::clicked, this, &LessonPlayerScreen::submitComment);
  row->addWidget(send_, 0, Qt::AlignBottom);
  column->addWidget(inputBar_);

  // In its place for a guest: no action.
  loginBar_ = new QWidget(tab);
  loginBar_->setObjectName(QStringLiteral("LessonCommentLoginBar"));
  auto* login = new QHBoxLayout(loginBar_);
  login->setContentsMargins(16, 12, 16, 14);
  login->setSpacing(8);
  login->addStretch(1);
  login->addWidget(new MaterialGlyphView(MaterialGlyph::Lock, 20, theme.inks.secondary, loginBar_));
  auto* loginText = new ToteText(QStringLiteral("Алдымен жүйеге кіріңіз"), loginBar_);
  loginText->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
  login->addWidget(loginText);
  login->addStretch(1);
  column->addWidget(loginBar_);
  // textChanged has not fired yet, so the height of the empty field is set here.
  fitField();
  return tab;
}

// --- Showing the state -----------------------------------------------------------------

void LessonPlayerScreen::showLayout() {
  // A layout signal that arrives once page_ is disposed redraws nothing.
  if (page_->isDisposed()) return;
  const bool loading = page_->showsLoadingView();
  frame_->setCurrentWidget(loading ? loading_ : content_);
  // Denied access goes before an error: when both hold, the gate is shown. The gate and the error
  // card are refreshed here because their content depends on the state at this moment.
  if (state_->accessDenied()) {
    cardStack_->setCurrentWidget(gate_);
    gate_->refresh();
  } else if (state_->hasError()) {
    cardStack_->setCurrentWidget(errorCard_);
    errorCard_->refresh();
  } else {
    cardStack_->setCurrentWidget(card_);
  }
  // The stack's size hint has changed with its page, and the layout does not ask for it again
  // until told.
  cardStack_->updateGeometry();
  // The card moves to its new bounds only when the page itself is on show and earlier bounds were
  // applied. The first bounds, and those set behind the loading view, are put in place at once.
  applyBounds(!loading && boundsApplied_);
}

void LessonPlayerScreen::applyBounds(bool animate) {
  const LessonCardBounds target = page_->cardBounds();
  // The same target again is ignored, so repeated layout signals neither restart a running motion
  // nor cut it short.
  if (boundsApplied_ && target == target_) return;
  // Read before the target is replaced and the motion stopped: these are the heights on screen
  // now, possibly halfway through an earlier change.
  from_ = shownBounds();
  target_ = target;
  boundsApplied_ = true;
  // A motion still running would go on writing its own heights over the ones set below.
  bounds_->stop();
  // With reduced motion switched on the card takes the final bounds in one step, as it does when
  // the caller asks for no animation.
  if (!animate || ReducedMotion::enabled()) {
    cardGlass_->setMinimumHeight(target.minHeight);
    cardGlass_->setMaximumHeight(target.maxHeight);
    return;
  }
  bounds_->start();
}

void LessonPlayerScreen::showContent() {
  // Does nothing for a lesson without text, before the content is ready, or while a batch is
  // already queued, since that batch carries on by itself. A call after the last paragraph is
  // harmless: addParagraphs() then finds nothing left to add.
  if (!paragraphsColumn_ || !page_->isContentReady() || paragraphsQueued_) return;
  addParagraphs();
}

void LessonPlayerScreen::addParagraphs() {
  paragraphsQueued_ = false;
  const QList<LessonParagraph>& paragraphs = page_->contentParagraphs();
  const AppTheme& theme = AppTheme::current();
  // paragraphsShown_ is where the next batch begins. With 95 paragraphs the turns cover 0 to 39,
  // 40 to 79 and 80 to 94, and no further turn is queued.
  const int end = qMin<int>(paragraphsShown_ + kParagraphBatch, int(paragraphs.size()));
  for (int i = paragraphsShown_; i < end; ++i) {
    const LessonParagraph& paragraph = paragraphs[i];
    // The parent is the widget that carries the column's layout, so the text belongs to the
    // contents block and not to the whole introduction.
    auto* text = new ToteText(paragraph.text, paragraphsColumn_->parentWidget());
    text->setProperty("heading", paragraph.heading);
    if (paragraph.heading) {
      text->setObjectName(QStringLiteral("LessonContentHeading"));
      text->setTextStyle(lessonFace(20, 700, 1.6, theme.inks.ink));
      text->setTextAlignment(kRight);
    } else {
      text->setObjectName(QStringLiteral("LessonContentParagraph"));
      TextStyle style = lessonFace(16, 400, 1.8, theme.inks.ink);
      style.letterSpacing = 0.5;
      text->setTextStyle(style);
      text->setTextAlignment(Qt::AlignJustify);
    }
    paragraphsColumn_->addWidget(text);
  }
  paragraphsShown_ = end;
  if (paragraphsShown_ < paragraphs.size()) {
    // The flag keeps showContent() from starting a second chain of timers beside this one. The
    // timer has the screen as its receiver, so a turn still pending is dropped when the screen is
    // destroyed.
    paragraphsQueued_ = true;
    QTimer::singleShot(0, this, &LessonPlayerScreen::addParagraphs);
  }
}

void LessonPlayerScreen::showComments() {
  if (page_->isLoadingComments()) {
    // While the comments load the spinner page is shown and the model is left untouched; it is
    // filled once the loading is over.
    listArea_->setCurrentIndex(0);
    return;
  }
  commentModel_->setComments(page_->comments());
  listArea_->setCurrentIndex(page_->comments().isEmpty() ? 1 : 2);
}

void LessonPlayerScreen::showCommentInput() {
  const bool signedIn = page_->isSignedIn();
  const bool sending = page_->isSubmittingComment();
  // Told at every change of the player: only a change of these redraws.
  const int key = int(signedIn) | int(sending) << 1;
  // Bit 0 of the key is "signed in" and bit 1 "sending": a guest who sends nothing gives 0, a
  // signed-in user 1, and the same user while sending 1 | 2 = 3. inputKey_ has to start outside 0
  // to 3, or the first call could return before anything is set.
  if (key == inputKey_) return;
  inputKey_ = key;
  inputBar_->setVisible(signedIn);
  loginBar_->setVisible(!signedIn);
  // The disabled button also blocks the keyboard: eventFilter() asks isEnabled() before it
  // submits, so a comment on its way is not sent twice.
  send_->setEnabled(!sending);
  // The icon is taken away while sending, as the ring is drawn in the same place.
  send_->setIcon(sending ? QIcon() : glyphIcon(MaterialGlyph::Send, AppTheme::current().inks.onAccent, 22));
  sendRing_->setVisible(sending);
}

void LessonPlayerScreen::fitField() {
  // The field grows with its text, then scrolls.
  const int lines = qMax(1, field_->document()->blockCount());
  const int lineHeight = field_->fontMetrics().lineSpacing();
  // The 24 pixels are room for the padding and border around the text. With a line spacing of 20,
  // one line gives 44, three give 84, and seven give 164, which is cut to 160.
  const int wanted = qMin(kFieldMaxHeight, lines * lineHeight + 24);
  // The field does not go below 44 pixels, the height of the send button beside it, even with a
  // small font.
  field_->setFixedHeight(qMax(44, wanted));
}

void LessonPlayerScreen::submitComment() {
  // submitComment() of page_ takes no text and works from the draft, so the draft is set from the
  // field once more just before sending.
  page_->setCommentDraft(field_->toPlainText());
  page_->run(page_->submitComment(), QStringLiteral("lesson page: comment"));
}

void LessonPlayerScreen::showErrorDetailsDialog() {
  // With no details to show, no dialog is opened.
  if (!page_->hasErrorDetails()) return;
  // A dialog left from an earlier request is removed, so a single one is tracked at a time.
  if (dialog_) dialog_->deleteLater();
  dialog_ = new LessonErrorDetailsDialog(page_, this);
  // The dialog deletes itself on closing, so dialog_ must be a pointer that turns null by itself:
  // this method and the destructor test it before use.
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the player's signals go on being handled while the dialog is up.
  dialog_->open();
}

void LessonPlayerScreen::promptLogin() {
  // The task is given to page_ to run, with guarded pointers to the screen and to page_, so
  // closing the screen during the sign-in ends it quietly.
  page_->run(askSignIn(QPointer<QWidget>(this), QPointer<LessonPageState>(page_)), QStringLiteral("lesson sign-in"));
}

void LessonPlayerScreen::followScript() {
  SettingsController* settings = SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  // Runs at the end of construction and again at each change of script. Child widgets without a
  // direction of their own follow the one set here.
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  commentDelegate_->setRightToLeft(tote);
  // The rows are painted by the delegate, so the viewport must be repainted for the new direction
  // to show.
  commentList_->viewport()->update();
  // The placeholder and the tooltips hold text that is already converted, so they are made again
  // from the source string for the script now in use.
  field_->setPlaceholderText(ToteTextTransformer::transform(QStringLiteral("Пікір немесе сұрақ жазыңыз")));
  send_->setToolTip(ToteTextTransformer::transform(QStringLiteral("Жіберу")));
  if (auto* toggle = qobject_cast<DiscoveryScriptToggle*>(scriptToggle_))
    toggle->button()->setToolTip(ToteTextTransformer::transform(LessonPageState::scriptToggleTooltip(tote)));
}

bool LessonPlayerScreen::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+Enter sends; Enter alone starts a new line.
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the keypad; both count.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      if (send_->isEnabled()) submitComment();
      // The key press is swallowed even when sending is not possible just now, so Ctrl+Enter does
      // not reach the field.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void LessonPlayerScreen::advance(const LessonPlayerInput& next) {
  // The next screen is complete before this one is replaced, and it plays with the same engine
  // settings, from the copy kept in engine_.
  auto* following = new LessonPlayerScreen(next, engine_);
  // The latest notice is copied out before replace(), after which this screen may be on its way
  // out. For that reason the code after the replacement uses only local values.
  const std::optional<ScreenNotice> told =
      state_->notices().isEmpty() ? std::nullopt : std::optional<ScreenNotice>(state_->notices().constLast());
  if (!AppNavigator::replace(this, following)) return;
  // A bar belongs to its screen and would go with this one: the next
  // lesson's screen tells which lesson it is.
  if (told) showNotice(following, *told);
}

void LessonPlayerScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole screen with the theme's background, read at paint time, so that the
  // translucent cards have a ground behind them.
  painter.fillRect(rect(), AppTheme::current().scaffoldBackground);
}

}  // namespace maralen
