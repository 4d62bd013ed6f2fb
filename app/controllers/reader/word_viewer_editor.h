#pragma once

#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

class WordViewerScreenState;

// The editing side's flags as the reading side reads them.
struct WordViewerEditing {
  bool submitRunning = false;
  bool pendingChanges = false;
  bool bulkDeleteMode = false;
  QSet<int> bulkSelection;
  std::optional<int> editingPosition;
  std::optional<int> imageEditPosition;
  bool pageCaptureRunning = false;
  bool pdfExportRunning = false;
  bool wordExportRunning = false;
  // The editor's quick taps towards the media dialog.
  int mediaTapCount = 0;
  std::optional<qint64> lastMediaTapMs;
  // How often the media dialog was asked for.
  int mediaDialogRequests = 0;

  bool exportRunning() const { return pageCaptureRunning || pdfExportRunning || wordExportRunning; }
};

// The editing side of the reader: the inline editor of one segment, the
// picture edit mode, bulk delete, the page capture, the exports and the
// media dialog. It belongs to one reader state and edits that state's
// segments. Until the full editor arrives, deleting and replacing pictures,
// the exports, the media dialog and sending changes do nothing yet.
class WordViewerEditor {
 public:
  explicit WordViewerEditor(WordViewerScreenState& state) : state_(state) {}
  WordViewerEditor(const WordViewerEditor&) = delete;
  WordViewerEditor& operator=(const WordViewerEditor&) = delete;

  const WordViewerEditing& flags() const { return flags_; }
  bool exportRunning() const { return flags_.exportRunning(); }

  // ---- the inline editor ------------------------------------------------
  void startEditingSegment(int position);
  // The open editor's text as the user types it.
  void setDraftText(const QString& text);
  const QString& draftText() const { return draft_; }
  // An open inline editor whose trimmed text differs from the segment's.
  bool hasUnsavedEditingDraft() const;
  // Takes the open inline editor's text into the segment; an empty text is
  // refused and the edit stays open.
  QCoro::Task<void> saveEditingSegment();
  QCoro::Task<void> submitChanges();
  // A change of the document (an underline) waits to be sent.
  void notePendingChanges() { flags_.pendingChanges = true; }
  // The submit button is offered.
  bool offersSubmit() const;

  // ---- pictures and deletion --------------------------------------------
  void toggleImageEditMode(int position);
  QCoro::Task<void> replaceImageForSegment(int position);
  QCoro::Task<void> deleteSegment(int position);
  void enterBulkDeleteMode();
  void leaveBulkDeleteMode();
  void setBulkSelected(int position, bool selected);

  // ---- the media dialog --------------------------------------------------
  // Counts an editor's quick taps; true when the tap opened the media
  // dialog and is used up.
  bool registerTapForMediaDialog();
  void openMediaInsertDialog();
  // A gesture of several fingers starts the count afresh.
  void resetMediaTaps() {
    flags_.mediaTapCount = 0;
    flags_.lastMediaTapMs.reset();
  }

  // ---- capture and exports -----------------------------------------------
  QCoro::Task<void> saveWordPageScreenshot();
  QCoro::Task<void> startBookDocxExport();
  QCoro::Task<void> startBookPdfExport();

 private:
  friend class WordViewerScreenStateTestAccess;

  WordViewerScreenState& state_;
  WordViewerEditing flags_;
  QString draft_;
};

}  // namespace maralen
