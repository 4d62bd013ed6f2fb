/*
 * Looks icons up by family, number, colour and size in a map held by the current context, and
 * calls the drawing function only on a miss.
 */
#include "widgets/drawn_icon_memo.h"

#include "utils/app_context.h"

namespace maralen {

QIcon DrawnIconMemo::get(Family family, int icon, const QColor& color, int size, const std::function<QIcon()>& draw) {
  DrawnIconMemo& memo = AppContext::current().get<DrawnIconMemo>();
  const auto key = std::make_tuple(int(family), icon, color.rgba(), size);
  if (const auto it = memo.icons_.find(key); it != memo.icons_.end()) return it->second;
  // With 512 icons held, a miss empties the map and leaves one.
  if (int(memo.icons_.size()) >= kLimit) memo.icons_.clear();
  return memo.icons_.emplace(key, draw()).first->second;
}

int DrawnIconMemo::size() {
  const DrawnIconMemo* memo = AppContext::current().find<DrawnIconMemo>();
  return memo ? int(memo->icons_.size()) : 0;
}

}  // namespace maralen
