#include "widgets/home/update_download_dialog.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {

const QString UpdateDownloadDialog::kTitle = QStringLiteral("Жаңа нұсқа жүктелуде");
const QString UpdateDownloadDialog::kPreparing = QStringLiteral("Дайындалуда…");
const QString UpdateDownloadDialog::kCancel = QStringLiteral("Болдырмау");

namespace {

class Card final : public QWidget {
 public:
  Card(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {
    setObjectName(QStringLiteral("UpdateDownloadCard"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill_);
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  QColor fill_;
  qreal radius_;
};

}  // namespace

UpdateDownloadDialog::UpdateDownloadDialog(QWidget* context, SettingsController* settings)
    : QWidget(context ? context->window() : nullptr),
      window_(parentWidget()),
      settings_(settings ? settings : SettingsController::existing()) {
  setObjectName(QStringLiteral("UpdateDownloadDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  setLayoutDirection(settings_ && settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);

  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  const AppTheme::Components& c = theme.components;
  card_ = new Card(c.dialogFill, c.dialogRadius, this);
  card_->setStyleSheet(theme.buttonStyleSheet());
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kMargin, 22, kMargin, 14);
  column->setSpacing(0);
  title_ = new ToteText(kTitle, card_);
  title_->setObjectName(QStringLiteral("UpdateDownloadTitle"));
  title_->setSettings(settings_);
  TextStyle titleStyle = c.dialogTitle;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  title_->setSoftWrap(true);
  column->addWidget(title_);
  column->addSpacing(18);
  bar_ = new QProgressBar(card_);
  bar_->setObjectName(QStringLiteral("UpdateDownloadBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  const QColor track = theme.inks.secondary;
  bar_->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: rgba(%1, %2, %3, 64); }"
                     "QProgressBar::chunk { border-radius: 3px; background: %4; }")
          .arg(track.red())
          .arg(track.green())
          .arg(track.blue())
          .arg(theme.colorScheme.primary.name(QColor::HexRgb)));
  column->addWidget(bar_);
  column->addSpacing(12);
  line_ = new ToteText(QString(), card_);
  line_->setObjectName(QStringLiteral("UpdateDownloadLine"));
  line_->setSettings(settings_);
  TextStyle lineStyle = c.dialogContent;
  lineStyle.fontSize = 13;
  lineStyle.color = theme.inks.secondary.rgba();
  line_->setTextStyle(lineStyle);
  column->addWidget(line_);
  column->addSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(ToteTextTransformer::transform(settings_, kCancel), card_);
  cancel_->setObjectName(QStringLiteral("UpdateDownloadCancel"));
  setButtonKind(cancel_, ButtonKind::Text);
  cancel_->setCursor(Qt::PointingHandCursor);
  // Grey, as a way out rather than an answer.
  cancel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.inks.secondary.name(QColor::HexRgb)));
  buttons->addWidget(cancel_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &UpdateDownloadDialog::cancel);

  setProgress(0);
  if (window_) window_->installEventFilter(this);
  hide();
}

QString UpdateDownloadDialog::progressLine(double fraction) {
  if (!(fraction > 0)) return kPreparing;
  return QString::number(std::lround(std::min(1.0, fraction) * 100)) + QLatin1Char('%');
}

void UpdateDownloadDialog::setProgress(double fraction) {
  progress_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  if (progress_ > 0) {
    bar_->setRange(0, 1000);
    bar_->setValue(int(std::lround(progress_ * 1000)));
  } else {
    bar_->setRange(0, 0);
  }
  line_->setText(progressLine(progress_));
}

void UpdateDownloadDialog::open() {
  if (closed_) return;
  if (window_) focusBefore_ = window_->focusWidget();
  place();
  show();
  raise();
  cancel_->setFocus(Qt::OtherFocusReason);
}

bool UpdateDownloadDialog::closeOnce() {
  if (closed_) return false;
  closed_ = true;
  hide();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  deleteLater();
  return true;
}

void UpdateDownloadDialog::cancel() {
  if (closed_) return;
  emit cancelRequested();
  closeOnce();
}

void UpdateDownloadDialog::place() {
  if (!window_) return;
  setGeometry(window_->rect());
  const int width = std::max(120, std::min(kCardWidth, window_->width() - 2 * kMargin));
  const int height =
      std::min(card_->layout()->totalHeightForWidth(width), std::max(0, window_->height() - 2 * kMargin));
  card_->setGeometry((window_->width() - width) / 2, (window_->height() - height) / 2, width,
                     std::max(height, card_->layout()->totalMinimumSize().height()));
}

bool UpdateDownloadDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  if (watched == window_ && event->type() == QEvent::ChildAdded && isVisible()) raise();
  return QWidget::eventFilter(watched, event);
}

void UpdateDownloadDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UpdateDownloadDialog::mousePressEvent(QMouseEvent* event) {
  // The backdrop holds the click: the download goes on.
  event->accept();
}

void UpdateDownloadDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.scrim);
}

}  // namespace maralen
