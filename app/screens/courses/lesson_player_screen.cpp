#include "screens/courses/lesson_player_screen.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/courses/lesson_player_card.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

LessonPlayerScreen::LessonPlayerScreen(LessonPlayerInput input, LessonPlayerEngine engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  setObjectName(QStringLiteral("LessonPlayerScreen"));
  const AppTheme& theme = AppTheme::current();
  state_ = new LessonPlayerState(std::move(input), std::move(engine), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(14);

  auto* bar = new QHBoxLayout;
  auto* back = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Артқа")), this);
  back->setObjectName(QStringLiteral("LessonPlayerBackToCourse"));
  back->setProperty("buttonKind", QStringLiteral("outlined"));
  connect(back, &QPushButton::clicked, this, [this] { AppNavigator::back(this); });
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, back,
            [back] { back->setText(ToteTextTransformer::transform(QStringLiteral("Артқа"))); });
  bar->addWidget(back, 0, Qt::AlignLeading);
  title_ = new ToteText(state_->input().courseTitle, this);
  title_->setObjectName(QStringLiteral("LessonPlayerCourseTitle"));
  TextStyle titleStyle = theme.textTheme.titleLarge;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  title_->setMaxLines(1);
  title_->setOverflow(TextOverflow::Ellipsis);
  bar->addWidget(title_, 1, Qt::AlignVCenter);
  column->addLayout(bar);

  card_ = new LessonPlayerCard(state_, this);
  column->addWidget(card_);
  column->addStretch(1);

  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  connect(state_, &LessonPlayerState::advanceRequested, this, &LessonPlayerScreen::advance);
}

LessonPlayerScreen::~LessonPlayerScreen() {
  // The last position is saved and the players end before the widgets go.
  state_->dispose();
}

void LessonPlayerScreen::advance(const LessonPlayerInput& next) {
  auto* following = new LessonPlayerScreen(next, engine_);
  const std::optional<ScreenNotice> told =
      state_->notices().isEmpty() ? std::nullopt : std::optional<ScreenNotice>(state_->notices().constLast());
  if (!AppNavigator::replace(this, following)) return;
  // A bar belongs to its screen and would go with this one: the next
  // lesson's screen tells which lesson it is.
  if (told) showNotice(following, *told);
}

void LessonPlayerScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::current().scaffoldBackground);
}

}  // namespace maralen
