#pragma once

#include <QString>
#include <QStringView>

namespace maralen {

class SettingsController;

// The tote conversion of a plain string, for controls that take a string
// rather than a view (hints, validation messages, tooltips). With the tote
// setting on, Cyrillic is converted and digit runs are isolated so that they
// keep their order inside right-to-left text; otherwise the text is returned
// as it is. It never cleans error-like texts: that is the view's business.
class ToteTextTransformer {
 public:
  ToteTextTransformer() = delete;

  // Through the process's settings; without any, the text as it is.
  static QString transform(const QString& text);
  static QString transform(const SettingsController* settings, const QString& text);

  // The conversion with the setting given: Cyrillic converted through the
  // shared cache, then digit runs isolated. Off: unchanged.
  static QString convertForScript(const QString& text, bool toteOn);

  // At least one code unit in U+0400..U+04FF.
  static bool containsCyrillic(QStringView text);
  // At least one code unit in the Arabic blocks and their presentation
  // forms.
  static bool containsToteScript(QStringView text);
  // Every digit run, or number written in groups of three, wrapped in
  // U+2066 ... U+2069; the group separators become U+00A0. Numbers joined
  // by ":", ".", ",", "/" or "-" (times, decimals, dates, ranges) share one
  // isolate, so they keep their order too.
  static QString preserveNumberOrderInRtl(const QString& text);

  static constexpr char16_t kLeftToRightIsolate = 0x2066;
  static constexpr char16_t kPopDirectionalIsolate = 0x2069;
};

}  // namespace maralen
