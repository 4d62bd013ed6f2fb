#pragma once

#include <QString>

#include <optional>

namespace maralen {

// The folders a file the user asked to keep may be saved into, as the
// platform names them. The desktop reads the standard folders and the
// environment; a test may set another source.
class SaveFolders {
 public:
  virtual ~SaveFolders() = default;

  // The user's Downloads folder; nullopt when the platform names none.
  virtual std::optional<QString> downloads() const = 0;
  // The user's documents folder; nullopt when the platform names none.
  virtual std::optional<QString> documents() const = 0;
  // The home folder from the environment: "HOME" when it is set, else
  // "USERPROFILE"; nullopt when neither is set or the value is empty.
  virtual std::optional<QString> home() const = 0;

  // The source in use: the desktop's unless one is set. setInstance does
  // not take ownership; null returns to the desktop's.
  static SaveFolders& instance();
  static void setInstance(SaveFolders* folders);
};

class DesktopSaveFolders final : public SaveFolders {
 public:
  std::optional<QString> downloads() const override;
  std::optional<QString> documents() const override;
  std::optional<QString> home() const override;
};

}  // namespace maralen
