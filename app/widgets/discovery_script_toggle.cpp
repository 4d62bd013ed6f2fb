/*
 * Shows a one-letter glass button that switches the script setting and keeps its look in step with
 * the controller. A click only starts the change; follow() sets the letter, font, colour and
 * tooltip, once at the end of construction and again on each scriptChanged or themeChanged. The
 * static functions work from the flag or controller passed in, so they can be called without an
 * instance.
 */
#include "widgets/discovery_script_toggle.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "utils/async.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>

namespace maralen {
namespace {

class Face final : public QAbstractButton {
 public:
  explicit Face(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    // The letter is a symbol: it never mirrors.
    setLayoutDirection(Qt::LeftToRight);
  }
  void setFace(QString text, QFont font, QColor color) {
    text_ = std::move(text);
    font_ = std::move(font);
    color_ = std::move(color);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font_);
    painter.setPen(color_);
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

}  // namespace

QString DiscoveryScriptToggle::faceText(bool toteOn) {
  return toteOn ? QStringLiteral("Қ") : QStringLiteral("ق");
}

QString DiscoveryScriptToggle::faceFontFamily(bool toteOn) {
  return toteOn ? QStringLiteral("Noto Sans") : AppTheme::kazakhTextFontFamily();
}

QFont DiscoveryScriptToggle::faceFont(bool toteOn) {
  QFont font(faceFontFamily(toteOn));
  font.setPixelSize(23);
  font.setWeight(QFont::DemiBold);
  return font;
}

QColor DiscoveryScriptToggle::faceColor(bool dark) {
  return AppTheme::forMode(dark).accents.accent;
}

QString DiscoveryScriptToggle::tooltipText(const SettingsController* settings) {
  // Null settings count as tote off, so the tooltip then offers the switch to tote.
  const bool toteOn = settings && settings->useToteScript();
  return ToteTextTransformer::transform(
      settings, toteOn ? QStringLiteral("Кирилл жазуына ауысу") : QStringLiteral("Төте жазуға ауысу"));
}

DiscoveryScriptToggle::DiscoveryScriptToggle(SettingsController* settings, QWidget* parent)
    : DiscoveryGlass(nullptr, QMargins(), 24, true, std::nullopt, parent),
      settings_(settings ? settings : &SettingsController::instance()),
      button_(new Face(this)) {
  setObjectName(QStringLiteral("DiscoveryScriptToggle"));
  setShadowVisible(false);
  setChild(button_);
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (!settings_) return;
    // The face is not touched here: it changes when scriptChanged reaches follow().
    spawn(settings_->setUseToteScript(!settings_->useToteScript()), QStringLiteral("script switch"));
  });
  if (settings_) {
    connect(settings_, &SettingsController::scriptChanged, this, &DiscoveryScriptToggle::follow);
    connect(settings_, &SettingsController::themeChanged, this, &DiscoveryScriptToggle::follow);
  }
  follow();
}

void DiscoveryScriptToggle::follow() {
  const bool toteOn = settings_ && settings_->useToteScript();
  // With the controller gone, the mode is worked out from this widget instead.
  const bool dark = settings_ ? settings_->isDarkMode() : DiscoveryColors::isDarkFor(this);
  // The cast holds because the constructor makes button_ a Face and nothing reassigns it.
  static_cast<Face*>(button_)->setFace(faceText(toteOn), faceFont(toteOn), faceColor(dark));
  button_->setToolTip(tooltipText(settings_));
  update();
}

}  // namespace maralen
