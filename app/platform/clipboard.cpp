/*
 * Routes plain text to the clipboard installed in the current application context, or to a
 * built-in one over Qt's when none is installed.
 */
#include "platform/clipboard.h"

#include "utils/app_context.h"

#include <QClipboard>
#include <QGuiApplication>

namespace maralen {
namespace {

struct ClipboardSlot {
  std::shared_ptr<Clipboard> installed;
  SystemClipboard system;
};

ClipboardSlot& clipboardSlot() {
  return AppContext::current().get<ClipboardSlot>();
}

// The cast gives null for a console application and before any application exists, so Qt's
// clipboard is not touched then.
QClipboard* systemClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

Clipboard& Clipboard::current() {
  ClipboardSlot& slot = clipboardSlot();
  return slot.installed ? *slot.installed : static_cast<Clipboard&>(slot.system);
}

void Clipboard::install(std::shared_ptr<Clipboard> clipboard) {
  clipboardSlot().installed = std::move(clipboard);
}

void SystemClipboard::setText(const QString& text) {
  // Kept on every call, so text() has an answer without a GUI.
  kept_ = text;
  if (QClipboard* clipboard = systemClipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

QString SystemClipboard::text() const {
  if (QClipboard* clipboard = systemClipboard()) return clipboard->text(QClipboard::Clipboard);
  return kept_;
}

}  // namespace maralen
