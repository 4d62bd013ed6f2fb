/*
 * Goes through the sources in turn and returns at the first clear answer; a source that says
 * nothing usable passes the question on.
 */
#include "platform/reduced_motion.h"

#include "utils/app_context.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace maralen {

bool ReducedMotion::enabled() {
  if (const Override* set = AppContext::current().find<Override>(); set && set->reduce) return *set->reduce;
  const QByteArray env = qgetenv("MARALEN_REDUCE_MOTION").trimmed().toLower();
  if (env == "1" || env == "true" || env == "yes") return true;
  // Any other text, such as "on", matches neither list and leaves the choice to the desktop.
  if (env == "0" || env == "false" || env == "no") return false;
#ifdef Q_OS_WIN
  BOOL animations = TRUE;
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) return !animations;
#endif
  return false;
}

}  // namespace maralen
