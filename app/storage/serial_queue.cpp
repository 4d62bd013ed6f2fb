/*
 * Completes a turn when its guard is destroyed, also during an exception.
 */
#include "storage/serial_queue.h"

namespace maralen {

SerialQueue::TurnGuard::~TurnGuard() {
  turn.complete();
}

}  // namespace maralen
