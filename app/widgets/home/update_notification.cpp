/*
 * Lays out and paints a card that announces a new version, with its release notes and the buttons
 * to act on it. It carries out nothing itself: clicks are passed on through dismissRequested and
 * updateRequested, and whoever owns the card must respond. The constructor builds the widgets once
 * from the given info, and follow() then fills in the button texts, again after each script
 * change. Layout and painting share the same shadow margins, so the content stays inside the drawn
 * panel.
 */
#include "widgets/home/update_notification.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/home_colors.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

const QMargins kPadding(18, 16, 18, 16);
constexpr qreal kRadius = 20;

}  // namespace

// For version "1.2.0" this gives "1.2.0 нұсқасы шықты", before any change of script.
QString UpdateNotification::versionLine(const QString& version) {
  return QStringLiteral("%1 нұсқасы шықты").arg(version);
}

UpdateNotification::UpdateNotification(const UpdateInfo& info, SettingsController* settings, QWidget* parent)
    : QWidget(parent), info_(info), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("UpdateNotification"));
  setAttribute(Qt::WA_TranslucentBackground);
  const bool dark = settings_ && settings_->isDarkMode();
  const AppTheme& theme = AppTheme::forMode(dark);

  auto* column = new QVBoxLayout(this);
  const QMargins shadow = DiscoveryGlass::shadowMargins();
  // The outer part of the margins is room for the shadow, the inner part is padding. With a left
  // shadow margin of s, the panel's edge lies at s and the content starts at s + 18.
  column->setContentsMargins(kPadding + shadow);
  column->setSpacing(8);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  title_ = new ToteText(QStringLiteral("Жаңа нұсқа"), this);
  title_->setObjectName(QStringLiteral("UpdateNotificationTitle"));
  TextStyle titleStyle = theme.textTheme.titleMedium;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  head->addWidget(title_, 1);
  // A forced update gets neither this button nor the later button below, so the card offers no way
  // to dismiss it. follow() tests both pointers for null for that reason.
  if (!info.isForceUpdate) {
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("UpdateNotificationClose"));
    close->setIcon(appIcon(AppIcon::Close, theme.inks.secondary, 20));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &UpdateNotification::dismissRequested);
    close_ = close;
    head->addWidget(close, 0, Qt::AlignTop);
  }
  column->addLayout(head);

  version_ = new ToteText(versionLine(info.version), this);
  version_->setObjectName(QStringLiteral("UpdateNotificationVersion"));
  TextStyle lineStyle = theme.textTheme.bodyMedium;
  lineStyle.color = theme.inks.secondary.rgba();
  version_->setTextStyle(lineStyle);
  column->addWidget(version_);

  notesArea_ = new QScrollArea(this);
  notesArea_->setObjectName(QStringLiteral("UpdateNotificationNotes"));
  notesArea_->setFrameShape(QFrame::NoFrame);
  // The notes take the width of the viewport and wrap there, so the hidden horizontal scroll bar
  // is not missed; text taller than the maximum height scrolls vertically.
  notesArea_->setWidgetResizable(true);
  notesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  notesArea_->setMaximumHeight(kMaxNotesHeight);
  notesArea_->viewport()->setAutoFillBackground(false);
  // Made without a parent because setWidget() below hands the ownership to the scroll area.
  notes_ = new ToteText(info.releaseNotes.trimmed());
  notes_->setObjectName(QStringLiteral("UpdateNotificationNotesText"));
  TextStyle notesStyle = theme.textTheme.bodyMedium;
  notesStyle.color = theme.inks.ink.rgba();
  notes_->setTextStyle(notesStyle);
  notesArea_->setWidget(notes_);
  // Has to come after setWidget(), which turns the background fill on; with the fill left on, the
  // notes would cover the painted card with a plain block.
  notes_->setAutoFillBackground(false);
  // Notes of nothing but white space count as empty. The hidden area takes no room in the column,
  // so the actions move up under the version.
  notesArea_->setVisible(!info.releaseNotes.trimmed().isEmpty());
  column->addWidget(notesArea_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(10);
  actions->addStretch(1);
  if (!info.isForceUpdate) {
    later_ = new QPushButton(this);
    later_->setObjectName(QStringLiteral("UpdateNotificationLater"));
    setButtonKind(later_, ButtonKind::Text);
    later_->setCursor(Qt::PointingHandCursor);
    connect(later_, &QPushButton::clicked, this, &UpdateNotification::dismissRequested);
    actions->addWidget(later_);
  }
  update_ = new QPushButton(this);
  update_->setObjectName(QStringLiteral("UpdateNotificationUpdate"));
  setButtonKind(update_, ButtonKind::Filled);
  update_->setCursor(Qt::PointingHandCursor);
  connect(update_, &QPushButton::clicked, this, &UpdateNotification::updateRequested);
  actions->addWidget(update_);
  column->addLayout(actions);

  if (settings_) connect(settings_, &SettingsController::scriptChanged, this, &UpdateNotification::follow);
  // The buttons were created without text and get it here. This must stay after update_ is built,
  // since follow() uses that pointer unchecked.
  follow();
}

// Starts from the source strings each time rather than from the text on show, so switching the
// script back and forth does not transform a label twice.
void UpdateNotification::follow() {
  if (later_) later_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Кейін")));
  update_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Қазір жаңарту")));
  if (close_) close_->setToolTip(ToteTextTransformer::transform(settings_, QStringLiteral("Жабу")));
}

QSize UpdateNotification::sizeHint() const {
  const int w = kMaxWidth;
  // The height belongs to the full maximum width; a narrower card may need more, as its text wraps
  // into more lines.
  return QSize(w, heightForWidth(w));
}

int UpdateNotification::heightForWidth(int width) const {
  // The total includes the layout's margins, and so the shadow room as well.
  return layout()->totalHeightForWidth(width);
}

void UpdateNotification::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = settings_ && settings_->isDarkMode();
  const AppTheme& theme = AppTheme::forMode(dark);
  // Takes off the same margins the constructor added to the layout. A panel filling the whole
  // widget would have its shadow clipped at the widget's edges.
  const QRectF box = QRectF(rect()).marginsRemoved(DiscoveryGlass::shadowMargins());
  AppPanel::paintPanel(p, box, kRadius, {BoxShadow{home_colors::updateNoticeShadow(dark), QPointF(0, 5), 16}},
                       theme.surfaces.card, home_colors::updateNoticeEdge(dark));
}

}  // namespace maralen
