#pragma once

#include <QString>

#include <optional>

class QAbstractButton;

namespace maralen {

// The kinds of push button the application has. A button says which it is
// through setButtonKind(), which sets its `buttonKind` property; the looks
// themselves are written once, in AppTheme::buttonStyleSheet() (a part of
// the application's style sheet), from the theme's colours:
//   filled       the main action: accent fill, stadium shaped
//   outlined     a second action: light fill, thin outline
//   text         a quiet action: accent text, no fill
//   destructive  an action that deletes or ends: danger fill
//   dangerText   a quiet action of that sort: danger text, no fill
//   icon         an icon alone: no fill, a faint round tint when pressed
// A button without a kind gets the raised look of every QPushButton.
enum class ButtonKind { Filled, Outlined, Text, Destructive, DangerText, Icon };

// The value of the `buttonKind` property for `kind` ("filled", …).
QString buttonKindName(ButtonKind kind);
std::optional<ButtonKind> buttonKindFromName(const QString& name);

// Sets the kind and has the style look at the button again.
void setButtonKind(QAbstractButton* button, ButtonKind kind);
std::optional<ButtonKind> buttonKindOf(const QAbstractButton* button);

}  // namespace maralen
