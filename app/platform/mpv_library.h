#pragma once

#include "platform/http_client.h"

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
  decltype(&mpv_set_option) setOption = nullptr;
  decltype(&mpv_request_log_messages) requestLogMessages = nullptr;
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

// LIBMPV_LIBRARY_PATH alone when set, else libmpv.so.2, libmpv.so.1.
const MpvApi& mpvApi();

// Whether every header can be handed to the engine as one line: no CR, LF
// or NUL anywhere and a name without a colon.
bool isSafeForMpv(const HttpHeaders& headers);

// The options every engine of ours starts with, set before
// mpv_initialize: no configuration, scripts or video-site helper; files
// kept open at their end; certificates checked against `caFile` (the
// system bundle when empty). Gives the first failing status, or 0.
int applyMpvFixedOptions(const MpvApi& api, mpv_handle* handle, const QString& caFile);

// Set before each load: only the protocols an http(s) stream needs, or
// plain files only when `localFiles`; the headers as a list of whole
// lines, so a value with a comma stays one header. Gives the first failing
// status, or 0.
int applyMpvSourceOptions(const MpvApi& api, mpv_handle* handle, const HttpHeaders& headers, bool localFiles);

// The certificate bundle the engine checks against when none is given: the
// end-to-end configuration's authority when one is named, else the system's.
QString systemCaBundle();

}  // namespace maralen
