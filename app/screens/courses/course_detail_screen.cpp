#include "screens/courses/course_detail_screen.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace maralen {
namespace {

TextStyle styled(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

}  // namespace

CourseDetailScreen::CourseDetailScreen(QString courseId, std::optional<Course> course, QWidget* parent)
    : QWidget(parent), state_(new CourseDetailState(std::move(courseId), std::move(course), this)) {
  setObjectName(QStringLiteral("CourseDetailScreen"));
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(12);
  auto* back = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Артқа")), this);
  back->setObjectName(QStringLiteral("CourseDetailBack"));
  back->setProperty("buttonKind", QStringLiteral("outlined"));
  connect(back, &QPushButton::clicked, this, [this] { AppNavigator::back(this); });
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, back,
            [back] { back->setText(ToteTextTransformer::transform(QStringLiteral("Артқа"))); });
  column->addWidget(back, 0, Qt::AlignLeading);

  title_ = new ToteText(QString(), this);
  title_->setObjectName(QStringLiteral("CourseDetailTitle"));
  title_->setTextStyle(styled(theme.textTheme.headlineSmall, theme.inks.ink));
  column->addWidget(title_);
  description_ = new ToteText(QString(), this);
  description_->setObjectName(QStringLiteral("CourseDetailDescription"));
  description_->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.secondary));
  column->addWidget(description_);
  status_ = new ToteText(QString(), this);
  status_->setObjectName(QStringLiteral("CourseDetailStatus"));
  status_->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.secondary));
  column->addWidget(status_);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* holder = new QWidget(scroll);
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  list_->addStretch(1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);

  connect(state_, &CourseDetailState::changed, this, &CourseDetailScreen::rebuild);
  rebuild();
}

CourseDetailScreen::~CourseDetailScreen() {
  state_->dispose();
}

void CourseDetailScreen::rebuild() {
  const AppTheme& theme = AppTheme::current();
  for (QAbstractButton* row : rows_) row->deleteLater();
  rows_.clear();
  const std::optional<Course>& course = state_->course();
  // Texts from the server: plain text as they stand.
  title_->setText(course ? course->title : QString());
  description_->setText(course ? course->description.value_or(course->shortDescription.value_or(QString()))
                               : QString());
  description_->setVisible(course && !description_->text().isEmpty());
  if (state_->isLoading())
    status_->setText(QStringLiteral("Жүктелуде..."));
  else if (!state_->errorMessage().isEmpty())
    status_->setText(state_->errorMessage());
  else if (state_->playlist().isEmpty())
    status_->setText(QStringLiteral("Бұл курста әзірге сабақ жоқ"));
  else
    status_->setText(QStringLiteral("Сабақтар"));
  const QList<CourseContent>& playlist = state_->playlist();
  for (int i = 0; i < playlist.size(); ++i) {
    auto* row = new QPushButton(list_->parentWidget());
    row->setObjectName(QStringLiteral("CourseDetailLesson"));
    row->setProperty("contentId", playlist[i].contentId);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; "
                                      "text-align: left; } QPushButton:hover { border-color: %3; }")
                           .arg(theme.components.cardFill.name(QColor::HexArgb),
                                theme.components.cardBorder.name(QColor::HexArgb),
                                theme.accents.accent.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setAlignment(Qt::AlignVCenter);
    auto* number = new ToteText(QString::number(i + 1), row);
    number->setTextStyle(styled(theme.textTheme.titleSmall, theme.accents.accent));
    line->addWidget(number);
    auto* name = new ToteText(playlist[i].title, row);
    name->setTextStyle(styled(theme.textTheme.titleSmall, theme.inks.ink));
    name->setMaxLines(1);
    name->setOverflow(TextOverflow::Ellipsis);
    line->addWidget(name, 1);
    auto* kind = new ToteText(CourseDetailState::typeLabel(playlist[i]), row);
    kind->setTextStyle(styled(theme.textTheme.bodySmall, theme.inks.secondary));
    line->addWidget(kind);
    for (QWidget* part : {static_cast<QWidget*>(number), static_cast<QWidget*>(name), static_cast<QWidget*>(kind)})
      part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setMinimumHeight(line->sizeHint().height());
    connect(row, &QPushButton::clicked, this, [this, i] { openLesson(i); });
    list_->insertWidget(list_->count() - 1, row);
    rows_ << row;
  }
}

void CourseDetailScreen::openLesson(int index) {
  const std::optional<CourseDetailState::LessonOpening> opening = state_->lessonAt(index);
  if (!opening) return;
  LessonRoute route;
  route.courseId = opening->courseId;
  route.courseTitle = opening->courseTitle;
  route.playlist = opening->playlist;
  route.position = opening->position;
  route.thumbnailUrl = opening->thumbnailUrl;
  route.course = opening->course;
  spawn(Routes::current().openLesson(this, std::move(route)), QStringLiteral("lesson player"));
}

void CourseDetailScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::current().scaffoldBackground);
}

}  // namespace maralen
