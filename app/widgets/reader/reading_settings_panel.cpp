/*
 * Lets the reader change how pages look and sound, and keeps the controls in step with the
 * settings controller. A change to a control goes to the controller, and `rebuild()` then reads
 * the values back and sets the controls, texts and colours from them; the controller's own change
 * signals lead to the same `rebuild()`. While it runs, `rebuilding_` is set, so that values it
 * puts into the controls are not sent back as the reader's input. The dialog puts the panel in a
 * scroll area, takes its height from the panel when shown, and cuts its corners again at each
 * resize.
 */
#include "widgets/reader/reading_settings_panel.h"

#include "controllers/settings_controller.h"
#include "theme/reader_colors.h"
#include "utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace maralen {
namespace {

// The controls below paint in the look the panel hands them, which follows
// the paper and the theme.
class ToggleSwitch final : public QAbstractButton {
 public:
  // Checkable, so the button flips its own state and emits toggled on a click; the class adds only
  // the painting. The fixed 46 by 28 is what the geometry in `paintEvent()` fits.
  explicit ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(46, 28);
  }
  void setLook(const ReaderColors::Settings& look) {
    look_ = look;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? look_.accent : look_.trackOff);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 larger than the track, so it stands out by 2 above and below. At 46 by 28 the
    // track spans x 2 to 44 and is 20 high, the knob is 24 wide and lies at x 0 to 24 or 22 to 46,
    // just filling the width.
    const qreal d = track.height() + 4;
    // The knob sits at the "on" end for the reading direction.
    const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const QRectF knob(atEnd ? track.right() - d + 2 : track.left() - 2, track.center().y() - d / 2, d, d);
    painter.setBrush(isChecked() ? look_.knobOn : look_.knobOff);
    painter.setPen(QPen(look_.knobRim, 1));
    painter.drawEllipse(knob);
  }

 private:
  // Used until the first `setLook()`, and for good in a panel without a controller, where
  // `rebuild()` returns early.
  ReaderColors::Settings look_ = ReaderColors::settings(false, ReaderColors::kPaperWhite);
};

// A click flips the check mark even on the swatch already chosen. The panel's click handler ends
// in `rebuild()`, which sets the mark again by comparing `color()` with the controller's
// background, so the marks follow the setting and not the clicks.
class SwatchButton final : public QAbstractButton {
 public:
  SwatchButton(QRgb color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }
  void setLook(const ReaderColors::Settings& look) {
    look_ = look;
    update();
  }
  QRgb color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const qreal border = selected ? 2 : 1;
    // A pen is centred on the outline, so the circle is drawn in by half the pen's width to keep
    // the stroke inside the widget: with a border of 2 it spans 1 to 39 of the 40, and the stroke
    // reaches 0 and 40.
    const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setBrush(QColor::fromRgba(color_));
    painter.setPen(QPen(selected ? look_.accent : look_.swatchRim, border));
    painter.drawEllipse(circle);
    if (selected) paintAppIcon(painter, AppIcon::Check, QRectF(rect()).adjusted(10, 10, -10, -10), look_.check);
  }

 private:
  QRgb color_;
  ReaderColors::Settings look_ = ReaderColors::settings(false, ReaderColors::kPaperWhite);
};

class CloseButton final : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 32);
  }
  void setInk(QColor ink) {
    ink_ = std::move(ink);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintAppIcon(painter, AppIcon::Close, QRectF(rect()).adjusted(6, 6, -6, -6), ink_);
  }

 private:
  QColor ink_ = Qt::black;
};

// The style sheet's sub-page is the groove left of the handle whatever the
// direction: right to left, where values grow leftwards, the filled part is
// the add-page. The groove itself stays clear, so neither part shows
// through the other.
QString sliderSheet(const ReaderColors::Settings& look, bool rightToLeft) {
  QColor filled = look.accent;
  QColor faint = look.accentFaint;
  if (rightToLeft) std::swap(filled, faint);
  // The negative margin lets the handle overhang the groove: 4 of groove and 7 on either side make
  // its 18. Changing one of these numbers means changing the others.
  return QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; background: transparent; border-radius: 2px; }"
             "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
             "QSlider::add-page:horizontal { background: %2; border-radius: 2px; }"
             "QSlider::handle:horizontal { background: %3; width: 18px; height: 18px; margin: -7px 0; "
             "border-radius: 9px; }")
      .arg(ReaderColors::css(filled.rgba()), ReaderColors::css(faint.rgba()), ReaderColors::css(look.accent.rgba()));
}

// A slider whose filled side follows its direction.
class ReadingSlider final : public QSlider {
 public:
  // `look_` has its initial value before this body runs, so the first sheet is built from a
  // complete look.
  explicit ReadingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { restyle(); }
  void setLook(const ReaderColors::Settings& look) {
    look_ = look;
    restyle();
  }

 protected:
  void changeEvent(QEvent* event) override {
    // The sheet has the direction baked in. The dialog turns right to left only after the panel is
    // built, so without this the filled side would stay the one chosen at construction.
    if (event->type() == QEvent::LayoutDirectionChange) restyle();
    QSlider::changeEvent(event);
  }

 private:
  void restyle() {
    const QString sheet = sliderSheet(look_, isRightToLeft());
    // Setting a sheet polishes the widget again even when the text is the same, and `rebuild()`
    // comes here at each step of a drag.
    if (styleSheet() != sheet) setStyleSheet(sheet);
  }

  ReaderColors::Settings look_ = ReaderColors::settings(false, ReaderColors::kPaperWhite);
};

}  // namespace

const std::vector<ReadingSettingsPanel::Swatch>& ReadingSettingsPanel::swatches() {
  // Built on the first call and kept, so the reference stays valid. The order here is the order of
  // the buttons in the panel.
  static const std::vector<Swatch> list = {{ReaderColors::kPaperWhite, QStringLiteral("اق")},
                                           {ReaderColors::kPaperSepia, QStringLiteral("سارعىش")},
                                           {ReaderColors::kPaperGreen, QStringLiteral("جاسىل")},
                                           {ReaderColors::kPaperBlue, QStringLiteral("كوكشىل")},
                                           {ReaderColors::kPaperDark, QStringLiteral("قارا")}};
  return list;
}

// Rounds down, so 17.9 shows as 17 and the number changes only once in ten slider steps.
QString ReadingSettingsPanel::fontSizeLabel(double size) {
  return QString::number(qint64(std::floor(size)));
}

QString ReadingSettingsPanel::lineHeightLabel(double value) {
  return QString::number(value, 'f', 1);
}

// A size outside the limits sits at the nearer end: 40 becomes 36 and gives 360. Rounding, not
// truncating, keeps a tenth that is slightly low in binary from dropping a step.
int ReadingSettingsPanel::fontSliderPosition(double size) {
  return int(std::lround(std::clamp(size, kMinFont, kMaxFont) * 10));
}

// Does not clamp: the slider's range of 120 to 360 keeps the result within 12 to 36, as 165 gives
// 16.5.
double ReadingSettingsPanel::fontSizeAt(int position) {
  return position / 10.0;
}

// Scales the clamped value's share of the range to 15 steps: 1.7 is 0.2 of the way and gives 3,
// and 1.72 gives 3.3, which also rounds to 3. `lineHeightAt(3)` leads back to 1.7.
int ReadingSettingsPanel::lineSliderPosition(double value) {
  return int(std::lround((std::clamp(value, kMinLine, kMaxLine) - kMinLine) / (kMaxLine - kMinLine) * kLineSteps));
}

double ReadingSettingsPanel::lineHeightAt(int position) {
  return kMinLine + (kMaxLine - kMinLine) * std::clamp(position, 0, kLineSteps) / kLineSteps;
}

// `settings` may be null: the controls are then built in their default look, nothing is connected
// to a controller, and the handlers return at once.
ReadingSettingsPanel::ReadingSettingsPanel(SettingsController* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("ReadingSettingsPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Each text made here goes into `texts_` and its style into `styles_` at the same index.
  // `rebuild()` relies on that pairing, so a text whose colour is to follow the paper must be made
  // through this helper.
  const auto text = [this](const QString& value, double size, bool bold) {
    auto* view = new ToteText(value, this);
    TextStyle style;
    style.fontSize = size;
    if (bold) style.fontWeight = 700;
    view->setTextStyle(style);
    texts_.push_back(view);
    styles_.push_back(style);
    return view;
  };

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(text(QStringLiteral("وقۋ پاراماتىرلەرى"), 18, true), 1);
  close_ = new CloseButton(this);
  close_->setObjectName(QStringLiteral("SettingsClose"));
  titleRow->addWidget(close_);
  column->addLayout(titleRow);
  divider_ = new QFrame(this);
  divider_->setFrameShape(QFrame::HLine);
  column->addWidget(divider_);

  column->addWidget(text(QStringLiteral("ءارىپ ولشەمى"), 14, false));
  auto* fontRow = new QHBoxLayout;
  fontSlider_ = new ReadingSlider(this);
  fontSlider_->setObjectName(QStringLiteral("FontSizeSlider"));
  // Raises the slider's value from 0 to 120, which emits valueChanged. The handler is connected
  // further down, so this does not reach the controller as a chosen size.
  fontSlider_->setRange(fontSliderPosition(kMinFont), fontSliderPosition(kMaxFont));
  fontValue_ = text(QString(), 14, false);
  fontValue_->setObjectName(QStringLiteral("FontSizeValue"));
  fontValue_->setMinimumWidth(32);
  fontRow->addWidget(fontSlider_, 1);
  fontRow->addWidget(fontValue_);
  column->addLayout(fontRow);

  column->addWidget(text(QStringLiteral("جول ارا قاشىقتىعى"), 14, false));
  auto* lineRow = new QHBoxLayout;
  lineSlider_ = new ReadingSlider(this);
  lineSlider_->setObjectName(QStringLiteral("LineHeightSlider"));
  lineSlider_->setRange(0, kLineSteps);
  lineValue_ = text(QString(), 14, false);
  lineValue_->setObjectName(QStringLiteral("LineHeightValue"));
  lineValue_->setMinimumWidth(32);
  lineRow->addWidget(lineSlider_, 1);
  lineRow->addWidget(lineValue_);
  column->addLayout(lineRow);

  const auto switchRow = [&](const QString& label, const char* name) {
    auto* row = new QHBoxLayout;
    row->addWidget(text(label, 14, false), 1);
    auto* toggle = new ToggleSwitch(this);
    toggle->setObjectName(QString::fromLatin1(name));
    row->addWidget(toggle);
    column->addLayout(row);
    return toggle;
  };
  darkSwitch_ = switchRow(QStringLiteral("قاراڭعى فورمات"), "DarkModeSwitch");
  soundSwitch_ = switchRow(QStringLiteral("بەت اۋىستىرۋ دىبىسى"), "NavigationSoundSwitch");

  column->addWidget(text(QStringLiteral("ارتقى ءتۇس"), 14, false));
  auto* swatchRow = new WrapRow(12, this);
  for (const Swatch& swatch : swatches()) {
    auto* button = new SwatchButton(swatch.color, swatchRow);
    // The upper-casing applies to the whole name, prefix included: a colour of 0xff00aa10 gives
    // SWATCHFF00AA10. Look the button up by that spelling.
    button->setObjectName(QStringLiteral("Swatch%1").arg(swatch.color, 8, 16, QLatin1Char('0')).toUpper());
    // Converted once, here: `rebuild()` leaves the tooltips alone.
    button->setToolTip(ToteTextTransformer::transform(settings_, swatch.name));
    swatchRow->addWidget(button);
    swatchButtons_.push_back(button);
  }
  column->addWidget(swatchRow);

  connect(close_, &QAbstractButton::clicked, this, &ReadingSettingsPanel::closeRequested);
  connect(fontSlider_, &QSlider::valueChanged, this, [this](int position) {
    // `settings_` is a QPointer and turns null if the controller is destroyed before the panel.
    if (rebuilding_ || !settings_) return;
    spawn(settings_->setFontSize(fontSizeAt(position)), QStringLiteral("font size"));
    rebuild();
  });
  connect(lineSlider_, &QSlider::valueChanged, this, [this](int position) {
    if (rebuilding_ || !settings_) return;
    const double value = lineHeightAt(position);
    // Must come before `rebuild()`, which takes both the handle's position and the number from
    // this value; otherwise the handle would jump back to the old one during a drag.
    settings_->setLineHeightSliderValue(value);
    rebuild();
    spawn(settings_->setLineHeight(value), QStringLiteral("line height"));
  });
  // toggled is also emitted when `rebuild()` calls `setChecked()`, so the `rebuilding_` test is
  // what keeps the switch from writing the setting back.
  connect(darkSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (rebuilding_ || !settings_) return;
    spawn(settings_->setDarkMode(on), QStringLiteral("dark mode"));
    rebuild();
  });
  connect(soundSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (rebuilding_ || !settings_) return;
    spawn(settings_->setNavigationSoundEnabled(on), QStringLiteral("navigation sound"));
    rebuild();
  });
  for (QAbstractButton* button : swatchButtons_) {
    // The cast holds because `swatchButtons_` is filled only with SwatchButton objects, in the
    // loop above. The colour is captured by value, so the handler needs no button.
    const QRgb color = static_cast<SwatchButton*>(button)->color();
    connect(button, &QAbstractButton::clicked, this, [this, color] {
      if (rebuilding_ || !settings_) return;
      spawn(settings_->setBackgroundColor(color), QStringLiteral("background colour"));
      rebuild();
    });
  }
  // The panel shows the reading look and the sound switch; its texts are
  // in the tote script whatever the setting.
  if (settings_) {
    connect(settings_, &SettingsController::readingLookChanged, this, &ReadingSettingsPanel::rebuild);
    connect(settings_, &SettingsController::navigationSoundChanged, this, &ReadingSettingsPanel::rebuild);
  }
  rebuild();
}

std::vector<ToteText*> ReadingSettingsPanel::texts() const {
  return texts_;
}

void ReadingSettingsPanel::rebuild() {
  if (!settings_) return;
  // Positions are rounded, so without the flag showing a setting could alter it: a font size of
  // 16.04 puts the slider at 160, whose valueChanged would store 16.0.
  rebuilding_ = true;
  const SettingsController& s = *settings_;
  const ReaderColors::Settings look = ReaderColors::settings(s.isDarkMode(), s.backgroundColor());
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    // Starts from the stored style, so size and weight stay and only the colour follows the paper.
    TextStyle style = styles_[i];
    style.color = look.ink.rgba();
    texts_[i]->setTextStyle(style);
  }
  static_cast<CloseButton*>(close_)->setInk(look.ink);
  const QString dividerSheet = QStringLiteral("color: %1;").arg(ReaderColors::css(look.divider.rgba()));
  if (divider_->styleSheet() != dividerSheet) divider_->setStyleSheet(dividerSheet);
  static_cast<ReadingSlider*>(fontSlider_)->setLook(look);
  static_cast<ReadingSlider*>(lineSlider_)->setLook(look);
  static_cast<ToggleSwitch*>(darkSwitch_)->setLook(look);
  static_cast<ToggleSwitch*>(soundSwitch_)->setLook(look);
  fontSlider_->setValue(fontSliderPosition(s.fontSize()));
  // Labels come from the controller's value, not from the slider's rounded or clamped position.
  fontValue_->setText(fontSizeLabel(s.fontSize()));
  lineSlider_->setValue(lineSliderPosition(s.lineHeightSliderValue()));
  lineValue_->setText(lineHeightLabel(s.lineHeightSliderValue()));
  darkSwitch_->setChecked(s.isDarkMode());
  soundSwitch_->setChecked(s.navigationSoundEnabled());
  for (QAbstractButton* button : swatchButtons_) {
    auto* swatch = static_cast<SwatchButton*>(button);
    // Compares exact colours: a background that is none of the swatches leaves them all unchecked.
    swatch->setChecked(swatch->color() == s.backgroundColor());
    swatch->setLook(look);
  }
  // A return added between here and where the flag is set would leave the panel ignoring the
  // reader's input.
  rebuilding_ = false;
}

void ReadingSettingsPanel::install() {
  SettingsController::setSettingsDialogOpener(
      [](SettingsController& settings, QWidget* parent) { showDialog(settings, parent); });
}

// Returns while the dialog is still open, as `open()` runs no event loop of its own. The dialog
// deletes itself on closing, so a caller that keeps the pointer longer should hold it in a
// QPointer.
QDialog* ReadingSettingsPanel::showDialog(SettingsController& settings, QWidget* parent) {
  auto* dialog = new ReadingSettingsDialog(settings, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

ReadingSettingsDialog::ReadingSettingsDialog(SettingsController& settings, QWidget* parent)
    : QDialog(parent), settings_(&settings), panel_(new ReadingSettingsPanel(&settings)) {
  setObjectName(QStringLiteral("ReadingSettingsDialog"));
  setWindowFlag(Qt::FramelessWindowHint);
  // Opaque, with the corners cut by a mask: a translucent window shows
  // black corners where no compositor runs.
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The dialog paints the paper colour itself; a filled scroll area or content widget would cover
  // it.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* inner = new QWidget;
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(16, 16, 16, 16);
  // `panel_` was created without a parent; it gets one here, and `inner` then belongs to the
  // scroll area, so the dialog's destruction takes the panel along.
  innerLayout->addWidget(panel_);
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  setMaximumWidth(ReadingSettingsPanel::kMaxWidth);
  resize(ReadingSettingsPanel::kMaxWidth, 480);
  connect(panel_, &ReadingSettingsPanel::closeRequested, this, &QDialog::accept);
  // Repaints only the dialog's background; the panel has its own connection for its controls.
  connect(&settings, &SettingsController::readingLookChanged, this, [this] { update(); });
  // The panel's texts are written in the tote script whatever the setting.
  setLayoutDirection(Qt::RightToLeft);
}

void ReadingSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The panel's height is known once its layout has run at the dialog's
  // width; the dialog takes it, up to a height that leaves the reader seen.
  panel_->layout()->activate();
  // The 32 taken from the width is the inner layout's left and right margins, which leaves 288;
  // the 32 added is its top and bottom margins.
  const int wanted = panel_->layout()->totalHeightForWidth(ReadingSettingsPanel::kMaxWidth - 32) + 32 + 8;
  // The height ends up between 470 and 600: a wanted 300 becomes 470, 540 stays, and 700 becomes
  // 600 with the rest reached by scrolling.
  resize(ReadingSettingsPanel::kMaxWidth, std::clamp(std::max(wanted, 470), 200, 600));
}

void ReadingSettingsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 12, 12);
  // A mask keeps its shape when the window changes size, so it is made anew here for the current
  // rectangle.
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void ReadingSettingsDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the full rectangle and leaves the rounding to the mask. If the controller is gone, the
  // light background stands in.
  painter.fillRect(rect(),
                   QColor::fromRgba(settings_ ? settings_->backgroundColor() : SettingsController::kLightBackground));
}

}  // namespace maralen
