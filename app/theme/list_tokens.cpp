#include "theme/list_tokens.h"

namespace maralen {

QString ListTokens::slimScrollBarStyle() {
  const QColor handle = scrollHandle();
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0; }"
             "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: 4px; min-height: 32px; }"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
      .arg(handle.red())
      .arg(handle.green())
      .arg(handle.blue())
      .arg(handle.alpha());
}

}  // namespace maralen
