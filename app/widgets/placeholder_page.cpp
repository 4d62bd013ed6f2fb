/*
 * Builds a fixed page with a back button, a title and a line in one column, painted over the light
 * theme's background. The button's label is converted to the chosen script at construction and
 * again at each script change, and a click asks AppNavigator to pop the page.
 */
#include "widgets/placeholder_page.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& line, QWidget* parent)
    : QWidget(parent), title_(new ToteText(title, this)), line_(new ToteText(line, this)) {
  setObjectName(QStringLiteral("PlaceholderPage"));
  const AppTheme theme = AppTheme::light();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  auto* back = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Артқа")), this);
  back->setObjectName(QStringLiteral("PlaceholderBack"));
  back->setProperty("buttonKind", QStringLiteral("outlined"));
  column->addWidget(back, 0, Qt::AlignLeading);
  // This stretch and the one at the end share the spare height 1 to 2: of 300 spare pixels, 100 go
  // above the title and 200 below the line.
  column->addStretch(1);
  TextStyle titleStyle = theme.textTheme.headlineLarge;
  titleStyle.fontWeight = 700;
  title_->setTextStyle(titleStyle);
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  line_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(line_);
  column->addStretch(2);
  // With the page as context, the connection ends when the page is destroyed, so the lambda can't
  // run on a dead one.
  connect(back, &QPushButton::clicked, this, [this] { AppNavigator::pop(this); });
  // The way back is a text too.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, back,
            [back] { back->setText(ToteTextTransformer::transform(QStringLiteral("Артқа"))); });
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::light().scaffoldBackground);
}

}  // namespace maralen
