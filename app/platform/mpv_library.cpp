#include "platform/mpv_library.h"

#include <QLibrary>
#include <QStringList>

#include <type_traits>

namespace maralen {

const MpvApi& mpvApi() {
  static const MpvApi loaded = [] {
    MpvApi a;
    QStringList names;
    const QString named = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!named.isEmpty()) names << named;
    names << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1") << QStringLiteral("mpv-2")
          << QStringLiteral("mpv");
    // Never unloaded: QLibrary's destructor leaves the library mapped.
    static QLibrary library;
    for (const QString& name : names) {
      library.setFileName(name);
      if (library.load()) break;
    }
    if (!library.isLoaded()) {
      a.error = QStringLiteral("libmpv could not be loaded (install libmpv2): ") + library.errorString();
      return a;
    }
    bool all = true;
    auto take = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(symbol));
      if (!slot) all = false;
    };
    take(a.create, "mpv_create");
    take(a.initialize, "mpv_initialize");
    take(a.setOptionString, "mpv_set_option_string");
    take(a.setPropertyString, "mpv_set_property_string");
    take(a.command, "mpv_command");
    take(a.setProperty, "mpv_set_property");
    take(a.getProperty, "mpv_get_property");
    take(a.getPropertyString, "mpv_get_property_string");
    take(a.free, "mpv_free");
    take(a.waitEvent, "mpv_wait_event");
    take(a.observeProperty, "mpv_observe_property");
    take(a.setWakeupCallback, "mpv_set_wakeup_callback");
    take(a.terminateDestroy, "mpv_terminate_destroy");
    take(a.errorString, "mpv_error_string");
    take(a.renderCreate, "mpv_render_context_create");
    take(a.renderSetUpdateCallback, "mpv_render_context_set_update_callback");
    take(a.renderUpdate, "mpv_render_context_update");
    take(a.render, "mpv_render_context_render");
    take(a.renderFree, "mpv_render_context_free");
    if (!all) a.error = QStringLiteral("libmpv lacks an expected entry point");
    return a;
  }();
  return loaded;
}

}  // namespace maralen
