// The editing side of the reader as the reading side uses it. Until the
// editor arrives, its operations set the shared editing state and leave the
// document alone; deleting and replacing pictures, the exports, the media
// dialog and sending changes do nothing yet.
#include "screens/reader/word_viewer_state.h"

#include "controllers/settings_controller.h"
#include "documents/segment_plain_text.h"
#include "services/gallery_export_service.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace maralen {

// Without a signed-in user this is false. Edit starts, picture mode, bulk deletion, the media taps
// and the submit button all ask it before they touch the editing state.
bool WordViewerScreenState::canEdit() const {
  return currentUser && (currentUser->isAdmin() || currentUser->isEditor());
}

bool WordViewerScreenState::isAdmin() const {
  return currentUser && currentUser->isAdmin();
}

// The object name and the position property are the marks by which openEditor finds this field
// again, so saveEditingSegment and hasUnsavedEditingDraft depend on both. The field has no parent
// yet; it is found only once it sits somewhere under view_.
QWidget* WordViewerScreenState::buildEditingSegment(const Segment& segment, int position) {
  auto* field = new QPlainTextEdit(segmentPlainText(segment));
  field->setObjectName(QStringLiteral("InlineSegmentEditor"));
  field->setProperty("segmentPosition", position);
  field->setMinimumHeight(96);
  return field;
}

void WordViewerScreenState::startEditingSegment(int position) {
  if (!canEdit() || position < 0 || position >= segments.size()) return;
  const Segment& segment = segments[position];
  // These kinds are not edited as plain text. The call returns before changing the state, so an
  // edit open on another segment stays open.
  if (segment.isImage() || segment.baseType() == u"table" || segment.isDivider()) return;
  // One position is held at a time: starting on segment 7 while 4 is open moves the edit to 7.
  editing.editingPosition = position;
  rebuild();
}

void WordViewerScreenState::toggleImageEditMode(int position) {
  if (!canEdit() || position < 0 || position >= segments.size()) return;
  // The same position again switches the mode off, another one moves it: with 4 held, a call for 4
  // clears it and a call for 7 makes it 7.
  if (editing.imageEditPosition == position) {
    editing.imageEditPosition.reset();
  } else {
    editing.imageEditPosition = position;
    // Turning picture mode on ends a text edit, whichever segment that was on.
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

void WordViewerScreenState::enterBulkDeleteMode() {
  if (!canEdit() || segments.isEmpty()) return;
  editing.bulkDeleteMode = true;
  // Each round starts with nothing selected, and both single-segment edits end, so no field or
  // picture mode stays open beside the checkboxes.
  editing.bulkSelection.clear();
  editing.editingPosition.reset();
  editing.imageEditPosition.reset();
  rebuild();
}

// Outside bulk mode the view comes back untouched. Inside it the view becomes a child of a new
// row, so the caller must place the returned widget and not the view it passed in.
QWidget* WordViewerScreenState::wrapWithBulkSelector(int position, QWidget* view) {
  if (!editing.bulkDeleteMode) return view;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("BulkSelectorRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QCheckBox(row);
  box->setObjectName(QStringLiteral("BulkSelector"));
  // The set in the editing state holds the selection, and a row built anew reads its tick from
  // there. The tick is set before the signal is connected, so restoring it does not write back to
  // the set.
  box->setChecked(editing.bulkSelection.contains(position));
  // The box may outlive the state. A weak pointer makes a late toggle do nothing and keeps the
  // widget from holding the state alive.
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
  layout->addWidget(view, 1);
  return row;
}

// No wrapper is added: the same view is returned with a property on it, so its layout and parent
// stay as they were.
QWidget* WordViewerScreenState::wrapSegmentForPdfCapture(int position, QWidget* view) {
  // The page capture finds a segment's view by this mark.
  view->setProperty("capturePosition", position);
  return view;
}

namespace {

// Quick taps of an editor count towards the media dialog only this close
// together.
constexpr qint64 kMediaTapWindowMs = 400;
constexpr int kMediaDialogTaps = 3;

// Matches the field by name first, then by position. A missing property would read as 0 and pass
// for the first segment, so each editor must carry it. Null means that no field is open for the
// position.
QPlainTextEdit* openEditor(QWidget* view, int position) {
  if (!view) return nullptr;
  for (QPlainTextEdit* field : view->findChildren<QPlainTextEdit*>(QStringLiteral("InlineSegmentEditor")))
    if (field->property("segmentPosition").toInt() == position) return field;
  return nullptr;
}

}  // namespace

// Compares the live text of the open field with the segment's plain text, both trimmed: "abc"
// against " abc " is no draft. Without an open field the answer is false, even when earlier edits
// are still pending.
bool WordViewerScreenState::hasUnsavedEditingDraft() const {
  if (!editing.editingPosition) return false;
  const int position = *editing.editingPosition;
  if (position < 0 || position >= segments.size()) return false;
  const QPlainTextEdit* field = openEditor(view_, position);
  if (!field) return false;
  return field->toPlainText().trimmed() != segmentPlainText(segments[position]).trimmed();
}

QCoro::Task<WordExitAction> WordViewerScreenState::showExitSaveDialog(QWidget* host) {
  SettingsController* settings = settingsController;
  // For the title and the buttons, which take finished strings. The ToteText labels below get the
  // raw text and the settings instead.
  const auto text = [settings](const char* utf8) {
    return ToteTextTransformer::transform(settings, QString::fromUtf8(utf8));
  };
  // The dialog deletes itself on close, so the button handlers hold a guarded pointer and check it
  // before closing.
  QPointer<QDialog> dialog = new QDialog(host);
  dialog->setObjectName(QStringLiteral("ReaderExitSaveDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(text("Өзгерістер сақталмады"));
  dialog->setLayoutDirection(settings && settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(14);
  auto* heading = new ToteText(QStringLiteral("Өзгерістер сақталмады"), dialog);
  heading->setObjectName(QStringLiteral("ReaderExitSaveTitle"));
  heading->setSettings(settings);
  column->addWidget(heading);
  auto* body = new ToteText(QStringLiteral("Кітаптағы өзгерістерді сақтап шығасыз ба?"), dialog);
  body->setObjectName(QStringLiteral("ReaderExitSaveText"));
  body->setSettings(settings);
  body->setSoftWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The handlers complete copies of this while the call waits on another copy, so all copies must
  // share one result.
  Completion<WordExitAction> answer(Resume::FromEventLoop);
  const struct {
    const char* name;
    const char* label;
    WordExitAction action;
  } choices[] = {{"ReaderExitCancel", "Бас тарту", WordExitAction::Cancel},
                 {"ReaderExitDiscard", "Сақтамай шығу", WordExitAction::Discard},
                 {"ReaderExitSave", "Сақтау", WordExitAction::Save}};
  for (const auto& choice : choices) {
    auto* button = new QPushButton(text(choice.label), dialog);
    button->setObjectName(QString::fromLatin1(choice.name));
    const WordExitAction action = choice.action;
    QObject::connect(button, &QPushButton::clicked, dialog, [answer, action, dialog]() mutable {
      // The choice is given before close(), because closing emits finished, which answers Cancel.
      // In the other order Cancel would come first and hide a Save or Discard.
      answer.complete(action);
      if (dialog) dialog->close();
    });
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  // Covers a dialog destroyed with its host, where finished is not emitted; without it the caller
  // would wait forever. It has no context object, since the dialog itself is the one going away.
  QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(WordExitAction::Cancel); });
  // Escape or the window's close button counts as Cancel.
  QObject::connect(dialog, &QDialog::finished, dialog, [answer]() mutable { answer.complete(WordExitAction::Cancel); });
  dialog->open();
  const Completion<WordExitAction> waiting = answer;
  co_return co_await waiting;
}

QCoro::Task<void> WordViewerScreenState::saveEditingSegment() {
  if (!editing.editingPosition) co_return;
  const int position = *editing.editingPosition;
  const QPlainTextEdit* field = openEditor(view_, position);
  if (!field || position < 0 || position >= segments.size()) co_return;
  const QString edited = field->toPlainText().trimmed();
  // An empty segment is refused: the edit stays open and unsaved.
  if (edited.isEmpty()) {
    showMessage(QStringLiteral("Мәтін бос болмауы керек"), true, kLoadFailedMessageMs);
    co_return;
  }
  // The edit is kept in the segment in memory only. The pending flag is what makes
  // buildSubmitButton return a button at the next rebuild.
  segments[position].editedText = edited;
  editing.pendingChanges = true;
  editing.editingPosition.reset();
  rebuild();
}

QCoro::Task<void> WordViewerScreenState::submitChanges() {
  // Sending changes is not available yet: they stay pending, and the
  // editor is told so rather than shown a success.
  if (!editing.pendingChanges || editing.submitRunning) co_return;
  showMessage(QStringLiteral("Өзгерістерді жіберу әзірге қолжетімсіз"), true, kLoadFailedMessageMs);
}

// True only for the tap that completes the count. Each gap is measured from the previous tap, not
// the first: taps at 0, 300 and 650 ms open the dialog, while taps at 0, 300 and 750 leave the
// count at 1.
bool WordViewerScreenState::registerTapForMediaDialog() {
  if (!canEdit()) return false;
  const qint64 now = Clock::current().nowMs();
  // The limit is inclusive: a gap of 400 ms still counts, 401 starts over.
  if (editing.lastMediaTapMs && now - *editing.lastMediaTapMs <= kMediaTapWindowMs)
    ++editing.mediaTapCount;
  else
    editing.mediaTapCount = 1;
  editing.lastMediaTapMs = now;
  if (editing.mediaTapCount < kMediaDialogTaps) return false;
  // Starting from zero makes a fourth quick tap the first of a new series.
  editing.mediaTapCount = 0;
  editing.lastMediaTapMs.reset();
  openMediaInsertDialog();
  return true;
}

void WordViewerScreenState::openMediaInsertDialog() {
  if (!canEdit()) return;
  // The media dialog is not built yet; the request is only counted.
  ++editing.mediaDialogRequests;
}

QCoro::Task<void> WordViewerScreenState::saveWordPageScreenshot() {
  // Keeps the state alive across the wait for the save, even if the screen lets go of it
  // meanwhile.
  const auto self = shared_from_this();
  if (editing.exportRunning() || !mounted() || !capturePage) co_return;
  editing.pageCaptureRunning = true;
  rebuild();
  const QImage picture = capturePage();
  bool saved = false;
  QString message;
  if (picture.isNull()) {
    message = QStringLiteral("Бет суретін алу мүмкін болмады");
  } else {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Book id and time in milliseconds, as in "b7_1000", so later captures of the same book get
    // names of their own.
    const QString name = QStringLiteral("%1_%2").arg(book->id).arg(Clock::current().nowMs());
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
  // Cleared before the mounted check, so the flag does not stay set when the screen has gone
  // during the save.
  editing.pageCaptureRunning = false;
  if (!mounted()) co_return;
  showMessage(message, !saved, kLoadFailedMessageMs);
  rebuild();
}

QCoro::Task<void> WordViewerScreenState::startBookDocxExport() {
  co_return;
}

QCoro::Task<void> WordViewerScreenState::startBookPdfExport() {
  co_return;
}

// Null outside bulk mode, so the caller must check. The bar has no parent until the caller places
// it.
QWidget* WordViewerScreenState::buildBulkDeleteBar() {
  if (!editing.bulkDeleteMode) return nullptr;
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("BulkDeleteBar"));
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  auto* count = new QLabel(QString::number(editing.bulkSelection.size()), bar);
  row->addWidget(count, 1);
  auto* leave = new QPushButton(ToteTextTransformer::transform(settingsController, QStringLiteral("Бас тарту")), bar);
  leave->setObjectName(QStringLiteral("BulkDeleteCancel"));
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  QObject::connect(leave, &QPushButton::clicked, bar, [weak] {
    const auto self = weak.lock();
    if (!self) return;
    // Leaving forgets the selection and deletes no segment.
    self->editing.bulkDeleteMode = false;
    self->editing.bulkSelection.clear();
    self->rebuild();
  });
  row->addWidget(leave);
  return bar;
}

// Null unless changes are pending and the user may edit; while a submit runs the button is there
// but disabled.
QWidget* WordViewerScreenState::buildSubmitButton() {
  if (!editing.pendingChanges || !canEdit()) return nullptr;
  auto* button =
      new QPushButton(ToteTextTransformer::transform(settingsController, QStringLiteral("Өзгерістерді жіберу")));
  button->setObjectName(QStringLiteral("SubmitChangesButton"));
  button->setEnabled(!editing.submitRunning);
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  QObject::connect(button, &QPushButton::clicked, button, [weak] {
    if (const auto self = weak.lock()) spawn(self->submitChanges(), QStringLiteral("reader: submit"));
  });
  return button;
}

}  // namespace maralen
