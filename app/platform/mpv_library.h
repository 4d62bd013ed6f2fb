#pragma once

#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>

namespace maralen {

// The entry points of libmpv, loaded at run time so the program starts and
// its tests run on machines without it. Loaded once in the process and never
// unloaded: the engine's threads may outlive any one owner.
struct MpvApi {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_set_property_string) setPropertyString = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_set_property) setProperty = nullptr;
  decltype(&mpv_get_property) getProperty = nullptr;
  decltype(&mpv_get_property_string) getPropertyString = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_observe_property) observeProperty = nullptr;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_render_context_create) renderCreate = nullptr;
  decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
  decltype(&mpv_render_context_update) renderUpdate = nullptr;
  decltype(&mpv_render_context_render) render = nullptr;
  decltype(&mpv_render_context_free) renderFree = nullptr;
  // Why the library is not usable; empty when every entry point is there.
  QString error;
  bool loaded() const { return error.isEmpty(); }
};

// LIBMPV_LIBRARY_PATH when set, else libmpv.so.2, libmpv.so.1.
const MpvApi& mpvApi();

}  // namespace maralen
