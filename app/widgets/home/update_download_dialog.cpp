/*
 * Builds and drives a modal card that shows how far a download has come and lets the user cancel
 * it. setProgress() feeds the bar and the text line from one stored fraction, so the two stay in
 * step. Closing is one-way: Escape and the cancel button go through cancel(), which announces the
 * request and then calls closeOnce(), while a direct closeOnce() closes without the signal. After
 * that open() has no effect.
 */
#include "widgets/home/update_download_dialog.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/style_sheets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {

const QString UpdateDownloadDialog::kTitle = QStringLiteral("Жаңа нұсқа жүктелуде");
const QString UpdateDownloadDialog::kPreparing = QStringLiteral("Дайындалуда…");
const QString UpdateDownloadDialog::kCancel = QStringLiteral("Болдырмау");

namespace {

const AppTheme& themeOf(const SettingsController* settings) {
  return AppTheme::forMode(settings && settings->isDarkMode());
}

}  // namespace

// The controller is looked up twice because the base class is built before settings_ and already
// needs the theme.
UpdateDownloadDialog::UpdateDownloadDialog(QWidget* context, SettingsController* settings)
    : DialogOverlay(context, themeOf(settings ? settings : SettingsController::existing()), kCardWidth,
                    QStringLiteral("UpdateDownloadCard")),
      settings_(settings ? settings : SettingsController::existing()) {
  setObjectName(QStringLiteral("UpdateDownloadDialog"));
  setLayoutDirection(settings_ && settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);

  const AppTheme& theme = themeOf(settings_);
  const AppTheme::Components& c = theme.components;
  QWidget* panel = card();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(kMargin, 22, kMargin, 14);
  column->setSpacing(0);
  title_ = new ToteText(kTitle, panel);
  title_->setObjectName(QStringLiteral("UpdateDownloadTitle"));
  title_->setSettings(settings_);
  TextStyle titleStyle = c.dialogTitle;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  title_->setSoftWrap(true);
  column->addWidget(title_);
  column->addSpacing(18);
  bar_ = new QProgressBar(panel);
  bar_->setObjectName(QStringLiteral("UpdateDownloadBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  const QColor track = theme.inks.secondary;
  QColor faintTrack = track;
  faintTrack.setAlpha(64);
  bar_->setStyleSheet(style_sheets::progressBar(faintTrack, theme.colorScheme.primary, 3));
  column->addWidget(bar_);
  column->addSpacing(12);
  line_ = new ToteText(QString(), panel);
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
  cancel_ = new QPushButton(ToteTextTransformer::transform(settings_, kCancel), panel);
  cancel_->setObjectName(QStringLiteral("UpdateDownloadCancel"));
  setButtonKind(cancel_, ButtonKind::Text);
  cancel_->setCursor(Qt::PointingHandCursor);
  // Grey, as a way out rather than an answer.
  cancel_->setStyleSheet(style_sheets::inkOnly(theme.inks.secondary));
  buttons->addWidget(cancel_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &UpdateDownloadDialog::cancel);

  setProgress(0);
}

QString UpdateDownloadDialog::progressLine(double fraction) {
  // Written as a negation so that NaN, which fails the comparison, also gives the preparing text.
  // A tiny progress such as 0.004 passes and rounds to "0%".
  if (!(fraction > 0)) return kPreparing;
  return QString::number(std::lround(std::min(1.0, fraction) * 100)) + QLatin1Char('%');
}

void UpdateDownloadDialog::setProgress(double fraction) {
  // clamp() would let NaN through and turn positive infinity into 1; both count as no progress
  // here.
  progress_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  if (progress_ > 0) {
    // Thousandths move the bar more finely than the text: 0.4567 sets it to 457 while the line
    // reads "46%".
    bar_->setRange(0, 1000);
    bar_->setValue(int(std::lround(progress_ * 1000)));
  } else {
    // A range of 0 to 0 is what puts QProgressBar in its busy state.
    bar_->setRange(0, 0);
  }
  line_->setText(progressLine(progress_));
}

void UpdateDownloadDialog::open() {
  if (closed_) return;
  showOver(cancel_);
}

bool UpdateDownloadDialog::closeOnce() {
  if (closed_) return false;
  // Set before leave(), so that a nested call made while the dialog is leaving returns false.
  closed_ = true;
  leave();
  return true;
}

void UpdateDownloadDialog::cancel() {
  if (closed_) return;
  // Sent while the dialog is still open. A directly connected slot may call closeOnce() itself,
  // which makes the call below a no-op, but must not delete the dialog, whose members are still
  // used.
  emit cancelRequested();
  closeOnce();
}

QColor UpdateDownloadDialog::scrimColor() const {
  return themeOf(settings_).surfaces.scrim;
}

}  // namespace maralen
