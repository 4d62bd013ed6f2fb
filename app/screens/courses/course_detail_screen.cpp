/*
 * Builds the page of one course and keeps it in step with a CourseDetailState: a picture strip, an
 * info card, three tab pages and a bottom button. The state's signals carry little data; the show
 * and rebuild methods they call read the state again and redraw their own part. Clicks go the
 * other way, into the state, which answers with further signals, some of them asking for a dialog
 * or the lesson player. The body has no layout: arrange() places its parts from the body's size
 * and offset_, the number of pixels folded away, which the wheel filter changes. build() must
 * create the widgets before the signals are connected, since the slots use them untested.
 */
#include "screens/courses/course_detail_screen.h"

#include "controllers/settings_controller.h"
#include "screens/courses/enrollment_dialog.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/discovery_colors.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/resilient_network_image.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace maralen {
namespace {

// Takes the style by value, so the caller's theme style stays as it was and only the returned copy
// carries the new ink.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// Sets size, weight and ink on a copy of the theme's style. Without a lineHeight the style keeps
// the one it came with, so leaving the argument out is not the same as asking for a height of 1.
TextStyle sized(TextStyle style, double size, int weight, const QColor& color,
                std::optional<double> lineHeight = std::nullopt) {
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color.rgba();
  if (lineHeight) style.lineHeight = lineHeight;
  return style;
}

QColor accentOf(bool dark) {
  return QColor::fromRgba(dark ? course_colors::kAccentDark : course_colors::kBrandGreen);
}

// Replaces the alpha instead of multiplying it: a colour already at 0.5 given 0.2 ends at 0.2, not
// 0.1.
QColor tinted(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The round glass button of the header.
struct HeaderButton {
  // The glass is what goes into the row's layout; the button inside it is what takes the click,
  // the glyph and the object name.
  DiscoveryGlass* glass;
  MaterialGlyphButton* button;
};

// A 40 px square with a corner radius of 20 comes out as a circle. The tooltip goes through the
// script transformer once, here, so its text stays in the script that was set when the button was
// made.
HeaderButton headerButton(MaterialGlyph glyph, const QColor& color, const QString& tooltip, QWidget* parent) {
  auto* button = new MaterialGlyphButton(glyph, color, 40);
  button->setToolTip(ToteTextTransformer::transform(tooltip));
  auto* glass = new DiscoveryGlass(button, QMargins(), 20, true, std::nullopt, parent);
  glass->setShadowVisible(false);
  glass->setFixedSize(40, 40);
  return {glass, button};
}

// A square of the card's pale ground with the book icon, for a picture
// that is missing or failed.
class IconPlaceholder final : public QWidget {
 public:
  IconPlaceholder(MaterialGlyph glyph, double size, QColor ink, QColor ground, qreal radius, QWidget* parent = nullptr)
      : QWidget(parent), glyph_(glyph), size_(size), ink_(ink), ground_(ground), radius_(radius) {
    // The placeholder is a mere picture, so mouse events pass through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    material_glyphs::paint(painter, glyph_, QRectF(rect()), size_, ink_);
  }

 private:
  MaterialGlyph glyph_;
  double size_;
  QColor ink_;
  QColor ground_;
  qreal radius_;
};

// A lesson row: the badge, the title with its line, the trailing mark.
class LessonRowButton final : public QAbstractButton {
 public:
  // Lays out the texts and the trailing mark as child widgets, while the round badge is painted by
  // paintEvent into a gap left at the leading edge. The dynamic properties let code outside this
  // class read the row: lessonRows() picks its rows by "playable".
  LessonRowButton(const CourseLessonRow& row, bool dark, bool admin, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("CourseLessonRow"));
    setProperty("contentId", row.content.contentId);
    setProperty("playable", row.playable);
    setCursor(row.playable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A row that does not play also stays out of the tab order, so the keyboard cannot land on a
    // button whose press has no effect.
    setFocusPolicy(row.playable ? Qt::StrongFocus : Qt::NoFocus);
    const AppTheme& theme = AppTheme::current();
    accent_ = accentOf(dark);
    switch (row.badge) {
      case CourseLessonRow::Badge::PlayCircle: badge_ = MaterialGlyph::PlayCircle; break;
      case CourseLessonRow::Badge::Headphones: badge_ = MaterialGlyph::Headset; break;
      case CourseLessonRow::Badge::MusicNote: badge_ = MaterialGlyph::MusicNote; break;
      case CourseLessonRow::Badge::Article: badge_ = MaterialGlyph::Article; break;
    }
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    // Room for the badge the row paints; no spacing follows a spacer.
    line->addSpacing(40 + 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ToteText(row.content.title, this);
    title_->setObjectName(QStringLiteral("CourseLessonTitle"));
    title_->setTextStyle(
        sized(theme.textTheme.bodyLarge, 16, 600, row.playable ? theme.inks.ink : theme.inks.secondary));
    texts->addWidget(title_);
    // The minutes win over the status: a row that has both shows the minutes alone, and one with
    // neither shows just its title.
    if (row.minutes) {
      auto* minutes = new ToteText(*row.minutes, this);
      minutes->setObjectName(QStringLiteral("CourseLessonSubtitle"));
      minutes->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
      texts->addWidget(minutes);
    } else if (row.statusText) {
      auto* status = new QHBoxLayout;
      status->setSpacing(4);
      const QColor orange = QColor::fromRgba(course_colors::kCaptionOrange);
      status->addWidget(new MaterialGlyphView(row.statusIsWaiting ? MaterialGlyph::Hourglass : MaterialGlyph::Sync, 14,
                                              orange, this));
      auto* text = new ToteText(*row.statusText, this);
      text->setObjectName(QStringLiteral("CourseLessonSubtitle"));
      text->setTextStyle(inked(theme.textTheme.bodySmall, orange));
      status->addWidget(text, 1);
      texts->addLayout(status);
    }
    line->addLayout(texts, 1);
    // This test stands apart from the next one, so an AdminCheck row gets the shield and then,
    // through the else below, the green check as well. Waiting is the one value that replaces the
    // check.
    if (row.trailing == CourseLessonRow::Trailing::AdminCheck)
      line->addWidget(
          new MaterialGlyphView(MaterialGlyph::Shield, 20, QColor::fromRgba(course_colors::kBrandGreen), this));
    if (row.trailing == CourseLessonRow::Trailing::Waiting) {
      auto* clock =
          new MaterialGlyphView(MaterialGlyph::Schedule, 20, QColor::fromRgba(course_colors::kWaitingAmber), this);
      // The clock has to receive the mouse for its tooltip to appear, which is why it is opened to
      // mouse events here and left out, by its object name, of the loop at the end of the
      // constructor.
      clock->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      clock->setToolTip(row.statusText.value_or(QString()));
      clock->setObjectName(QStringLiteral("CourseLessonWaiting"));
      line->addWidget(clock);
    } else {
      line->addWidget(
          new MaterialGlyphView(MaterialGlyph::CheckCircle, 20, QColor::fromRgba(course_colors::kReadyGreen), this));
    }
    Q_UNUSED(admin);
    // Lets presses and hovering over the texts and icons reach the button itself. Direct children
    // are enough, as Qt applies the attribute to a widget together with its children. This must
    // come after the last child is made, or a later one would swallow clicks.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->objectName() != QStringLiteral("CourseLessonWaiting"))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(200, 60)); }
  bool hasHeightForWidth() const override { return true; }
  // The floor of 60 leaves the 40 px badge 10 px above and below, even when the texts need less
  // height than that.
  int heightForWidth(int width) const override { return std::max(60, layout()->heightForWidth(width)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wash is inset by 2 px and twice as strong while pressed (0.12) as under the pointer
    // (0.06); at rest nothing is drawn behind the row.
    if (underMouse() || isDown()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(tinted(accent_, isDown() ? 0.12 : 0.06));
      painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
    }
    // Qt mirrors the layout and its gap by itself but not painted coordinates, so the badge's side
    // is worked out by hand. In a row 300 px wide it starts at x = 12 from left to right and at
    // 300 - 12 - 40 = 248 from right to left.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF badge(rtl ? width() - 12 - 40 : 12, (height() - 40) / 2.0, 40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tinted(accent_, 0.20));
    painter.drawEllipse(badge);
    material_glyphs::paint(painter, badge_, badge, 22, accent_);
  }

 private:
  MaterialGlyph badge_ = MaterialGlyph::PlayCircle;
  QColor accent_;
  ToteText* title_;
};

// The header of a section card: its title, its line, and the chevron.
class SectionHeader final : public QAbstractButton {
 public:
  // The checked state of this button is the record of whether its section is open:
  // rebuildLessons() reads it back before a rebuild, and setSectionExpanded() sets it when a
  // section is opened from code.
  SectionHeader(const CourseSection& section, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("CourseSectionHeader"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = AppTheme::current();
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 14, 16, 14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new ToteText(section.title, this);
    title->setObjectName(QStringLiteral("CourseSectionTitle"));
    title->setTextStyle(sized(theme.textTheme.titleMedium, 18, 700, theme.inks.ink));
    texts->addWidget(title);
    // A description of nothing but spaces counts as missing, so it leaves no empty line under the
    // title.
    if (section.description && !section.description->trimmed().isEmpty()) {
      auto* subtitle = new ToteText(*section.description, this);
      subtitle->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
      texts->addWidget(subtitle);
    }
    line->addLayout(texts, 1);
    chevron_ = new MaterialGlyphView(MaterialGlyph::ExpandMore, 24, theme.inks.secondary, this);
    line->addWidget(chevron_);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tied to toggled and not to clicked, so the chevron also turns when setSectionExpanded()
    // changes the checked state without a press.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
      chevron_->setGlyph(on ? MaterialGlyph::ExpandLess : MaterialGlyph::ExpandMore, chevron_->color());
    });
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so an override is required; the child widgets
  // do the drawing and there is nothing to add.
  void paintEvent(QPaintEvent*) override {}

 private:
  MaterialGlyphView* chevron_;
};

// A comment: the avatar's letter, the name and age, the rating, the text.
class CommentCard final : public QWidget {
 public:
  // Builds the card once from the comment and keeps no reference to it; a changed comment is shown
  // by building a new card in showComments().
  CommentCard(const CourseComment& comment, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CourseCommentCard"));
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* avatar = new QWidget(this);
    avatar->setFixedSize(40, 40);
    avatar->setObjectName(QStringLiteral("CourseCommentAvatar"));
    // A radius of 20 on a 40 px square makes the avatar a circle.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;")
                              .arg(QColor::fromRgba(course_colors::kBrandGreen).name()));
    auto* avatarLine = new QHBoxLayout(avatar);
    avatarLine->setContentsMargins(0, 0, 0, 0);
    const QString name = comment.userName;
    // An empty user name gives a question mark, so the circle is not left blank.
    auto* letter = new ToteText(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), avatar);
    letter->setObjectName(QStringLiteral("CourseCommentLetter"));
    letter->setTextStyle(sized(theme.textTheme.titleMedium, 18, 700, QColor::fromRgba(course_colors::kOnBrand)));
    letter->setTextAlignment(Qt::AlignCenter);
    avatarLine->addWidget(letter, 1, Qt::AlignCenter);
    top->addWidget(avatar, 0, Qt::AlignTop);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    auto* nameView = new ToteText(name, this);
    nameView->setTextStyle(sized(theme.textTheme.bodyLarge, 16, 700, theme.inks.ink));
    who->addWidget(nameView);
    // The age is worked out against the clock at the moment the card is built. It does not advance
    // while the page stays open; the next showComments() works it out afresh.
    auto* age = new ToteText(CourseDetailState::formatDate(comment.createdAt, Clock::current().nowUtc()), this);
    age->setObjectName(QStringLiteral("CourseCommentAge"));
    age->setTextStyle(inked(theme.textTheme.bodySmall, QColor::fromRgba(course_colors::kDisabledGrey)));
    who->addWidget(age);
    top->addLayout(who, 1);
    if (comment.rating) {
      top->addWidget(new MaterialGlyphView(MaterialGlyph::Star, 18, QColor::fromRgba(course_colors::kGold), this), 0,
                     Qt::AlignTop);
      auto* rating = new ToteText(QString::number(*comment.rating), this);
      rating->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.ink));
      top->addWidget(rating, 0, Qt::AlignTop);
    }
    column->addLayout(top);
    auto* text = new ToteText(comment.content, this);
    text->setObjectName(QStringLiteral("CourseCommentText"));
    text->setTextStyle(sized(theme.textTheme.bodyMedium, 15, 400, theme.inks.ink, 1.5));
    column->addWidget(text);
  }
};

// The header's ground: clear while open, a frosted strip once folded, so
// the card sliding under it does not show through.
class HeroStrip final : public QWidget {
 public:
  explicit HeroStrip(QWidget* parent) : QWidget(parent) {}

 protected:
  // Paints by its own height: the share of folding runs from 0 at the full height to 1 at 120 px,
  // and min() holds it at 1 if the strip gets lower still. Half way there the ground has an alpha
  // of 0.96 * 0.5 = 0.48. The bottom edge line keeps its own alpha, scaled by the same share, so
  // both fade in together.
  void paintEvent(QPaintEvent*) override {
    const int folded = CourseDetailScreen::kExpandedHeader - height();
    if (folded <= 0) return;
    const double share = std::min(1.0, double(folded) / (CourseDetailScreen::kExpandedHeader - 120));
    QColor ground = DiscoveryBackdrop::baseColor(DiscoveryColors::isDarkFor(this));
    ground.setAlphaF(0.96 * share);
    QPainter painter(this);
    painter.fillRect(rect(), ground);
    QColor edge = DiscoveryColors::of(this).edge();
    edge.setAlphaF(edge.alphaF() * share);
    painter.fillRect(QRect(0, height() - 1, width(), 1), edge);
  }
};

// A lone message for an empty tab. Callers may pass a null parent, because adding the holder to a
// page's column gives it one.
QWidget* centredNote(const QString& text, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(16, 48, 16, 48);
  auto* note = new ToteText(text, holder);
  note->setObjectName(QStringLiteral("CourseTabNote"));
  note->setTextStyle(inked(AppTheme::current().textTheme.bodyLarge, AppTheme::current().inks.secondary));
  note->setTextAlignment(Qt::AlignCenter);
  column->addWidget(note);
  return holder;
}

// Empties a column before it is filled again. Widgets are hidden at once because deleteLater()
// waits for the event loop, and until then the old ones would show among the new. The delay also
// matters when the rebuild starts from a signal of a widget being removed. Use it for columns of
// widgets and spacers: a nested layout would be deleted here while its widgets stayed behind.
void clearColumn(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// The page under the bar: the header part (hero, card, tabs) over the tab
// pages. Scrolling down first folds the header part away, down to the
// collapsed bar with the tabs under it; only then does the page scroll.
class CourseDetailScreen::Body final : public QWidget {
 public:
  // Calls back into the screen on each resize. arrange() measures the body, not the screen, and
  // the scaffold may size the body at another moment than the screen's own resizeEvent.
  explicit Body(CourseDetailScreen* screen) : QWidget(screen), screen_(screen) {}

 protected:
  void resizeEvent(QResizeEvent*) override { screen_->arrange(); }

 private:
  CourseDetailScreen* screen_;
};

// Without a course, starts from a bare one that holds just the id, so the rest of the page can
// read a course without asking whether there is one. courseId is copied into the first argument
// and not moved: the lambda reads it too, and the order in which arguments are evaluated is not
// fixed.
CourseDetailScreen::CourseDetailScreen(QString courseId, std::optional<Course> course, QWidget* parent)
    : CourseDetailScreen(courseId, course.value_or([&] {
        Course bare;
        bare.courseId = courseId;
        return bare;
      }()),
                         true, parent) {}

CourseDetailScreen::CourseDetailScreen(QString courseId, Course course, bool startLoading, QWidget* parent)
    : QWidget(parent), state_(new CourseDetailState(std::move(courseId), std::move(course), startLoading, this)) {
  setObjectName(QStringLiteral("CourseDetailScreen"));
  // Comes before the connects. It draws the state as it stands, so nothing depends on a first
  // signal, and the slots connected below find their widgets ready.
  build();
  connect(state_, &CourseDetailState::courseChanged, this, &CourseDetailScreen::showCourse);
  connect(state_, &CourseDetailState::commentsChanged, this, &CourseDetailScreen::showComments);
  // The rows are derived from the state together with the signed-in user, so a change of user
  // rebuilds them; sections that were open are opened again.
  connect(state_, &CourseDetailState::userChanged, this, &CourseDetailScreen::rebuildLessons);
  connect(state_, &CourseDetailState::enrollmentChanged, this, &CourseDetailScreen::showBottomBar);
  connect(state_, &CourseDetailState::marksChanged, this, &CourseDetailScreen::showMarks);
  // Moves the bar and the pages together, so a tab change that begins in the state looks the same
  // as a press on the bar, which build() wires in the other direction.
  connect(state_, &CourseDetailState::tabChanged, this, [this](int tab) {
    tabs_->setCurrentIndex(tab);
    pages_->setCurrentIndex(tab);
  });
  connect(state_, &CourseDetailState::loginPromptRequested, this, &CourseDetailScreen::openLoginPrompt);
  connect(state_, &CourseDetailState::enrollmentDialogRequested, this, &CourseDetailScreen::openEnrollmentDialog);
  connect(state_, &CourseDetailState::lessonRequested, this, &CourseDetailScreen::openLesson);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // The settings may not exist, in which case the page keeps the layout direction it has. The
  // bottom button needs a redraw because it is a plain QPushButton: its text was transformed when
  // it was set and would otherwise stay in the old script.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, [this] {
      setLayoutDirection(SettingsController::existing()->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
      showBottomBar();
    });
}

CourseDetailScreen::~CourseDetailScreen() {
  // The state is a child of the page and is deleted after this body has run. dispose() is called
  // now, while the widgets its signals lead to still exist.
  state_->dispose();
  if (dialog_) dialog_->deleteLater();
}

void CourseDetailScreen::build() {
  // Set before any part is built, so the children made below start out in the right direction.
  if (SettingsController* settings = SettingsController::existing())
    setLayoutDirection(settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  body_ = new Body(this);
  hero_ = buildHero();
  // buildCourseInfo() returns its card as a plain QWidget, but the object it makes is a
  // DiscoveryGlass, which is what makes this cast valid. Both must change together.
  info_ = static_cast<DiscoveryGlass*>(buildCourseInfo());
  tabs_ = new GlassTabBar({QStringLiteral("Сипаттама"), QStringLiteral("Сабақтар"), QStringLiteral("Пікірлер")});
  tabs_->setObjectName(QStringLiteral("CourseTabBar"));
  tabHeader_ = new GlassTabHeader(tabs_, body_);
  pages_ = new QStackedWidget(body_);
  pages_->setObjectName(QStringLiteral("CourseTabPages"));
  // The order of this list is the order of the pages and has to match the tab labels above, since
  // a tab is tied to its page by index alone: 0 description, 1 lessons, 2 comments.
  for (QVBoxLayout** column : {&descriptionColumn_, &lessonsColumn_, &commentsColumn_}) {
    auto* content = new QWidget;
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 8, 16, 24);
    (*column)->setSpacing(16);
    pages_->addWidget(buildTabScroll(content));
  }
  // rebuildLessons() puts in its own gaps, 12 between single lessons and 16 between sections; the
  // common spacing of 16 would be added on top of them.
  lessonsColumn_->setSpacing(0);
  // Done before the connect that follows, so setting the starting tab is not reported to the state
  // as a choice by the user.
  tabs_->setCurrentIndex(state_->currentTab());
  pages_->setCurrentIndex(state_->currentTab());
  connect(tabs_, &GlassTabBar::currentChanged, this, [this](int tab) {
    state_->setCurrentTab(tab);
    pages_->setCurrentIndex(tab);
  });
  hero_->raise();
  heroActions_->raise();

  barButton_ = new QPushButton;
  barButton_->setObjectName(QStringLiteral("CourseBottomButton"));
  barButton_->setMinimumHeight(48);
  barButton_->setIconSize(QSize(22, 22));
  // Asks the state at the moment of the click what the button means, so one connection serves for
  // the whole life of the page however often showBottomBar() changes the button. Kinds other than
  // Enroll and Start do nothing.
  connect(barButton_, &QPushButton::clicked, this, [this] {
    switch (state_->bottomButton().kind) {
      case CourseBarButton::Kind::Enroll:
        state_->run(state_->handleEnrollment(), QStringLiteral("course enrolment"));
        break;
      case CourseBarButton::Kind::Start: state_->startLearning(); break;
      default: break;
    }
  });
  auto* bar = new GlassActionBar(nullptr, {barButton_});
  bar->setObjectName(QStringLiteral("CourseBottomBar"));

  auto* scaffold = new GlassScaffold(nullptr, body_, bar, nullptr, false, QColor(Qt::transparent));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
  // Comes last, because showCourse() also fills the description and the lessons, styles the bottom
  // button and ends in arrange(), and so needs every part made above.
  showCourse();
  showMarks();
  showComments();
}

// Returns just the strip; the picture, its placeholder and the row of buttons are left in members.
// The buttons are children of the body, not of the strip, so folding the strip neither clips nor
// moves them. body_ must exist before this is called.
QWidget* CourseDetailScreen::buildHero() {
  const bool dark = DiscoveryColors::isDarkFor(this);
  const AppTheme& theme = AppTheme::current();
  auto* hero = new HeroStrip(body_);
  hero->setObjectName(QStringLiteral("CourseHero"));
  const QColor accent = accentOf(dark);
  heroPlaceholder_ = new IconPlaceholder(MaterialGlyph::MenuBook, 64, accent, tinted(accent, 0.10), 24, hero);
  heroPlaceholder_->setObjectName(QStringLiteral("CourseHeroPlaceholder"));
  ResilientNetworkImage::Inputs inputs;
  inputs.fit = ResilientNetworkImage::Fit::Cover;
  inputs.cornerRadius = 24;
  // Handed over before heroImage_ is assigned, which is why the pointers are tested. showCourse()
  // replaces this callback with one of its own when it sets a picture address.
  inputs.onTerminalError = [this] {
    if (heroImage_) heroImage_->hide();
    if (heroPlaceholder_) heroPlaceholder_->show();
  };
  heroImage_ = new ResilientNetworkImage(inputs, hero);
  heroImage_->setObjectName(QStringLiteral("CourseHeroImage"));

  heroActions_ = new QWidget(body_);
  auto* row = new QHBoxLayout(heroActions_);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(8);
  HeaderButton back = headerButton(MaterialGlyph::ArrowBack, theme.inks.ink, QStringLiteral("Back"), heroActions_);
  back.button->setObjectName(QStringLiteral("CourseBackButton"));
  back_ = back.button;
  connect(back_, &QAbstractButton::clicked, this, [this] { AppNavigator::back(this); });
  row->addWidget(back.glass);
  row->addStretch(1);
  row->addWidget(new DiscoveryScriptToggle(nullptr, heroActions_));
  HeaderButton favorite =
      headerButton(MaterialGlyph::BookmarkBorder, theme.inks.ink, QStringLiteral("Бетбелгі"), heroActions_);
  favorite_ = favorite.button;
  favorite_->setObjectName(QStringLiteral("CourseFavoriteButton"));
  // The click just starts the task; the glyph changes when the state reports marksChanged and
  // showMarks() reads the new value.
  connect(favorite_, &QAbstractButton::clicked, this,
          [this] { state_->run(state_->toggleFavorite(), QStringLiteral("course favourite")); });
  row->addWidget(favorite.glass);
  HeaderButton like =
      headerButton(MaterialGlyph::FavoriteBorder, theme.inks.ink, QStringLiteral("Ұнату"), heroActions_);
  like_ = like.button;
  like_->setObjectName(QStringLiteral("CourseLikeButton"));
  connect(like_, &QAbstractButton::clicked, this,
          [this] { state_->run(state_->toggleLike(), QStringLiteral("course like")); });
  row->addWidget(like.glass);
  return hero;
}

// Builds the card empty. Title, short description and chips are filled by showCourse(), which can
// run many times on the same widgets.
QWidget* CourseDetailScreen::buildCourseInfo() {
  const bool dark = DiscoveryColors::isDarkFor(this);
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* picture = new QWidget(content);
  picture->setFixedSize(96, 96);
  const QColor accent = accentOf(dark);
  thumbnailPlaceholder_ = new IconPlaceholder(MaterialGlyph::Book, 36, accent, tinted(accent, 0.10), 24, picture);
  thumbnailPlaceholder_->setObjectName(QStringLiteral("CourseThumbnailPlaceholder"));
  // Placeholder and picture take up the same 96 px square. The placeholder is made first and so
  // lies underneath; showCourse() and the error callback decide which of them shows.
  thumbnailPlaceholder_->setGeometry(0, 0, 96, 96);
  ResilientNetworkImage::Inputs inputs;
  inputs.fit = ResilientNetworkImage::Fit::Cover;
  inputs.cornerRadius = 24;
  inputs.onTerminalError = [this] {
    if (thumbnail_) thumbnail_->hide();
    if (thumbnailPlaceholder_) thumbnailPlaceholder_->show();
  };
  thumbnail_ = new ResilientNetworkImage(inputs, picture);
  thumbnail_->setObjectName(QStringLiteral("CourseThumbnail"));
  thumbnail_->setGeometry(0, 0, 96, 96);
  top->addWidget(picture, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = new ToteText(QString(), content);
  title_->setObjectName(QStringLiteral("CourseDetailTitle"));
  title_->setTextStyle(sized(theme.textTheme.headlineSmall, 24, 700, theme.inks.ink));
  texts->addWidget(title_);
  shortDescription_ = new ToteText(QString(), content);
  shortDescription_->setObjectName(QStringLiteral("CourseShortDescription"));
  shortDescription_->setTextStyle(sized(theme.textTheme.bodyLarge, 16, 400, theme.inks.secondary, 1.5));
  texts->addWidget(shortDescription_);
  texts->addStretch(1);
  top->addLayout(texts, 1);
  column->addLayout(top);
  chips_ = new QWidget(content);
  chips_->setObjectName(QStringLiteral("CourseInfoChips"));
  // showCourse() casts this layout back to QVBoxLayout to empty it, so its type cannot change here
  // alone.
  auto* chipsColumn = new QVBoxLayout(chips_);
  chipsColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chips_);
  auto* card = new DiscoveryGlass(content, QMargins(20, 20, 20, 20), 24, true, std::nullopt, body_);
  card->setObjectName(QStringLiteral("CourseInfoCard"));
  return card;
}

// Wraps a tab's content in a scroll area that draws no ground of its own, so what lies behind the
// page stays visible.
QScrollArea* CourseDetailScreen::buildTabScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("CourseTabScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the view, so long texts wrap instead of reaching out
  // sideways, where there is no scroll bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  scroll->setWidget(content);
  // Has to follow setWidget(), which switches the widget's background filling on.
  content->setAutoFillBackground(false);
  // Wheel events arrive at the viewport, not at the scroll area, so that is where eventFilter()
  // must listen to fold the header before the page scrolls.
  scroll->viewport()->installEventFilter(this);
  return scroll;
}

// Gives null for an index without a page, as QStackedWidget::widget() does; eventFilter() relies
// on that.
QScrollArea* CourseDetailScreen::tabScroll(int tab) const {
  return qobject_cast<QScrollArea*>(pages_->widget(tab));
}

// Null while no dialog is open, and again once a closed one has been deleted.
EnrollmentDialog* CourseDetailScreen::enrollmentDialog() const {
  return qobject_cast<EnrollmentDialog*>(dialog_.data());
}

QAbstractButton* CourseDetailScreen::backButton() const {
  return back_;
}

QWidget* CourseDetailScreen::heroPlaceholder() const {
  return heroPlaceholder_;
}

QWidget* CourseDetailScreen::thumbnailPlaceholder() const {
  return thumbnailPlaceholder_;
}

// --- Showing the state --------------------------------------------------------

void CourseDetailScreen::showCourse() {
  const Course& course = state_->course();
  // Server texts, shown as plain text.
  title_->setText(course.title);
  // A blank short description hides its label altogether, so the card takes no height for it.
  const bool hasShort = course.shortDescription && !course.shortDescription->trimmed().isEmpty();
  shortDescription_->setText(hasShort ? *course.shortDescription : QString());
  shortDescription_->setVisible(hasShort);

  const auto showPicture = [](ResilientNetworkImage* image, QWidget* placeholder, const std::optional<QString>& url) {
    if (url) {
      ResilientNetworkImage::Inputs inputs;
      inputs.urls = QStringList{*url};
      inputs.fit = ResilientNetworkImage::Fit::Cover;
      inputs.cornerRadius = 24;
      inputs.errorPlaceholder = nullptr;
      image->show();
      placeholder->hide();
      // Inputs are set again just when the address differs, so a courseChanged that brings the
      // same picture does not hand the image its inputs a second time.
      if (image->urls() != QStringList{*url}) {
        ResilientNetworkImage::Inputs kept = inputs;
        kept.onTerminalError = [image, placeholder] {
          image->hide();
          placeholder->show();
        };
        image->setInputs(kept);
      }
    } else {
      image->hide();
      placeholder->show();
    }
  };
  showPicture(heroImage_, heroPlaceholder_, state_->heroImageUrl());
  showPicture(thumbnail_, thumbnailPlaceholder_, state_->thumbnailImageUrl());

  // The chips.
  const AppTheme& theme = AppTheme::current();
  // The number and kind of chips depend on the course, so the wrapping row is thrown away and made
  // anew; chips_ itself stays in the card.
  clearColumn(static_cast<QVBoxLayout*>(chips_->layout()));
  auto* wrap = new WrapRow(16, chips_);
  chips_->layout()->addWidget(wrap);
  const QColor grey = theme.inks.secondary;
  for (const CourseInfoChip& chip : state_->infoChips()) {
    auto* box = new QWidget(wrap);
    box->setObjectName(QStringLiteral("CourseInfoChip"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QColor color = chip.gold ? QColor::fromRgba(course_colors::kGold) : grey;
    MaterialGlyph glyph = MaterialGlyph::Person;
    switch (chip.icon) {
      case CourseInfoChip::Icon::Person: glyph = MaterialGlyph::Person; break;
      case CourseInfoChip::Icon::People: glyph = MaterialGlyph::People; break;
      case CourseInfoChip::Icon::Play: glyph = MaterialGlyph::PlayArrow; break;
      case CourseInfoChip::Icon::Clock: glyph = MaterialGlyph::Schedule; break;
      case CourseInfoChip::Icon::Star: glyph = MaterialGlyph::Star; break;
    }
    line->addWidget(new MaterialGlyphView(glyph, 18, color, box));
    auto* text = new ToteText(chip.text, box);
    text->setTextStyle(sized(theme.textTheme.bodyMedium, 14, 400, color));
    line->addWidget(text);
    wrap->addWidget(box);
  }
  rebuildDescription();
  rebuildLessons();
  showBottomBar();
  // Last, because the card's height depends on the texts and chips set above, and the tabs and
  // pages are placed below that height.
  arrange();
}

void CourseDetailScreen::showMarks() {
  const bool dark = DiscoveryColors::isDarkFor(this);
  const AppTheme& theme = AppTheme::current();
  favorite_->setGlyph(state_->isFavorited() ? MaterialGlyph::Bookmark : MaterialGlyph::BookmarkBorder,
                      state_->isFavorited() ? accentOf(dark) : theme.inks.ink);
  like_->setGlyph(state_->isLiked() ? MaterialGlyph::Favorite : MaterialGlyph::FavoriteBorder,
                  state_->isLiked() ? QColor::fromRgba(course_colors::kRed) : theme.inks.ink);
  // setChecked() does not emit clicked, so showing a mark does not set off the toggle connected to
  // that signal in buildHero().
  favorite_->setChecked(state_->isFavorited());
  like_->setChecked(state_->isLiked());
}

// Replaces the whole card. A missing or blank description gives the fallback sentence in the paler
// ink, so it does not read as the course's own text.
void CourseDetailScreen::rebuildDescription() {
  clearColumn(descriptionColumn_);
  const AppTheme& theme = AppTheme::current();
  const std::optional<QString>& description = state_->course().description;
  const bool has = description && !description->trimmed().isEmpty();
  auto* text = new ToteText(has ? *description : QStringLiteral("Сипаттама жоқ"));
  text->setObjectName(QStringLiteral("CourseDescriptionText"));
  text->setTextStyle(sized(theme.textTheme.bodyLarge, 16, 400, has ? theme.inks.ink : theme.inks.secondary, 1.8));
  auto* card = new DiscoveryGlass(text, QMargins(20, 20, 20, 20), 24, false);
  card->setObjectName(QStringLiteral("CourseDescriptionCard"));
  descriptionColumn_->addWidget(card);
  descriptionColumn_->addStretch(1);
}

void CourseDetailScreen::rebuildLessons() {
  // The open sections stay open across a refresh.
  QSet<QString> open;
  // Remembers open sections by id and not by position: if a new section arrives in front of an
  // open one, the same section is open afterwards. This has to read the headers before the lists
  // below are cleared.
  for (int i = 0; i < sectionHeaders_.size(); ++i)
    if (sectionHeaders_[i]->isChecked()) open.insert(sectionHeaders_[i]->property("sectionId").toString());
  clearColumn(lessonsColumn_);
  // These lists hold plain pointers to widgets that clearColumn() has just marked for deletion.
  // They are emptied along with the column, or later calls would reach deleted rows.
  sectionHeaders_.clear();
  sectionBodies_.clear();
  sectionRows_.clear();
  standaloneRows_.clear();
  const Course& course = state_->course();
  const QList<CourseContent> standalone = course.standaloneContents.value_or(QList<CourseContent>());
  const QList<CourseSection> sections = course.sections.value_or(QList<CourseSection>());
  if (standalone.isEmpty() && sections.isEmpty()) {
    lessonsColumn_->addWidget(centredNote(QStringLiteral("Сабақ мазмұны жоқ"), nullptr));
    lessonsColumn_->addStretch(1);
    return;
  }
  for (int i = 0; i < standalone.size(); ++i) {
    if (i > 0) lessonsColumn_->addSpacing(12);
    // Cards in a scrolling list go without blur: a blur behind each would
    // be made again at every step of the scroll.
    auto* card = new DiscoveryGlass(nullptr, QMargins(4, 4, 4, 4), 20, false);
    card->setObjectName(QStringLiteral("CourseStandaloneCard"));
    QAbstractButton* row = buildLessonRow(standalone[i], true, card);
    card->setChild(row);
    standaloneRows_ << row;
    lessonsColumn_->addWidget(card);
  }
  // The gap between the two groups is needed just when both are there.
  if (!standalone.isEmpty() && !sections.isEmpty()) lessonsColumn_->addSpacing(16);
  for (int i = 0; i < sections.size(); ++i) {
    if (i > 0) lessonsColumn_->addSpacing(16);
    lessonsColumn_->addWidget(buildSectionCard(i, sections[i]));
    // Comes after buildSectionCard(), which appends the header and body that setSectionExpanded()
    // looks up by index.
    if (open.contains(sections[i].sectionId)) setSectionExpanded(i, true);
  }
  lessonsColumn_->addStretch(1);
}

// Makes a closed section: a header and an empty, hidden body. Its lesson rows are not built until
// fillSection() is called, so a long course opens without creating a row for each lesson. Call it
// in section order, as index must equal the place the header and body take in the three lists.
QWidget* CourseDetailScreen::buildSectionCard(int index, const CourseSection& section) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new SectionHeader(section, content);
  header->setProperty("sectionId", section.sectionId);
  column->addWidget(header);
  auto* rows = new QWidget(content);
  rows->setObjectName(QStringLiteral("CourseSectionBody"));
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(4, 0, 4, 8);
  rowColumn->setSpacing(2);
  rows->hide();
  column->addWidget(rows);
  sectionHeaders_ << header;
  sectionBodies_ << rows;
  // The empty list keeps the three lists the same length, and being empty it tells fillSection()
  // that the rows are still to be made.
  sectionRows_ << QList<QAbstractButton*>();
  // A press changes the checked state first, and this then shows or hides the body. The index
  // stays right because a change of sections rebuilds the headers as well.
  connect(header, &QAbstractButton::toggled, this, [this, index](bool on) { setSectionExpanded(index, on); });
  auto* card = new DiscoveryGlass(content, QMargins(0, 0, 0, 0), 24, false);
  card->setObjectName(QStringLiteral("CourseSectionCard"));
  return card;
}

// Builds a section's rows at its first opening and returns early on later calls. The sections are
// read from the state again, so the index is checked against them as well as against the bodies. A
// section without contents passes the first test each time, but then adds nothing.
void CourseDetailScreen::fillSection(int index) {
  if (index < 0 || index >= sectionBodies_.size() || !sectionRows_[index].isEmpty()) return;
  const QList<CourseSection> sections = state_->course().sections.value_or(QList<CourseSection>());
  if (index >= sections.size()) return;
  QWidget* body = sectionBodies_[index];
  for (const CourseContent& content : sections[index].contents.value_or(QList<CourseContent>())) {
    QAbstractButton* row = buildLessonRow(content, false, body);
    body->layout()->addWidget(row);
    sectionRows_[index] << row;
  }
}

// Serves both a press and a call from code. In a call to open a closed section, the rows are
// built, then setChecked(true) emits toggled, which enters this method a second time. There the
// rows exist and the header is already checked, so it just shows the body and returns; the
// comparison is what ends the loop.
void CourseDetailScreen::setSectionExpanded(int section, bool expanded) {
  if (section < 0 || section >= sectionHeaders_.size()) return;
  if (expanded) fillSection(section);
  if (sectionHeaders_[section]->isChecked() != expanded) sectionHeaders_[section]->setChecked(expanded);
  sectionBodies_[section]->setVisible(expanded);
}

// The click handler keeps its own copy of the content, so it does not depend on the course object
// in the state, which may be replaced while the row is still there.
QAbstractButton* CourseDetailScreen::buildLessonRow(const CourseContent& content, bool standalone, QWidget* parent) {
  const CourseLessonRow row = state_->lessonRow(content, standalone);
  const bool admin = state_->currentUser() && state_->currentUser()->isAdmin();
  auto* button = new LessonRowButton(row, DiscoveryColors::isDarkFor(this), admin, parent);
  // A row that does not play does nothing.
  if (row.playable) connect(button, &QAbstractButton::clicked, this, [this, content] { state_->playContent(content); });
  return button;
}

// Builds the rows of closed sections too, without opening them, so the answer covers the whole
// course and not just what has been unfolded.
QList<QAbstractButton*> CourseDetailScreen::lessonRows() {
  for (int i = 0; i < sectionBodies_.size(); ++i) fillSection(i);
  QList<QAbstractButton*> rows;
  for (QAbstractButton* row : allLessonRows())
    if (row->property("playable").toBool()) rows << row;
  return rows;
}

// Single lessons first, then the sections in order. It lists rows that exist by now: a section not
// yet opened adds nothing unless lessonRows() has run before.
QList<QAbstractButton*> CourseDetailScreen::allLessonRows() const {
  QList<QAbstractButton*> rows = standaloneRows_;
  for (const QList<QAbstractButton*>& section : sectionRows_) rows << section;
  return rows;
}

void CourseDetailScreen::showComments() {
  clearColumn(commentsColumn_);
  const QList<CourseComment>& comments = state_->comments();
  if (comments.isEmpty()) {
    commentsColumn_->addWidget(centredNote(QStringLiteral("Әзірге пікір жоқ"), nullptr));
    commentsColumn_->addStretch(1);
    return;
  }
  for (const CourseComment& comment : comments) {
    auto* card = new DiscoveryGlass(new CommentCard(comment, nullptr), QMargins(16, 16, 16, 16), 20, false);
    commentsColumn_->addWidget(card);
  }
  commentsColumn_->addStretch(1);
}

// Redraws the button from the state's description of it. The tone picks the fill, the kind then
// adjusts it, and the icon and style sheet are made last from the resulting colours.
void CourseDetailScreen::showBottomBar() {
  const CourseBarButton button = state_->bottomButton();
  barButton_->setText(ToteTextTransformer::transform(button.text));
  barButton_->setProperty("barKind", int(button.kind));
  barButton_->setEnabled(button.enabled);
  QColor fill = QColor::fromRgba(course_colors::kBrandGreen);
  QColor ink = QColor::fromRgba(course_colors::kOnBrand);
  switch (button.tone) {
    case CourseBarButton::Tone::Approved: fill = QColor::fromRgba(course_colors::kReadyGreen); break;
    case CourseBarButton::Tone::Rejected: fill = QColor::fromRgba(course_colors::kRed); break;
    case CourseBarButton::Tone::Pending: fill = QColor::fromRgba(course_colors::kPendingOrange); break;
    // Without a tone the button keeps the brand colours, except when the course is unavailable:
    // then it is a pale grey with a darker grey text.
    case CourseBarButton::Tone::None:
      if (button.kind == CourseBarButton::Kind::Unavailable) {
        fill = tinted(QColor::fromRgba(course_colors::kDisabledGrey), 0.35);
        ink = QColor::fromRgba(course_colors::kDisabledGrey).darker(130);
      }
      break;
  }
  // The state button is drawn at 60 %.
  if (button.kind == CourseBarButton::Kind::EnrollmentState) fill = tinted(fill, 0.6);
  MaterialGlyph glyph = MaterialGlyph::Info;
  bool hasIcon = true;
  switch (button.icon) {
    case CourseBarButton::Icon::PersonAdd: glyph = MaterialGlyph::PersonAdd; break;
    case CourseBarButton::Icon::Play: glyph = MaterialGlyph::PlayArrow; break;
    case CourseBarButton::Icon::CheckCircle: glyph = MaterialGlyph::CheckCircle; break;
    case CourseBarButton::Icon::CancelCircle: glyph = MaterialGlyph::Cancel; break;
    case CourseBarButton::Icon::Clock: glyph = MaterialGlyph::Schedule; break;
    case CourseBarButton::Icon::None: hasIcon = false; break;
  }
  if (hasIcon) {
    // Drawn at 44 px for an icon shown at 22, which leaves pixels to spare on screens with a scale
    // factor of 2.
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    material_glyphs::paint(painter, glyph, QRectF(0, 0, 44, 44), 40, ink);
    painter.end();
    QIcon icon;
    const QPixmap pixmap = QPixmap::fromImage(image);
    icon.addPixmap(pixmap, QIcon::Normal);
    // The same picture is given for the disabled state, because Qt would otherwise make a greyed
    // one, and the icon would no longer match the colour of the text.
    icon.addPixmap(pixmap, QIcon::Disabled);
    barButton_->setIcon(icon);
  } else {
    barButton_->setIcon(QIcon());
  }
  // The colours are written with their alpha, which the short form of name() would drop. A fill at
  // 0.6 becomes a value that begins with 99, since 0.6 * 255 = 153.
  barButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                           " padding: 10px 20px; font-size: 16px; font-weight: 600; }")
                                .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
}

// --- The folding header ------------------------------------------------------

int CourseDetailScreen::maxHeaderOffset() const {
  // The distance the header can fold is what the strip gives up plus the card with the 8 px gap
  // below it. Before the card exists its part counts as 0.
  return kExpandedHeader - kCollapsedHeader + (info_ ? info_->heightForWidth(body_->width()) + 8 : 0);
}

// The strip takes the first part of the folding and then stays at the collapsed height; beyond
// that point a growing offset moves just the card and the tabs.
int CourseDetailScreen::heroHeight() const {
  return std::max(kCollapsedHeader, kExpandedHeader - offset_);
}

void CourseDetailScreen::setHeaderOffset(int offset) {
  // The inner max() keeps the upper bound from falling below 0, as clamp() is undefined when its
  // bounds are reversed. An offset that does not change skips the new arrangement.
  const int next = std::clamp(offset, 0, std::max(0, maxHeaderOffset()));
  if (next == offset_) return;
  offset_ = next;
  arrange();
}

// The one place where the body's parts get their geometry. It works from the body's size and
// offset_ alone, so it can be called at any time after build() and as often as needed.
void CourseDetailScreen::arrange() {
  if (!body_) return;
  const int width = body_->width();
  const int hero = heroHeight();
  hero_->setGeometry(0, 0, width, hero);
  hero_->update();
  heroActions_->setGeometry(0, 0, width, kCollapsedHeader);
  // The cover keeps its inset while there is room for it.
  const QRect cover(16, 72, std::max(0, width - 32), std::max(0, hero - 72 - 16));
  heroImage_->setGeometry(cover);
  heroPlaceholder_->setGeometry(cover);
  // A cover 8 px high or less hides the picture and the placeholder alike. With a strip of 200 px
  // the cover is 200 - 72 - 16 = 112 high; at 96 it would be 8 and so gone. A failed picture stays
  // hidden here, or each fold would bring it back over the placeholder.
  heroImage_->setVisible(cover.height() > 8 && state_->heroImageUrl() &&
                         heroImage_->phase() != ResilientNetworkImage::Phase::Failed);
  heroPlaceholder_->setVisible(cover.height() > 8 && !heroImage_->isVisible());
  const int cardHeight = info_->heightForWidth(width - 24);
  // The card moves up pixel for pixel with the offset and keeps its height, so it slides under the
  // strip instead of shrinking.
  const int cardTop = kExpandedHeader - offset_;
  info_->setGeometry(12, cardTop, width - 24, cardHeight);
  // The tabs follow the card up until they meet the collapsed bar and stop there.
  const int tabsTop = std::max(kCollapsedHeader, cardTop + cardHeight + 8);
  const int tabsHeight = GlassTabHeader::kMinHeight;
  tabHeader_->setGeometry(0, tabsTop, width, tabsHeight);
  // The page takes what is left under the tabs, so it grows as the header folds; max() keeps the
  // height from going negative in a very low window.
  pages_->setGeometry(0, tabsTop + tabsHeight, width, std::max(0, body_->height() - tabsTop - tabsHeight));
  // The collapsed bar covers the card as it slides under it.
  hero_->raise();
  // The order matters: raised before the strip, the buttons would end up covered by it.
  heroActions_->raise();
  tabHeader_->raise();
}

void CourseDetailScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// Decides for each wheel step whether the header or the page moves. Events other than the wheel,
// and those from a page that is not the current one, go on untouched.
bool CourseDetailScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  QScrollArea* scroll = tabScroll(pages_->currentIndex());
  if (!scroll || watched != scroll->viewport()) return QWidget::eventFilter(watched, event);
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Pixel steps, as touchpads send them, are used as they are. Otherwise one notch of a wheel, 120
  // units, becomes 60 px, and a finer step of 30 units becomes 15.
  const int delta =
      !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : int(std::lround(wheel->angleDelta().y() / 120.0 * 60));
  // Down: the header folds away first. Up at the page's top: it opens.
  if (delta < 0 && offset_ < maxHeaderOffset()) {
    // delta is negative when scrolling down, so subtracting it folds further: from 100 with -60 to
    // 160. Returning true keeps the page from scrolling at the same step. What goes past the limit
    // is dropped: from 170 with a limit of 200 the header stops at 200, and the other 30 px are
    // not passed to the page.
    setHeaderOffset(offset_ - delta);
    return true;
  }
  if (delta > 0 && scroll->verticalScrollBar()->value() == 0 && offset_ > 0) {
    // The same subtraction opens the header: from 100 with 60 to 40. The page has to be at its top
    // first, so scrolling up within a long text leaves the header folded.
    setHeaderOffset(offset_ - delta);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- What the state asks of the view ----------------------------------------------

void CourseDetailScreen::openLoginPrompt(const QString& action) {
  const QPointer<CourseDetailScreen> self(this);
  // The task outlives this call, so its lambda captures nothing and takes its values as
  // parameters: those are copied into the coroutine, while captures would vanish with the lambda
  // object. The page can be closed during either wait, which is why self is tested after each one
  // before it is used.
  spawn(
      [](QPointer<CourseDetailScreen> self, QString action) -> QCoro::Task<void> {
        ConfirmDialog::Options options;
        options.title = QStringLiteral("Кіру қажет");
        options.text = CourseDetailState::loginPromptText(action);
        options.yesLabel = QStringLiteral("Кіру");
        options.noLabel = QStringLiteral("Болдырмау");
        auto asking = ConfirmDialog::ask(self, options);
        const bool yes = co_await asking;
        if (!yes || !self) co_return;
        auto signingIn = Routes::current().signIn(self);
        const std::optional<bool> signedIn = co_await signingIn;
        if (!self) co_return;
        // The result goes to the state as it came, including an empty one, so the state and not
        // the page decides what follows.
        self->state_->run(self->state_->signInEnded(signedIn), QStringLiteral("course page: after sign-in"));
      }(self, action),
      QStringLiteral("course page: sign-in prompt"));
}

void CourseDetailScreen::openEnrollmentDialog() {
  // One dialog at a time: a second request while one is open is ignored. Once closed, the dialog
  // deletes itself and dialog_ turns null, which lets the next request through.
  if (dialog_) return;
  auto* dialog = new EnrollmentDialog(state_->enrollmentDialog(), this);
  dialog_ = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &EnrollmentDialog::confirmed, this, [this](const QString& text) {
    state_->run(state_->confirmEnrollment(text), QStringLiteral("course enrolment submit"));
  });
  // open() returns at once; the text arrives later through the confirmed signal.
  dialog->open();
}

void CourseDetailScreen::openLesson(const CourseDetailState::LessonOpening& opening) {
  LessonRoute route;
  route.courseId = opening.courseId;
  route.courseTitle = opening.courseTitle;
  for (const CourseContent& content : opening.playlist) route.playlist.append(content.toJson());
  // With a known index the player gets the playlist and a position. Without one the position is -1
  // and the lesson itself is passed along, since the playlist alone would not tell which one to
  // open.
  route.position = opening.initialIndex.value_or(-1);
  if (!opening.initialIndex) route.content = opening.content.toJson();
  route.thumbnailUrl = opening.thumbnailUrl;
  route.course = opening.course;
  // The page does nothing when the player closes.
  spawn(Routes::current().openLesson(this, std::move(route)), QStringLiteral("lesson player"));
}

}  // namespace maralen
