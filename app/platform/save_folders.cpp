/*
 * Keeps the source of save folders in the current application context and turns an empty path into
 * nullopt, so callers have one way to see that a folder is absent.
 */
#include "platform/save_folders.h"

#include "platform/app_paths.h"
#include "utils/app_context.h"

#include <QDir>

namespace maralen {
namespace {

struct InUse {
  DesktopSaveFolders desktop;
  // Not owned: whoever sets it must put null back before destroying it, or instance() would return
  // a dangling reference.
  SaveFolders* set = nullptr;
};

InUse& inUse() {
  return AppContext::current().get<InUse>();
}

std::optional<QString> named(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  // Resolves dots and doubled separators, so "/a/../b//c" becomes "/b/c".
  return QDir::cleanPath(path);
}

}  // namespace

SaveFolders& SaveFolders::instance() {
  InUse& slot = inUse();
  return slot.set ? *slot.set : slot.desktop;
}

void SaveFolders::setInstance(SaveFolders* folders) {
  inUse().set = folders;
}

std::optional<QString> DesktopSaveFolders::downloads() const {
  return named(AppPaths::downloads());
}

std::optional<QString> DesktopSaveFolders::documents() const {
  return named(AppPaths::documents());
}

std::optional<QString> DesktopSaveFolders::home() const {
  const char* variable = qEnvironmentVariableIsSet("HOME") ? "HOME" : "USERPROFILE";
  const QString value = qEnvironmentVariable(variable);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace maralen
