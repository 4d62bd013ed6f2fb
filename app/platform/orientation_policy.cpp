/*
 * Meets a portrait request with an empty body, keeping no state.
 */
#include "platform/orientation_policy.h"

namespace maralen {

void OrientationPolicy::preferPortraitUp() {}

}  // namespace maralen
