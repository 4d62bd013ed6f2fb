#pragma once

#include "documents/segment_model.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>

namespace maralen {

class SettingsController;
class WordViewerScreenState;

// The answer of the dialog shown when an editor leaves with unsaved work; a
// dialog closed without an answer counts as cancel.
enum class WordExitAction { Save, Discard, Cancel };

// The reader's widgets made from its state: one segment's view with its
// marks and gestures, the inline editor, the bulk selector, the action
// sheet, the editing side's bars and the exit dialog. It reads the state
// and forwards input to it; it keeps no state of the reader's own.
class WordViewerSegmentViews {
 public:
  // `host` is the screen: the action sheet covers it.
  WordViewerSegmentViews(std::weak_ptr<WordViewerScreenState> state, QWidget* host);

  QWidget* buildSegment(const Segment& segment, int position);
  // The anchor's view, made on first use; kept until the next document.
  QWidget* tocKeyFor(qint64 anchor) const;
  void clearTocKeys() { tocKeys_.clear(); }
  void showSegmentActions(QWidget* context, const Segment& segment, int position);
  // The action sheet while it is open.
  QWidget* actionSheet() const { return actionSheet_; }
  // Null when the bar or the button is not shown.
  QWidget* buildBulkDeleteBar();
  QWidget* buildSubmitButton();
  // Asks whether to save before leaving; `host` is the dialog's parent.
  static QCoro::Task<WordExitAction> showExitSaveDialog(QWidget* host, SettingsController* settings);

 private:
  QWidget* buildEditingSegment(const Segment& segment, int position);
  QWidget* wrapWithBulkSelector(int position, QWidget* view);
  static QWidget* wrapSegmentForPdfCapture(int position, QWidget* view);

  std::weak_ptr<WordViewerScreenState> state_;
  QPointer<QWidget> host_;
  QPointer<QWidget> actionSheet_;
  QMap<qint64, QPointer<QWidget>> tocKeys_;
};

}  // namespace maralen
