/*
 * Carries the editing of an open book's segments. Opening a segment copies its plain text into
 * draft_, typing replaces the draft, and saving puts the trimmed draft into the segment's
 * editedText and marks changes as pending. Picture editing and bulk delete both close the inline
 * editor. The flags are changed first and announced afterwards through the reader state, which
 * passes signals on while it is mounted.
 */
#include "controllers/reader/word_viewer_editor.h"

#include "controllers/reader/word_viewer_screen_state.h"
#include "documents/segment_plain_text.h"
#include "services/gallery_export_service.h"
#include "utils/clock.h"

#include <QBuffer>
#include <QImage>

namespace maralen {

namespace {

// Quick taps of an editor count towards the media dialog only this close
// together.
constexpr qint64 kMediaTapWindowMs = 400;
constexpr int kMediaDialogTaps = 3;

}  // namespace

void WordViewerEditor::startEditingSegment(int position) {
  const QList<Segment>& segments = state_.segments_;
  if (!state_.canEdit() || position < 0 || position >= segments.size()) return;
  const Segment& segment = segments[position];
  if (segment.isImage() || segment.baseType() == u"table" || segment.isDivider()) return;
  flags_.editingPosition = position;
  // The draft starts from the same plain text that hasUnsavedEditingDraft compares with, so an
  // edit just opened does not count as unsaved.
  draft_ = segmentPlainText(segment);
  state_.announce(&WordViewerScreenState::editingChanged);
}

void WordViewerEditor::setDraftText(const QString& text) {
  draft_ = text;
}

bool WordViewerEditor::hasUnsavedEditingDraft() const {
  if (!flags_.editingPosition) return false;
  const int position = *flags_.editingPosition;
  const QList<Segment>& segments = state_.segments_;
  if (position < 0 || position >= segments.size()) return false;
  // Both sides are trimmed because saving trims too: added blanks at the ends alone are no change.
  return draft_.trimmed() != segmentPlainText(segments[position]).trimmed();
}

QCoro::Task<void> WordViewerEditor::saveEditingSegment() {
  if (!flags_.editingPosition) co_return;
  const int position = *flags_.editingPosition;
  if (position < 0 || position >= state_.segments_.size()) co_return;
  const QString edited = draft_.trimmed();
  // An empty segment is refused: the edit stays open and unsaved.
  if (edited.isEmpty()) {
    state_.notify(QStringLiteral("Мәтін бос болмауы керек"), true, WordViewerScreenState::kLoadFailedMessageMs);
    co_return;
  }
  // The flags below are settled before either signal goes out, so a handler that reads them finds
  // the edit closed and the change pending.
  state_.segments_[position].editedText = edited;
  flags_.pendingChanges = true;
  flags_.editingPosition.reset();
  state_.announce(&WordViewerScreenState::segmentsChanged);
  state_.announce(&WordViewerScreenState::editingChanged);
}

QCoro::Task<void> WordViewerEditor::submitChanges() {
  // Sending changes is not available yet: they stay pending, and the
  // editor is told so rather than shown a success.
  if (!flags_.pendingChanges || flags_.submitRunning) co_return;
  state_.notify(QStringLiteral("Өзгерістерді жіберу әзірге қолжетімсіз"), true,
                WordViewerScreenState::kLoadFailedMessageMs);
}

bool WordViewerEditor::offersSubmit() const {
  // Pending changes outlast the user's rights: after a revoked session the flag stays, but the
  // button is no longer offered.
  return flags_.pendingChanges && state_.canEdit();
}

void WordViewerEditor::toggleImageEditMode(int position) {
  if (!state_.canEdit() || position < 0 || position >= state_.segments_.size()) return;
  // An empty optional equals no position, so the first call for a picture turns the mode on, a
  // second for the same one turns it off, and a call for another moves it there.
  if (flags_.imageEditPosition == position) {
    flags_.imageEditPosition.reset();
  } else {
    flags_.imageEditPosition = position;
    flags_.editingPosition.reset();
  }
  state_.announce(&WordViewerScreenState::editingChanged);
}

QCoro::Task<void> WordViewerEditor::replaceImageForSegment(int position) {
  Q_UNUSED(position);
  co_return;
}

QCoro::Task<void> WordViewerEditor::deleteSegment(int position) {
  Q_UNUSED(position);
  co_return;
}

void WordViewerEditor::enterBulkDeleteMode() {
  if (!state_.canEdit() || state_.segments_.isEmpty()) return;
  flags_.bulkDeleteMode = true;
  // Positions ticked in an earlier round must not carry over into this one.
  flags_.bulkSelection.clear();
  flags_.editingPosition.reset();
  flags_.imageEditPosition.reset();
  state_.announce(&WordViewerScreenState::editingChanged);
}

void WordViewerEditor::leaveBulkDeleteMode() {
  flags_.bulkDeleteMode = false;
  flags_.bulkSelection.clear();
  state_.announce(&WordViewerScreenState::editingChanged);
}

void WordViewerEditor::setBulkSelected(int position, bool selected) {
  // The selection is the check boxes' own: the view shows it already.
  if (selected)
    flags_.bulkSelection.insert(position);
  else
    flags_.bulkSelection.remove(position);
}

bool WordViewerEditor::registerTapForMediaDialog() {
  if (!state_.canEdit()) return false;
  const qint64 now = Clock::current().nowMs();
  // The gap is measured from the previous tap, not the first: taps at 0, 350 and 700 ms count as
  // three, while taps at 0, 350 and 800 ms start again at one.
  if (flags_.lastMediaTapMs && now - *flags_.lastMediaTapMs <= kMediaTapWindowMs)
    ++flags_.mediaTapCount;
  else
    flags_.mediaTapCount = 1;
  flags_.lastMediaTapMs = now;
  if (flags_.mediaTapCount < kMediaDialogTaps) return false;
  // The run is used up, so a quick fourth tap counts as the first of a new one.
  flags_.mediaTapCount = 0;
  flags_.lastMediaTapMs.reset();
  openMediaInsertDialog();
  return true;
}

void WordViewerEditor::openMediaInsertDialog() {
  if (!state_.canEdit()) return;
  // The media dialog is not built yet; the request is only counted.
  ++flags_.mediaDialogRequests;
}

QCoro::Task<void> WordViewerEditor::saveWordPageScreenshot() {
  // The editor is a member of the state, so holding the state keeps this object alive while the
  // save is awaited.
  const auto self = state_.shared_from_this();
  if (flags_.exportRunning() || !state_.mounted() || !state_.hooks_.capturePage) co_return;
  // While this is set a second capture is turned away, and saveReadingProgress writes no new
  // position.
  flags_.pageCaptureRunning = true;
  state_.announce(&WordViewerScreenState::editingChanged);
  const QImage picture = state_.capturePage();
  bool saved = false;
  QString message;
  if (picture.isNull()) {
    message = QStringLiteral("Бет суретін алу мүмкін болмады");
  } else {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The time keeps captures of one book apart: book 12 captured at 5000 ms becomes "12_5000".
    const QString name = QStringLiteral("%1_%2").arg(state_.book_->id).arg(Clock::current().nowMs());
    auto saving = GalleryExportService::savePngBytes(bytes, name);
    saved = co_await saving;
    if (saved) {
      message = GalleryExportService::saveSuccessMessage(QStringLiteral("Бет Downloads қалтасына сақталды"));
    } else {
      message = QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау сәтсіз");
      if (const std::optional<QString> last = GalleryExportService::lastError())
        message += QStringLiteral(": ") + *last;
    }
  }
  // Lowered before the mounted check, so the flag also falls when the screen closed during the
  // save.
  flags_.pageCaptureRunning = false;
  if (!state_.mounted()) co_return;
  state_.notify(message, !saved, WordViewerScreenState::kLoadFailedMessageMs);
  state_.announce(&WordViewerScreenState::editingChanged);
}

QCoro::Task<void> WordViewerEditor::startBookDocxExport() {
  co_return;
}

QCoro::Task<void> WordViewerEditor::startBookPdfExport() {
  co_return;
}

}  // namespace maralen
