/*
 * Keeps a button's kind as a text property that style sheets can select on, translating between
 * enum and text through one table used in both directions.
 */
#include "theme/button_kind.h"

#include <QAbstractButton>
#include <QStyle>
#include <QVariant>

#include <array>
#include <utility>

namespace maralen {

namespace {

// A kind without a row here gets an empty name and reads back as nullopt.
constexpr std::array<std::pair<ButtonKind, const char*>, 6> kNames = {{
    {ButtonKind::Filled, "filled"},
    {ButtonKind::Outlined, "outlined"},
    {ButtonKind::Text, "text"},
    {ButtonKind::Destructive, "destructive"},
    {ButtonKind::DangerText, "dangerText"},
    {ButtonKind::Icon, "icon"},
}};

}  // namespace

QString buttonKindName(ButtonKind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return QString::fromLatin1(name);
  return {};
}

// The match is exact and case-sensitive: "dangerText" is found, "dangertext" gives nullopt.
std::optional<ButtonKind> buttonKindFromName(const QString& name) {
  for (const auto& [k, n] : kNames)
    if (name == QLatin1StringView(n)) return k;
  return std::nullopt;
}

void setButtonKind(QAbstractButton* button, ButtonKind kind) {
  if (!button) return;
  const QString name = buttonKindName(kind);
  // Setting the same kind again stops here, which spares a repolish.
  if (button->property("buttonKind").toString() == name) return;
  button->setProperty("buttonKind", name);
  // A style sheet reads properties when it polishes the widget.
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->update();
}

std::optional<ButtonKind> buttonKindOf(const QAbstractButton* button) {
  if (!button) return std::nullopt;
  // A button never given a kind yields nullopt, since its unset property matches no name.
  return buttonKindFromName(button->property("buttonKind").toString());
}

}  // namespace maralen
