/*
 * Builds the support card once, in the constructor: a title over one line of text, stacked in a
 * rounded panel that fills the widget, with colours read from the theme current at that moment.
 */
#include "widgets/profile/support_contact_panel.h"

#include "theme/app_theme.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text.h"

#include <QVBoxLayout>

namespace maralen {

SupportContactPanel::SupportContactPanel(const UserModel& user, QWidget* parent) : QWidget(parent), user_(user) {
  setObjectName(QStringLiteral("SupportContactPanel"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  title_ = new ToteText(QStringLiteral("Қолдау қызметі"), content);
  // A copy of the theme's style, so the heavier weight and the ink colour set below stay with this
  // title.
  TextStyle titleStyle = theme.textTheme.titleMedium;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  column->addWidget(title_);
  auto* line = new ToteText(QStringLiteral("Қолдау чаты жақында осында ашылады"), content);
  TextStyle lineStyle = theme.textTheme.bodySmall;
  lineStyle.color = theme.inks.secondary.rgba();
  line->setTextStyle(lineStyle);
  column->addWidget(line);
  AppPanel::Style style;
  style.cornerRadius = 20;
  style.color = theme.components.cardFill;
  auto* panel = new AppPanel(content, style, this);
  // With zero margins the panel's rounded edge is the widget's own edge; outside spacing is left
  // to whoever places it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
}

}  // namespace maralen
