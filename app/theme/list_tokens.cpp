/*
 * Builds the style sheet text of the slim vertical scroll bar; the form without arguments only
 * passes its default colour and sizes to the one that fills the template.
 */
#include "theme/list_tokens.h"

namespace maralen {

QString ListTokens::slimScrollBarStyle() {
  return slimScrollBarStyle(scrollHandle(), 8, 4, 32);
}

QString ListTokens::slimScrollBarStyle(const QColor& handle, int width, int margin, int minimumHandle) {
  // The corner radius is half the width in whole pixels: 8 gives 4, 7 gives 3. The margin applies
  // above and below the bar, not at its sides.
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: %5px; margin: %6px 0; }"
             "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: %7px; "
             "min-height: %8px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
      .arg(handle.red())
      .arg(handle.green())
      .arg(handle.blue())
      .arg(handle.alpha())
      .arg(width)
      .arg(margin)
      .arg(width / 2)
      .arg(minimumHandle);
}

}  // namespace maralen
