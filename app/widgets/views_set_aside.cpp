#include "widgets/views_set_aside.h"

#include "utils/app_context.h"

#include <QObject>
#include <QSet>
#include <QWidget>

namespace maralen {

namespace {

// The roots set aside in the context, until each is destroyed.
struct SetAsideRoots {
  QSet<const QObject*> roots;
};

QSet<const QObject*>& roots() {
  return AppContext::current().get<SetAsideRoots>().roots;
}

// None before any view was set aside, or once the context has gone.
const QSet<const QObject*>* knownRoots() {
  const AppContext* context = AppContext::currentOrNull();
  const SetAsideRoots* kept = context ? context->find<SetAsideRoots>() : nullptr;
  return kept ? &kept->roots : nullptr;
}

}  // namespace

void setViewsAside(QWidget* root) {
  if (!root || roots().contains(root)) return;
  roots().insert(root);
  QObject::connect(root, &QObject::destroyed, [root] {
    // A view outliving its context has nothing left to leave.
    if (knownRoots()) roots().remove(root);
  });
}

bool isSetAside(const QWidget* view) {
  const QSet<const QObject*>* known = knownRoots();
  if (!known || known->isEmpty()) return false;
  const QSet<const QObject*>& set = *known;
  for (const QWidget* at = view; at; at = at->parentWidget())
    if (set.contains(at)) return true;
  return false;
}

bool isOutOfSight(const QWidget* view) {
  return !view->isVisible() || isSetAside(view);
}

}  // namespace maralen
