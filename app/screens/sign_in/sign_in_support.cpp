/*
 * Holds the widgets and the wiring that the sign-in and registration screens have in common. The
 * make functions build parts of the form under a given parent, in the light theme's inks, and the
 * fixed button labels are converted again whenever the script setting changes.
 * connectSignInState() links a screen to its state and then starts it; from there followSocial()
 * carries the state's values to the social buttons. At the end finishedValue() and closeScreen()
 * turn the optional result into what listeners and the navigator receive.
 */
#include "screens/sign_in/sign_in_support.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

namespace maralen::sign_in {

namespace {

// The sign-in cards are light glass in both reading modes, so their texts
// take the light theme's inks.
const AppTheme::Inks& inks() {
  // Copied once, on the first call, so the returned reference stays valid for the rest of the run.
  static const AppTheme::Inks light = AppTheme::light().inks;
  return light;
}

// Writes alpha as a whole number from 0 to 255, which Qt style sheets accept, not as the fraction
// used on the web: half-transparent black becomes "rgba(0, 0, 0, 128)".
QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

}  // namespace

// --- Views ----------------------------------------------------------------------------------

SocialButtons::SocialButtons(QString googleLabel, QString appleLabel, QWidget* parent)
    : QWidget(parent), googleLabel_(std::move(googleLabel)), appleLabel_(std::move(appleLabel)) {
  // Starts stacked; resizeEvent() picks the real direction once the width is known.
  layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  const auto make = [this](const char* name, AppIcon icon, QColor color) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    setButtonKind(button, ButtonKind::Outlined);
    button->setIcon(appIcon(icon, color, 20));
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    // Both labels fit side by side from 430 wide.
    QFont font = button->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 14px; }"));
    layout_->addWidget(button);
    return button;
  };
  google_ = make("GoogleButton", AppIcon::Google, QColor::fromRgba(fixed_colors::kGoogleMark));
  apple_ = make("AppleButton", AppIcon::Apple, QColor::fromRgba(fixed_colors::kAppleMark));
  // Without a controller at this point the buttons are not connected to one, and their labels
  // change only through setState().
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &SocialButtons::refresh);
  // Gives the buttons their first texts, which the lambda above leaves unset.
  refresh();
}

// A hidden button takes no room in the box layout, so the other one fills the space. The refresh
// is needed for the loading flag, which changes the texts and the enabled state.
void SocialButtons::setState(bool googleShown, bool appleShown, bool loading) {
  google_->setVisible(googleShown);
  apple_->setVisible(appleShown);
  loading_ = loading;
  refresh();
}

// Always converts from the stored labels, never from the text on the button, so switching the
// script back and forth can't convert a text twice. While loading, both buttons show the same busy
// text and can't be clicked.
void SocialButtons::refresh() {
  const QString busy = QStringLiteral("Жүктелуде...");
  google_->setText(ToteTextTransformer::transform(loading_ ? busy : googleLabel_));
  apple_->setText(ToteTextTransformer::transform(loading_ ? busy : appleLabel_));
  google_->setEnabled(!loading_);
  apple_->setEnabled(!loading_);
  // The Google text decides the side for both buttons, so they line up even when only one is
  // visible. It is tested after the conversion, since the stored label doesn't tell which script
  // is shown.
  const bool rtl = ToteTextTransformer::containsToteScript(google_->text());
  const QString align = rtl ? QStringLiteral("right") : QStringLiteral("left");
  for (QPushButton* button : {google_, apple_})
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: %1; padding-left: 14px; padding-right: 14px; }").arg(align));
}

// Decides from this widget's own width, not the window's: at 429 the buttons are stacked, at 430
// they share a row.
void SocialButtons::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  inRow_ = socialButtonsInRow(width());
  layout_->setDirection(inRow_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QWidget* makeDivider(const QString& words, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(12);
  const auto line = [row] {
    auto* frame = new QFrame(row);
    frame->setFrameShape(QFrame::HLine);
    frame->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(inks().divider)));
    return frame;
  };
  // The two lines have equal stretch and the words a fixed width, so the lines split what is left
  // and the words stay centred.
  layout->addWidget(line(), 1);
  auto* text = new ToteText(words, row);
  TextStyle style;
  style.fontSize = 12;
  style.color = inks().secondary.rgba();
  text->setTextStyle(style);
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(text);
  layout->addWidget(line(), 1);
  return row;
}

QPushButton* makeButton(const QString& label, ButtonKind kind, bool bold, QWidget* parent) {
  auto* button = new QPushButton(parent);
  setButtonKind(button, kind);
  button->setCursor(Qt::PointingHandCursor);
  if (bold) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  // Keeps its own copy of the label, so each change starts from the original text. The button is
  // the connection's context, so the connection ends with it and the captured pointer is not used
  // afterwards.
  const auto follow = [button, label] { button->setText(ToteTextTransformer::transform(label)); };
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::scriptChanged, button, follow);
  follow();
  return button;
}

QWidget* makeFormIntro(const QString& heading, const QString& line, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(6);
  auto* title = new ToteText(heading, box);
  title->setObjectName(QStringLiteral("FormHeading"));
  TextStyle titleStyle;
  titleStyle.fontSize = 19;
  titleStyle.fontWeight = 800;
  titleStyle.color = inks().ink.rgba();
  title->setTextStyle(titleStyle);
  auto* text = new ToteText(line, box);
  TextStyle lineStyle;
  lineStyle.fontSize = 13;
  lineStyle.color = inks().secondary.rgba();
  lineStyle.lineHeight = 1.4;
  text->setTextStyle(lineStyle);
  column->addWidget(title);
  column->addWidget(text);
  return box;
}

// The divider lives in the same block as the buttons, so hiding the block removes both and leaves
// no "or" line over the fields. The caller gets plain pointers; the parent widget owns them.
SocialBlock makeSocialBlock(const QString& googleLabel, const QString& appleLabel, const QString& dividerWords,
                            QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* buttons = new SocialButtons(googleLabel, appleLabel, block);
  column->addWidget(buttons);
  column->addWidget(makeDivider(dividerWords, block));
  return {block, buttons};
}

QWidget* makeQuestionRow(const QString& question, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addStretch(1);
  auto* text = new ToteText(question, row);
  TextStyle style;
  style.fontSize = 14;
  style.color = inks().secondary.rgba();
  text->setTextStyle(style);
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(text, 0, Qt::AlignVCenter);
  // Moves the button from the form to the row, which now owns it; a caller's pointer is valid only
  // as long as the row is.
  button->setParent(row);
  layout->addWidget(button, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return row;
}

// The state is the context for the clicks and the screen for the state's signals, so each
// connection ends when either side is deleted.
void connectSignInState(QWidget* screen, SignInState* state, SocialButtons* buttons,
                        const std::function<void()>& follow) {
  QObject::connect(buttons->google(), &QPushButton::clicked, state, &SignInState::signInWithGoogle);
  QObject::connect(buttons->apple(), &QPushButton::clicked, state, &SignInState::signInWithApple);
  QObject::connect(state, &SignInState::loadingChanged, screen, follow);
  QObject::connect(state, &SignInState::socialConfigChanged, screen, follow);
  // The bars go on the window, so one posted as the screen closes stays.
  QObject::connect(state, &ScreenState::noticePosted, screen,
                   [screen](const ScreenNotice& notice) { showNotice(screen, notice); });
  // The widgets are brought in line with the state first, and only then is it started; changes
  // made by start() arrive through the connections above.
  follow();
  state->start();
}

// Two levels: the block goes when there is no social sign-in at all, otherwise each button follows
// its own provider.
void followSocial(const SignInState& state, QWidget* block, SocialButtons* buttons) {
  block->setVisible(state.hasSocialAuth());
  buttons->setState(state.googleEnabled(), state.appleEnabled(), state.isLoading());
}

// False gives a valid QVariant holding false, none an invalid one. toBool() returns false for
// both, so a listener has to ask isValid() first.
QVariant finishedValue(const std::optional<bool>& result) {
  return result ? QVariant(*result) : QVariant();
}

// The navigator's optional is empty for no result, rather than holding an invalid QVariant. When
// pop() reports that it didn't close the screen, the screen is only hidden and stays with its
// owner.
void closeScreen(QWidget* screen, const std::optional<bool>& result) {
  if (!AppNavigator::pop(screen, result ? std::optional<QVariant>(QVariant(*result)) : std::nullopt)) screen->hide();
}

}  // namespace maralen::sign_in
