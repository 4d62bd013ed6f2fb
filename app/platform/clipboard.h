#pragma once

#include <QString>

#include <memory>

namespace maralen {

// The system clipboard, for plain text. The process's clipboard lives in
// the application context: the desktop's by default; tests may install one
// of their own.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual void setText(const QString& text) = 0;
  virtual QString text() const = 0;

  static Clipboard& current();
  // Replaces the process's clipboard (null goes back to the desktop's).
  static void install(std::shared_ptr<Clipboard> clipboard);
};

// The desktop's clipboard, over QGuiApplication::clipboard(); without a GUI
// application it keeps the text itself.
class SystemClipboard final : public Clipboard {
 public:
  void setText(const QString& text) override;
  QString text() const override;

 private:
  QString kept_;
};

}  // namespace maralen
