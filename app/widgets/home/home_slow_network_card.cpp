#include "widgets/home/home_slow_network_card.h"

#include "controllers/home/home_page_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/home_colors.h"
#include "utils/async.h"
#include "widgets/material_glyph.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

const QString HomeSlowNetworkCard::kTitle = QStringLiteral("Интернет баяу. Жүктеу ұзаққа созылып жатыр.");
const QString HomeSlowNetworkCard::kReloadLabel = QStringLiteral("Қайта жүктеу");
const QString HomeSlowNetworkCard::kChinaLabel = QStringLiteral("Қытай IP: офлайн автоматты қосулы");
const QString HomeSlowNetworkCard::kOfflineLabel = QStringLiteral("Home + Bookshelf офлайн");
const QString HomeSlowNetworkCard::kBusyLabel = QStringLiteral("Дайындалуда...");
const QString HomeSlowNetworkCard::kReportLabel = QStringLiteral("قاتەلىك مالىمدەۋ");
const QString HomeSlowNetworkCard::kSendingLabel = QStringLiteral("جىبەرىلىۋاتىدۇ...");

HomeSlowNetworkCard::Mode HomeSlowNetworkCard::modeFor(const HomePageState& state) {
  return state.isChinaDefaultOffline() || (state.refreshAttempted() && !state.lastRefreshOnline()) ? Mode::Report
                                                                                                   : Mode::Offline;
}

namespace {

bool darkOf(const SettingsController* settings) {
  return settings && settings->isDarkMode();
}

// The panel's light orange and its edge; a deep amber in the dark theme.
QColor panelColor(bool dark) {
  return home_colors::slowNetworkPanel(dark);
}

QColor edgeColor(bool dark) {
  return home_colors::slowNetworkEdge(dark);
}

QColor greenInk(bool dark) {
  return home_colors::slowNetworkGreen(dark);
}

constexpr int kIconSize = 18;
// The gap the style leaves between a button's icon and its text.
constexpr int kIconGap = 4;

}  // namespace

HomeSlowNetworkCard::HomeSlowNetworkCard(HomePageState* state, SettingsController* settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("HomeSlowNetworkCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  const bool dark = darkOf(settings_);
  const AppTheme& theme = AppTheme::forMode(dark);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);

  title_ = new ToteText(kTitle, this);
  title_->setObjectName(QStringLiteral("HomeSlowNetworkTitle"));
  TextStyle titleStyle = theme.textTheme.bodyMedium;
  titleStyle.fontWeight = 600;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  column->addWidget(title_);

  // The error text is the home's own message for the screen, shown plainly.
  error_ = new ToteText(QString(), this);
  error_->setObjectName(QStringLiteral("HomeSlowNetworkError"));
  TextStyle errorStyle = theme.textTheme.bodySmall;
  errorStyle.fontSize = 12;
  errorStyle.color = theme.inks.secondary.rgba();
  error_->setTextStyle(errorStyle);
  column->addWidget(error_);

  auto* row = actions_ = new WrapRow(8, this);
  row->setObjectName(QStringLiteral("HomeSlowNetworkActions"));
  reload_ = new QPushButton(row);
  reload_->setObjectName(QStringLiteral("HomeSlowNetworkReload"));
  setButtonKind(reload_, ButtonKind::Filled);
  reload_->setCursor(Qt::PointingHandCursor);
  reload_->setIcon(
      material_glyphs::icon(MaterialGlyph::Refresh, AppTheme::forMode(false).components.filledText, kIconSize));
  reload_->setIconSize(QSize(kIconSize, kIconSize));
  connect(reload_, &QPushButton::clicked, this, [this] {
    if (state_) spawn(state_->triggerRefresh(true), QStringLiteral("slow-network reload"));
  });
  row->addWidget(reload_);

  // A label, not a control: the offline mark and the regional note.
  chinaRow_ = new QWidget(row);
  chinaRow_->setObjectName(QStringLiteral("HomeSlowNetworkChinaRow"));
  auto* chinaLine = new QHBoxLayout(chinaRow_);
  chinaLine->setContentsMargins(0, 0, 0, 0);
  chinaLine->setSpacing(6);
  chinaLine->addWidget(new MaterialGlyphView(MaterialGlyph::CloudOff, 18, greenInk(dark), chinaRow_));
  china_ = new ToteText(kChinaLabel, chinaRow_);
  china_->setObjectName(QStringLiteral("HomeSlowNetworkChina"));
  TextStyle chinaStyle = theme.textTheme.bodySmall;
  chinaStyle.fontWeight = 600;
  chinaStyle.color = greenInk(dark).rgba();
  china_->setTextStyle(chinaStyle);
  chinaLine->addWidget(china_, 0, Qt::AlignVCenter);
  // As tall as the buttons, so that its text sits on their middle.
  reload_->ensurePolished();
  chinaRow_->setMinimumHeight(reload_->sizeHint().height());
  row->addWidget(chinaRow_);

  offline_ = new QPushButton(row);
  offline_->setObjectName(QStringLiteral("HomeSlowNetworkOffline"));
  setButtonKind(offline_, ButtonKind::Outlined);
  offline_->setCursor(Qt::PointingHandCursor);
  offline_->setIconSize(QSize(kIconSize, kIconSize));
  connect(offline_, &QPushButton::clicked, this, &HomeSlowNetworkCard::onOutlinedClicked);
  offline_->installEventFilter(this);
  spinner_ = new Spinner(Spinner::Look{14, 2, 270, false}, offline_);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->resize(kIconSize, kIconSize);
  spinner_->setRunning(false);
  row->addWidget(offline_);
  column->addWidget(row);

  if (state_) {
    connect(state_, &HomePageState::offlineStateChanged, this, &HomeSlowNetworkCard::follow);
    connect(state_, &HomePageState::refreshStateChanged, this, &HomeSlowNetworkCard::follow);
    connect(state_, &HomePageState::changed, this, &HomeSlowNetworkCard::follow);
  }
  if (settings_) connect(settings_, &SettingsController::scriptChanged, this, &HomeSlowNetworkCard::follow);
  follow();
}

QWidget* HomeSlowNetworkCard::busySpinner() const {
  return spinner_;
}

void HomeSlowNetworkCard::onOutlinedClicked() {
  if (!state_) return;
  // A tap while the work runs is ignored.
  if (modeFor(*state_) == Mode::Report) {
    if (!state_->isReportingIssue()) spawn(state_->reportChinaIssue(), QStringLiteral("network issue report"));
  } else if (!state_->isOfflinePreparationRunning()) {
    spawn(state_->prepareOfflineBundle(false), QStringLiteral("offline preparation"));
  }
}

void HomeSlowNetworkCard::follow() {
  mode_ = state_ ? modeFor(*state_) : Mode::Offline;
  const bool report = mode_ == Mode::Report;
  busy_ = state_ && (report ? state_->isReportingIssue() : state_->isOfflinePreparationRunning());
  // Tote reads right to left: the row of actions starts on the right.
  setLayoutDirection(settings_ && settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  const QString error = state_ ? state_->displayErrorMessage().value_or(QString()) : QString();
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  chinaRow_->setVisible(state_ && state_->isChinaDefaultOffline());
  reload_->setText(ToteTextTransformer::transform(settings_, kReloadLabel));
  // The report's labels are in the Arabic script already; the transform
  // leaves them as they are.
  const QString label = report ? (busy_ ? kSendingLabel : kReportLabel) : (busy_ ? kBusyLabel : kOfflineLabel);
  offline_->setText(ToteTextTransformer::transform(settings_, label));
  offline_->setObjectName(report ? QStringLiteral("HomeSlowNetworkReport") : QStringLiteral("HomeSlowNetworkOffline"));
  const QColor ink = AppTheme::forMode(darkOf(settings_)).inks.ink;
  if (busy_) {
    // The spinner sits where the icon was; a clear picture keeps the room.
    QPixmap clear(kIconSize, kIconSize);
    clear.fill(Qt::transparent);
    offline_->setIcon(QIcon(clear));
  } else {
    offline_->setIcon(
        material_glyphs::icon(report ? MaterialGlyph::Report : MaterialGlyph::CloudDownload, ink, kIconSize));
  }
  // A disabled button hands the keyboard focus to the next widget of the
  // window, and the feed would scroll away to show it: the card keeps it.
  if (busy_ && offline_->hasFocus()) setFocus(Qt::OtherFocusReason);
  offline_->setEnabled(!busy_);
  spinner_->setRunning(busy_);
  actions_->relayout();
  placeSpinner();
  updateGeometry();
}

bool HomeSlowNetworkCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == offline_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
    placeSpinner();
  return QWidget::eventFilter(watched, event);
}

// Where the style draws the icon: the icon, the gap and the text centred
// together in the button, from the leading edge.
void HomeSlowNetworkCard::placeSpinner() {
  const int text = offline_->fontMetrics().horizontalAdvance(offline_->text());
  const int whole = kIconSize + kIconGap + text;
  int x = (offline_->width() - whole) / 2;
  if (offline_->layoutDirection() == Qt::RightToLeft) x = offline_->width() - x - kIconSize;
  spinner_->move(x, (offline_->height() - kIconSize) / 2);
}

void HomeSlowNetworkCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = darkOf(settings_);
  p.setBrush(panelColor(dark));
  p.setPen(QPen(edgeColor(dark), 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace maralen
