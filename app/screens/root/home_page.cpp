#include "screens/root/home_page.h"

#include "screens/root/home_rows_list.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/home/home_page_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/frame_clock.h"
#include "widgets/home/book_summary_shelf.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

const QString HomePage::kDemoBookId = QStringLiteral("demo-abai");

const QString& HomePage::tagline() {
  static const QString value = QStringLiteral("Қазақ тілінде кітап пен мақала оқуға арналған қосымша");
  return value;
}

QString HomePage::scriptSwitchText(bool toteOn) {
  return toteOn ? QStringLiteral("Кириллицаға ауысу") : QStringLiteral("Төте жазуға ауысу");
}

HomePage::HomePage(SettingsController* settings, QWidget* parent)
    : QWidget(parent), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("HomePage"));
  const AppTheme theme = AppTheme::light();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  column->addStretch(1);

  title_ = new ToteText(QStringLiteral("Maralen"), this);
  title_->setObjectName(QStringLiteral("HomeTitle"));
  TextStyle titleStyle = theme.textTheme.headlineLarge;
  titleStyle.fontSize = 40;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.accents.accent.rgba();
  title_->setTextStyle(titleStyle);
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);

  tagline_ = new ToteText(tagline(), this);
  tagline_->setObjectName(QStringLiteral("HomeTagline"));
  TextStyle taglineStyle = theme.textTheme.bodyLarge;
  taglineStyle.color = theme.inks.secondary.rgba();
  tagline_->setTextStyle(taglineStyle);
  tagline_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(tagline_, 0, Qt::AlignHCenter);

  column->addSpacing(24);
  scriptSwitch_ = new QPushButton(this);
  scriptSwitch_->setObjectName(QStringLiteral("DiscoveryScriptToggle"));
  setButtonKind(scriptSwitch_, ButtonKind::Outlined);
  scriptSwitch_->setCursor(Qt::PointingHandCursor);
  column->addWidget(scriptSwitch_, 0, Qt::AlignHCenter);

  // Until the catalogue screens arrive, the home leads to the sign-in
  // screens and the reading settings.
  column->addSpacing(12);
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
  demoBookButton_ = way("OpenDemoBookButton", ButtonKind::Outlined);
  ways->addStretch(1);
  column->addLayout(ways);
  column->addSpacing(16);
  homeState_ = new HomePageState(this);
  homeState_->setFrameWaiter([self = QPointer<HomePage>(this)] { return FrameClock::endOfFrame(self.data()); });
  rowsList_ = new HomeRowsList(homeState_, settings_, this);
  column->addWidget(rowsList_);
  column->addSpacing(16);
  bookSummaries_ = new BookSummaryShelfState(this);
  bookSummaryShelf_ = new BookSummaryShelf(bookSummaries_, this);
  column->addWidget(bookSummaryShelf_);
  column->addStretch(2);

  scriptToggle_ = new DiscoveryScriptToggle(settings_, this);
  scriptToggle_->setObjectName(QStringLiteral("HomeScriptToggle"));

  connect(loginButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openSignIn(this), QStringLiteral("sign-in screen")); });
  connect(registerButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openRegistration(this), QStringLiteral("registration screen")); });
  connect(bookshelfButton_, &QPushButton::clicked, this,
          [this] { spawn(Routes::current().openBookshelf(this, BookshelfRoute{}), QStringLiteral("bookshelf")); });
  connect(settingsButton_, &QPushButton::clicked, this, [this] {
    if (settings_) settings_->showSettingsDialog(this);
  });

  connect(demoBookButton_, &QPushButton::clicked, this, [this] {
    // The one record the reader and everything after it share.
    auto book = std::make_shared<BookModel>();
    book->id = kDemoBookId;
    book->title = QStringLiteral("Қара сөздер");
    spawn(Routes::current().openReader(this, std::move(book)), QStringLiteral("demo book"));
  });
  connect(scriptSwitch_, &QPushButton::clicked, this, [this] {
    if (!settings_) return;
    spawn(settings_->setUseToteScript(!settings_->useToteScript()), QStringLiteral("script switch"));
  });
  if (settings_) connect(settings_, &SettingsController::scriptChanged, this, &HomePage::follow);
  if (settings_) connect(settings_, &SettingsController::themeChanged, this, [this] { update(); });
  follow();
}

void HomePage::refreshBookSummaries() {
  bookSummaries_->refresh();
}

void HomePage::startHome() {
  homeState_->startUp();
}

void HomePage::follow() {
  const bool toteOn = settings_ && settings_->useToteScript();
  scriptSwitch_->setText(ToteTextTransformer::transform(settings_, scriptSwitchText(toteOn)));
  loginButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Кіру")));
  registerButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Тіркелу")));
  settingsButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Оқу баптаулары")));
  bookshelfButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Кітаптар")));
  demoBookButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Үлгі кітап")));
}

void HomePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The switch keeps to the end corner when the script flips the direction.
  if (event->type() == QEvent::LayoutDirectionChange) placeScriptToggle();
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeScriptToggle();
}

void HomePage::placeScriptToggle() {
  const QSize hint = scriptToggle_->sizeHint();
  const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - hint.width() - 16;
  scriptToggle_->setGeometry(x, 16, hint.width(), hint.height());
}

void HomePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.ground);
}

}  // namespace maralen
