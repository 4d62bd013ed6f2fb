#include "screens/root/home_tab_stand_ins.h"

#include "theme/app_theme.h"
#include "widgets/tote_text.h"

#include <QVBoxLayout>

namespace maralen {
namespace {

// Room at the bottom for the floating navigation bar.
constexpr int kBarRoom = 110;

TextStyle titleStyle(const AppTheme& theme) {
  TextStyle style = theme.textTheme.headlineMedium;
  style.fontWeight = 700;
  style.color = theme.accents.accent.rgba();
  return style;
}

}  // namespace

// --- A section to come -------------------------------------------------------------

QString HomeSectionStandIn::comingLine() {
  return QStringLiteral("Бұл бөлім жақында ашылады.");
}

HomeSectionStandIn::HomeSectionStandIn(const QString& title, const QString& line, QWidget* parent) : QWidget(parent) {
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, kBarRoom);
  column->setSpacing(10);
  column->addStretch(1);
  title_ = new ToteText(title, this);
  title_->setObjectName(QStringLiteral("HomeSectionTitle"));
  title_->setTextStyle(titleStyle(theme));
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  line_ = new ToteText(line, this);
  line_->setObjectName(QStringLiteral("HomeSectionLine"));
  TextStyle lineStyle = theme.textTheme.bodyLarge;
  lineStyle.color = theme.inks.secondary.rgba();
  line_->setTextStyle(lineStyle);
  line_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(line_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

}  // namespace maralen
