/*
 * Shows the app's version state as one hand-painted row inside a rounded panel. setContent()
 * stores the new state and asks the row to repaint; the row then reads the content and the texts
 * from the card and converts them to the chosen script. Positions are worked out from left to
 * right and mirrored when the script reads the other way. Whether an update version is present
 * picks the tone, the mark and the pill's text together.
 */
#include "widgets/profile/app_version_card.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace maralen {

namespace pp = profile_paint;

// Keeps no copy of the content, only a pointer to its card, so update() is enough to show a
// change.
class AppVersionCard::Row final : public QWidget {
 public:
  explicit Row(AppVersionCard* card) : QWidget(card), card_(card) {
    setObjectName(QStringLiteral("AppVersionRow"));
    setMinimumHeight(72);
    if (SettingsController* settings = SettingsController::existing())
      connect(settings, &SettingsController::scriptChanged, this, qOverload<>(&QWidget::update));
  }
  QSize sizeHint() const override { return QSize(360, 72); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const bool rtl = pp::rightToLeft();
    const QRectF area(rect());
    const bool hasUpdate = card_->content().updateVersion.has_value();
    const QColor tone = QColor::fromRgb(hasUpdate ? profile_colors::kDarkGreen : profile_colors::kVerifiedGreen);
    // The 40 pixel square is centred in the height: a row 72 high puts its top at 16.
    const QRectF square = pp::mirrored(QRectF(16, (height() - 40) / 2.0, 40, 40), area, rtl);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pp::withAlpha(tone, 0.12));
    painter.drawRoundedRect(square, 10, 10);
    if (hasUpdate) {
      material_glyphs::paint(painter, MaterialGlyph::Sync, square, 24, tone);
    } else {
      paintAppIcon(painter, AppIcon::VerifiedUser, square.adjusted(9, 9, -9, -9), tone);
    }

    const QFont pillFont = pp::font(12, QFont::DemiBold);
    const QString pill = ToteTextTransformer::transform(card_->pillText());
    // The pill is measured before the two texts because they get only the width it leaves. The 24
    // is 12 pixels of room at each end of its text.
    const qreal pillWidth = QFontMetrics(pillFont).horizontalAdvance(pill) + 24;
    const QRectF pillBox =
        pp::mirrored(QRectF(width() - 16 - pillWidth, (height() - 28) / 2.0, pillWidth, 28), area, rtl);
    pp::drawPill(painter, pillBox, pill, pillFont, tone, pp::withAlpha(tone, 0.12));

    const qreal left = 16 + 40 + 14;
    // What remains after the mark, the pill, the end margin of 16 and a gap of 12: a row 360 wide
    // with a pill of 100 gives 360 - 70 - 100 - 28 = 162. In a row too narrow the result stops at
    // 0 instead of going negative.
    const qreal textWidth = std::max<qreal>(0, width() - left - pillWidth - 16 - 12);
    const QFont title = pp::font(15, QFont::DemiBold);
    const QFont subtitle = pp::font(12);
    // Title and subtitle are centred as one block with 2 pixels between them, so both lines move
    // if either font changes.
    const qreal block = QFontMetrics(title).height() + 2 + QFontMetrics(subtitle).height();
    const qreal top = (height() - block) / 2.0;
    pp::drawLine(painter, pp::mirrored(QRectF(left, top, textWidth, QFontMetrics(title).height()), area, rtl),
                 ToteTextTransformer::transform(card_->title()), title, theme.inks.ink, pp::lead(rtl));
    pp::drawLine(
        painter,
        pp::mirrored(QRectF(left, top + QFontMetrics(title).height() + 2, textWidth, QFontMetrics(subtitle).height()),
                     area, rtl),
        ToteTextTransformer::transform(card_->subtitle()), subtitle, theme.inks.secondary, pp::lead(rtl));
  }

 private:
  AppVersionCard* card_;
};

AppVersionCard::AppVersionCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AppVersionCard"));
  row_ = new Row(this);
  AppPanel::Style style;
  style.cornerRadius = 20;
  style.padding = QMargins(0, 4, 0, 4);
  style.color = AppTheme::current().components.cardFill;
  auto* panel = new AppPanel(row_, style, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
}

void AppVersionCard::setContent(const Content& content) {
  if (content == content_) return;
  content_ = content;
  row_->update();
}

QString AppVersionCard::title() const {
  return QStringLiteral("Қолданба нұсқасы: ") + content_.versionLabel;
}

// A running check is tested first, so it replaces the news of a known update in this line, while
// the mark and the pill go on showing that update.
QString AppVersionCard::subtitle() const {
  if (content_.checking) return QStringLiteral("Нұсқа тексерілуде...");
  if (!content_.updateVersion) return QStringLiteral("Сізде ең жаңа нұсқа орнатылған");
  return QStringLiteral("Жаңа нұсқа қолжетімді: v") + *content_.updateVersion;
}

QString AppVersionCard::pillText() const {
  if (!content_.updateVersion) return QStringLiteral("Ең жаңа нұсқа");
  return QStringLiteral("v") + *content_.updateVersion;
}

}  // namespace maralen
