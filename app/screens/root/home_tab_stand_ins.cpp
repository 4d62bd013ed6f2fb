#include "screens/root/home_tab_stand_ins.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPushButton>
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

// --- The profile's ways in ----------------------------------------------------------

ProfileStandIn::ProfileStandIn(SettingsController* settings, QWidget* parent)
    : QWidget(parent), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("ProfileTabStandIn"));
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, kBarRoom);
  column->setSpacing(16);
  column->addStretch(1);
  title_ = new ToteText(QStringLiteral("Мен"), this);
  title_->setObjectName(QStringLiteral("HomeSectionTitle"));
  title_->setTextStyle(titleStyle(theme));
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);

  auto* ways = new QHBoxLayout;
  ways->setSpacing(10);
  const auto way = [this, ways](const char* name, ButtonKind kind) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    setButtonKind(button, kind);
    button->setCursor(Qt::PointingHandCursor);
    ways->addWidget(button);
    return button;
  };
  ways->addStretch(1);
  loginButton_ = way("OpenLoginButton", ButtonKind::Filled);
  registerButton_ = way("OpenRegisterButton", ButtonKind::Outlined);
  settingsButton_ = way("OpenSettingsButton", ButtonKind::Outlined);
  bookshelfButton_ = way("OpenBookshelfButton", ButtonKind::Outlined);
  ways->addStretch(1);
  column->addLayout(ways);
  column->addStretch(2);

  connect(loginButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openSignIn(this), QStringLiteral("sign-in screen")); });
  connect(registerButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openRegistration(this), QStringLiteral("registration screen")); });
  connect(bookshelfButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openBookshelf(this, BookshelfRoute{}), QStringLiteral("bookshelf")); });
  connect(settingsButton_, &QPushButton::clicked, this, [this] {
    if (settings_) settings_->showSettingsDialog(this);
  });
  if (settings_) connect(settings_, &SettingsController::scriptChanged, this, &ProfileStandIn::follow);
  follow();
}

void ProfileStandIn::follow() {
  loginButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Кіру")));
  registerButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Тіркелу")));
  settingsButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Оқу баптаулары")));
  bookshelfButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Кітаптар")));
}

}  // namespace maralen
