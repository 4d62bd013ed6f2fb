// The editing side of the reader as the reading side uses it. Until the
// editor arrives, its operations set the shared editing state and leave the
// document alone; deleting and replacing pictures do nothing yet.
#include "screens/word_viewer_state.h"

#include "documents/segment_plain_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QWidget>

namespace maralen {

// The user pointer is tested first, as it is null when nobody is signed in; then nothing can be
// edited. Each operation below that changes the editing state starts with this check.
bool WordViewerScreenState::canEdit() const {
  return currentUser && (currentUser->isAdmin() || currentUser->isEditor());
}

bool WordViewerScreenState::isAdmin() const {
  return currentUser && currentUser->isAdmin();
}

// The field has no parent yet, so the caller must place it in a layout or delete it. It holds a
// copy of the segment's text: typing in it doesn't change the segment. The property tells which
// segment it belongs to.
QWidget* WordViewerScreenState::buildEditingSegment(const Segment& segment, int position) {
  auto* field = new QPlainTextEdit(segmentPlainText(segment));
  field->setObjectName(QStringLiteral("InlineSegmentEditor"));
  field->setProperty("segmentPosition", position);
  field->setMinimumHeight(96);
  return field;
}

// The range is checked before the segment is read: with 5 segments, 0 to 4 pass. Images, tables
// and dividers are refused, as the inline field edits plain text only.
void WordViewerScreenState::startEditingSegment(int position) {
  if (!canEdit() || position < 0 || position >= segments.size()) return;
  const Segment& segment = segments[position];
  if (segment.isImage() || segment.baseType() == u"table" || segment.isDivider()) return;
  editing.editingPosition = position;
  rebuild();
}

// A second call for the same position turns the mode off; another position moves it. So 3, 3 ends
// with none and 3, 5 ends with 5. Turning it on closes the inline text field.
void WordViewerScreenState::toggleImageEditMode(int position) {
  if (!canEdit() || position < 0 || position >= segments.size()) return;
  if (editing.imageEditPosition == position) {
    editing.imageEditPosition.reset();
  } else {
    editing.imageEditPosition = position;
    editing.editingPosition.reset();
  }
  rebuild();
}

QCoro::Task<void> WordViewerScreenState::replaceImageForSegment(int position) {
  Q_UNUSED(position);
  co_return;
}

QCoro::Task<void> WordViewerScreenState::deleteSegment(int position) {
  Q_UNUSED(position);
  co_return;
}

// Starts from an empty selection and ends the other two editing modes, so marks from an earlier
// round don't carry over.
void WordViewerScreenState::enterBulkDeleteMode() {
  if (!canEdit() || segments.isEmpty()) return;
  editing.bulkDeleteMode = true;
  editing.bulkSelection.clear();
  editing.editingPosition.reset();
  editing.imageEditPosition.reset();
  rebuild();
}

QWidget* WordViewerScreenState::wrapWithBulkSelector(int position, QWidget* view) {
  if (!editing.bulkDeleteMode) return view;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("BulkSelectorRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QCheckBox(row);
  box->setObjectName(QStringLiteral("BulkSelector"));
  // Set before the signal is connected, so restoring the mark after a rebuild doesn't run the
  // handler.
  box->setChecked(editing.bulkSelection.contains(position));
  // The row may outlive the reader's state; a weak pointer neither keeps that state alive nor lets
  // a late toggle reach it after it is gone.
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  QObject::connect(box, &QCheckBox::toggled, row, [weak, position](bool on) {
    const auto self = weak.lock();
    if (!self) return;
    if (on)
      self->editing.bulkSelection.insert(position);
    else
      self->editing.bulkSelection.remove(position);
  });
  // The segment takes no gestures while it is being selected.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(box, 0, Qt::AlignTop);
  // The row takes over the view here, so the caller should place the returned widget and not the
  // one it passed in.
  layout->addWidget(view, 1);
  return row;
}

QWidget* WordViewerScreenState::wrapSegmentForPdfCapture(int position, QWidget* view) {
  // The page capture finds a segment's view by this mark.
  view->setProperty("capturePosition", position);
  return view;
}

}  // namespace maralen
