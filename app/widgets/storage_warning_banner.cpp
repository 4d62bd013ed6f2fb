#include "widgets/storage_warning_banner.h"

#include "services/storage_notice.h"
#include "theme/fixed_colors.h"
#include "widgets/tote_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace maralen {

const QString& StorageWarningBanner::text() {
  static const QString value = QStringLiteral("Құрылғы storage рұқсаты шектеулі");
  return value;
}

StorageWarningBanner::StorageWarningBanner(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StorageWarningBanner"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setChild(child);

  StorageNotice& notice = StorageNotice::instance();
  connect(&notice, &StorageNotice::limitedChanged, this, &StorageWarningBanner::follow);
  follow(notice.limited());
}

void StorageWarningBanner::makeStrip() {
  strip_ = new QWidget(this);
  strip_->setObjectName(QStringLiteral("StorageWarningStrip"));
  strip_->setAutoFillBackground(true);
  QPalette palette = strip_->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(fixed_colors::kStorageBanner));
  strip_->setPalette(palette);
  auto* shadow = new QGraphicsDropShadowEffect(strip_);
  shadow->setOffset(0, 2);
  shadow->setBlurRadius(4);
  shadow->setColor(QColor::fromRgba(fixed_colors::kStorageBannerShadow));
  strip_->setGraphicsEffect(shadow);
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  auto* icon = new QLabel(strip_);
  icon->setFixedSize(18, 18);
  // The picture is looked up in the icon theme, which reads its folders.
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18));
  row->addWidget(icon);
  auto* label = new ToteText(text(), strip_);
  TextStyle textStyle;
  textStyle.color = fixed_colors::kStorageBannerInk;
  label->setTextStyle(textStyle);
  row->addWidget(label, 1);
}

void StorageWarningBanner::setChild(QWidget* child) {
  if (!child || child_) return;
  child_ = child;
  layout()->addWidget(child_);
  if (strip_) strip_->raise();
}

bool StorageWarningBanner::isStripShown() const {
  return strip_ && !strip_->isHidden();
}

void StorageWarningBanner::follow(bool limited) {
  // Most runs never raise the notice: the strip is made the first time it
  // is. Hidden, it was still laid out and its text measured, inside the
  // window's first paint.
  if (!strip_) {
    if (!limited) return;
    makeStrip();
  }
  strip_->setVisible(limited);
  if (limited) {
    placeStrip();
    strip_->raise();
  }
}

void StorageWarningBanner::placeStrip() {
  // A desktop window has no system inset at the top.
  QLayout* row = strip_->layout();
  const int height = row->hasHeightForWidth() ? row->totalHeightForWidth(width()) : row->totalSizeHint().height();
  strip_->setGeometry(0, 0, width(), height);
}

void StorageWarningBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isStripShown()) placeStrip();
}

}  // namespace maralen
