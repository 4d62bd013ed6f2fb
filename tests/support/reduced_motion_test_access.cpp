// The test-only setter of the reduced-motion preference; kept out of the
// shipped module.
#include "platform/reduced_motion.h"

#include "utils/app_context.h"

namespace maralen {

void ReducedMotion::setForTests(std::optional<bool> reduce) {
  AppContext::current().get<Override>().reduce = reduce;
}

}  // namespace maralen
