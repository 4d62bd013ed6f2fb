/*
 * Builds a scrolling page with a header card above a form card, and floats a back button over it.
 * The constructor creates the whole tree once; afterwards resizeEvent() chooses the header's
 * arrangement, places the back button and ends in fitPage(), which sets the page's minimum height.
 * A layout request from the column also leads to fitPage(), so the page follows content that grows
 * or shrinks without a window resize. The script setting reaches the screen as a layout direction,
 * which child widgets inherit unless they set their own.
 */
#include "widgets/sign_in/auth_screen_layout.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace maralen {
namespace {

// Paints just the icon and, while pressed, a halo behind it; the panel that the layout wraps
// around it supplies the resting background.
class BackFace final : public QAbstractButton {
 public:
  BackFace(AppIcon icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 44);
    setToolTip(QStringLiteral("Back"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(AppTheme::forMode(false).surfaces.iconHalo);
      painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
    QPainter& p = painter;
    // The arrow points to the start edge.
    if (layoutDirection() == Qt::RightToLeft && icon_ == AppIcon::ArrowBack) {
      // Maps x to width - x: at 44 wide, the icon box's edge at 11 lands at 33 and the other at
      // 11, so the box stays put and the arrow alone turns round. Other icons are not mirrored.
      p.translate(width(), 0);
      p.scale(-1, 1);
    }
    paintAppIcon(p, icon_, QRectF(rect()).adjusted(11, 11, -11, -11), AppTheme::forMode(false).inks.ink);
  }

 private:
  AppIcon icon_;
};

}  // namespace

// A null badge or an empty chip list is allowed and simply leaves that part out of the header.
AuthScreenLayout::AuthScreenLayout(const QString& title, const QString& subtitle, QWidget* form,
                                   std::function<void()> onBack, AppIcon backIcon, AppIconBadge* badge,
                                   std::vector<QWidget*> chips, QWidget* parent)
    : QWidget(parent), backdrop_(new AppBackdrop(nullptr, this)), badge_(badge) {
  setObjectName(QStringLiteral("AuthScreenLayout"));
  // The cards are light glass in both reading modes.
  const AppTheme& theme = AppTheme::forMode(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop_);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("AuthScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(style_sheets::clearScrollAreaAndPage());
  // The program's slim bar, not the style's, where the window is short.
  scroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  backdrop_->setChild(scroll_);

  auto* page = new QWidget;
  page_ = page;
  auto* pageRow = new QHBoxLayout(page);
  // The back button's face spans 12 to 56 from the top, so a top margin of 64 starts the cards 8
  // pixels below it while the page is unscrolled. The side margins add up to the 32 that
  // resizeEvent() subtracts.
  pageRow->setContentsMargins(16, 64, 16, 24);
  column_ = new QWidget(page);
  column_->setMaximumWidth(kMaxColumnWidth);
  pageRow->addWidget(column_, 1, Qt::AlignTop | Qt::AlignHCenter);
  auto* columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(16 - 12);  // the panels' shadow room makes up the rest of the gap

  headerContent_ = new QWidget;
  auto* headerColumn = new QVBoxLayout(headerContent_);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(0);
  auto* top = new QWidget(headerContent_);
  headerRow_ = new QBoxLayout(QBoxLayout::LeftToRight, top);
  headerRow_->setContentsMargins(0, 0, 0, 0);
  headerRow_->setSpacing(18);
  if (badge_) headerRow_->addWidget(badge_, 0, Qt::AlignTop | Qt::AlignLeading);
  auto* texts = new QWidget(top);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(8);
  title_ = new ToteText(title, texts);
  title_->setObjectName(QStringLiteral("AuthTitle"));
  TextStyle titleStyle;
  titleStyle.fontSize = 28;
  titleStyle.fontWeight = 800;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  subtitle_ = new ToteText(subtitle, texts);
  subtitle_->setObjectName(QStringLiteral("AuthSubtitle"));
  TextStyle subtitleStyle;
  subtitleStyle.fontSize = 14;
  subtitleStyle.color = theme.inks.secondary.rgba();
  subtitleStyle.lineHeight = 1.5;
  subtitle_->setTextStyle(subtitleStyle);
  textColumn->addWidget(title_);
  textColumn->addWidget(subtitle_);
  headerRow_->addWidget(texts, 1);
  headerColumn->addWidget(top);
  if (!chips.empty()) {
    headerColumn->addSpacing(18);
    auto* row = new WrapRow(10, headerContent_);
    for (QWidget* chip : chips) row->addWidget(chip);
    headerColumn->addWidget(row);
  }

  AppPanel::Style headerStyle;
  headerStyle.padding = QMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
  headerStyle.cornerRadius = 32;
  headerStyle.gradient = AppColors::glassGradient();
  headerStyle.border = theme.surfaces.panelEdge;
  headerStyle.shadows = AppColors::softShadow();
  header_ = new AppPanel(headerContent_, headerStyle, column_);
  header_->setObjectName(QStringLiteral("AuthHeader"));
  columnLayout->addWidget(header_);

  AppPanel::Style formStyle;
  formStyle.padding = QMargins(22, 22, 22, 22);
  formStyle.cornerRadius = 30;
  formStyle.gradient = AppColors::glassGradient();
  formPanel_ = new AppPanel(form, formStyle, column_);
  formPanel_->setObjectName(QStringLiteral("AuthForm"));
  columnLayout->addWidget(formPanel_);
  columnLayout->addStretch(1);
  // Qt wants the page's layout in place before the page is handed to the scroll area, so this
  // comes after the cards are added.
  scroll_->setWidget(page);
  // Lets eventFilter() see the column's layout requests, which do not reach this widget's own
  // handlers.
  column_->installEventFilter(this);

  AppPanel::Style backStyle;
  backStyle.padding = QMargins();
  backStyle.cornerRadius = 20;
  backStyle.color = theme.surfaces.panel;
  auto* backFace = new BackFace(backIcon, nullptr);
  backFace->setObjectName(QStringLiteral("AuthBack"));
  // The panel is a direct child that belongs to no layout, so it can overlap the page;
  // resizeEvent() has to position it and raise it above the backdrop.
  back_ = new AppPanel(backFace, backStyle, this);
  back_->setObjectName(QStringLiteral("AuthBackPanel"));
  back_->adjustSize();
  // Calling an empty std::function throws, so a screen without a back action is checked for on
  // each click.
  connect(backFace, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] {
    if (onBack) onBack();
  });

  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &AuthScreenLayout::followScript);
  followScript();
}

// Without a settings controller the screen stays left-to-right.
void AuthScreenLayout::followScript() {
  const SettingsController* settings = SettingsController::existing();
  setLayoutDirection(settings && settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
}

// resizeEvent() sets LeftToRight even for right-to-left scripts, because QBoxLayout mirrors a row
// by its widget's layout direction.
bool AuthScreenLayout::isHeaderSideBySide() const {
  return headerRow_->direction() == QBoxLayout::LeftToRight || headerRow_->direction() == QBoxLayout::RightToLeft;
}

void AuthScreenLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The header card's inner width for the column this window gives.
  const int columnWidth = std::min(kMaxColumnWidth, width() - 32);
  const QMargins room = header_->shadowMargins();
  // A window 480 wide gives a column of 448; less twice the padding of 24 that leaves 400, below
  // the threshold of 420 even before the shadow margins, so the badge goes above the texts.
  const int inner = columnWidth - room.left() - room.right() - 2 * kHeaderPadding;
  headerRow_->setDirection(headerSideBySide(inner) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  const QMargins backRoom = static_cast<AppPanel*>(back_)->shadowMargins();
  const QSize hint = back_->sizeHint();
  // The panel's geometry includes its shadow margins. Shifting it outwards by them puts the
  // visible face, not the shadow, 12 pixels from the top and from the start edge.
  const int x =
      layoutDirection() == Qt::RightToLeft ? width() - 12 - hint.width() + backRoom.right() : 12 - backRoom.left();
  back_->setGeometry(x, 12 - backRoom.top(), hint.width(), hint.height());
  back_->raise();
  fitPage();
}

bool AuthScreenLayout::eventFilter(QObject* watched, QEvent* event) {
  // A field's message coming or going changes what the column needs.
  if (watched == column_ && event->type() == QEvent::LayoutRequest) fitPage();
  return QWidget::eventFilter(watched, event);
}

// Computes the height for the width the column may take inside the viewport, so it must run after
// the header's direction is set; a stacked header needs more height than a row.
void AuthScreenLayout::fitPage() {
  if (!page_ || !page_->layout() || !column_->layout()) return;
  const QMargins margins = page_->layout()->contentsMargins();
  const int width = std::min(kMaxColumnWidth, scroll_->viewport()->width() - margins.left() - margins.right());
  // Before the first real layout, or in a very narrow window, no usable width is left and the
  // previous minimum stays.
  if (width <= 0) return;
  const int needed = column_->layout()->totalHeightForWidth(width) + margins.top() + margins.bottom();
  // Setting the minimum only when it differs lets repeated layout requests settle instead of
  // causing further layout work.
  if (page_->minimumHeight() != needed) page_->setMinimumHeight(needed);
}

}  // namespace maralen
