// The reader's segments as actions see them: their marks, the action
// sheet's entries, copying and underlining, and the rewrite of the stored
// document.
#include "controllers/reader/word_viewer_screen_state.h"

#include "controllers/settings_controller.h"
#include "documents/reader_document.h"
#include "documents/segment_plain_text.h"
#include "services/reader_position_write_queue.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

namespace maralen {

namespace {

// The handlers are tried in order, so an AppError gives its own message before `what()` is
// considered, and a thrown value of another type still yields a text. `error` must hold an
// exception, because rethrowing a null pointer is undefined.
QString failureTextOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError& failure) {
    return failure.message();
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

}  // namespace

// One rewrite of the stored document: what it writes, taken at its call.
struct WordViewerScreenState::DocumentSave {
  // Moved out on the worker together with `rawSegments`, so one DocumentSave can be written only
  // once.
  Json root;
  bool isArray = true;
  std::vector<Json> rawSegments;
  QString folder;
  // The value of documentGeneration_ at the call; a different value when the write's turn comes
  // means a newer save exists.
  quint64 generation = 0;
  // Set by writeDocumentFile when the write fails and read by saveSegmentsToFile afterwards; it
  // stays empty for a skipped save, which therefore shows no message.
  std::optional<QString> failure;
};

bool WordViewerScreenState::isContentsSegment(const Segment& segment) {
  return segment.hasTag(QStringLiteral("TITLE")) || segment.hasTag(QStringLiteral("SUBHEADING"));
}

// An admin sees every edited segment highlighted, other users only those whose editedBy equals
// their identity. That identity is the first of id, username and email that is present: with no id
// and the username "u7", an editedBy of "u7" matches. A present but empty id still ends the
// search, and the result is false.
bool WordViewerScreenState::shouldHighlightSegment(const Segment& segment) const {
  if (!segment.editedText || segment.editedText->isEmpty()) return false;
  if (!currentUser_) return false;
  if (currentUser_->isAdmin()) return true;
  QString identity;
  for (const std::optional<QString>& candidate : {currentUser_->id, currentUser_->username, currentUser_->email})
    if (candidate) {
      identity = *candidate;
      break;
    }
  return !identity.isEmpty() && segment.editedBy && *segment.editedBy == identity;
}

QList<SegmentAction> WordViewerScreenState::segmentActions(bool canEdit, const Segment& segment) {
  // The label names what the tap will do, so an underlined segment offers the removal.
  const QString underline =
      segment.isUnderlined ? QStringLiteral("Астын сызуды алып тастау") : QStringLiteral("Астын сызу");
  if (canEdit)
    return {
        {SegmentAction::Kind::Edit, QStringLiteral("edit"),
         segment.isImage() ? QStringLiteral("Суретті ауыстыру") : QStringLiteral("Өзгерту"), false},
        {SegmentAction::Kind::Delete, QStringLiteral("delete_outline"), QStringLiteral("Өшіру"), true},
        {SegmentAction::Kind::BulkDelete, QStringLiteral("select_all"), QStringLiteral("Көп мөлшерде өшіру"), false},
        {SegmentAction::Kind::Underline, QStringLiteral("format_underline"), underline, false},
    };
  return {
      {SegmentAction::Kind::Copy, QStringLiteral("content_copy"), QStringLiteral("Көшіру"), false},
      {SegmentAction::Kind::Underline, QStringLiteral("format_underline"), underline, false},
  };
}

QList<SegmentAction> WordViewerScreenState::segmentActionsFor(const Segment& segment) const {
  if (editor_.flags().bulkDeleteMode || !mounted()) return {};
  return segmentActions(canEdit(), segment);
}

// `position` was chosen before this runs, so it is tested against the current list before a
// segment is read. `self` keeps the state alive while a deletion or a save is awaited.
QCoro::Task<void> WordViewerScreenState::runSegmentAction(SegmentAction::Kind kind, int position) {
  const auto self = shared_from_this();
  const bool inRange = position >= 0 && position < segments_.size();
  switch (kind) {
    case SegmentAction::Kind::Edit:
      if (inRange && segments_[position].isImage())
        editor_.toggleImageEditMode(position);
      else
        editor_.startEditingSegment(position);
      break;
    case SegmentAction::Kind::Delete: co_await editor_.deleteSegment(position); break;
    case SegmentAction::Kind::BulkDelete: editor_.enterBulkDeleteMode(); break;
    case SegmentAction::Kind::Underline: co_await toggleUnderlineSegment(position); break;
    case SegmentAction::Kind::Copy: {
      if (!inRange) break;
      const QString text = segmentCopyText(segments_[position]);
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
      notify(kCopiedMessage, false, kCopiedMessageMs);
      break;
    }
  }
}

// An image gives its url, else its image path, else an empty text, and is never converted. Table
// cells are joined by tabs and rows by line breaks, so {a, b} and {c, d} become "a⇥b" and "c⇥d" on
// two lines. With the tote script on, the finished text is converted as a whole.
QString WordViewerScreenState::segmentCopyText(const Segment& segment) {
  if (segment.isImage()) {
    if (segment.url) return *segment.url;
    return segment.imagePath().value_or(QString());
  }
  QString text;
  if (segment.baseType() == u"table" && segment.data) {
    QStringList rows;
    for (const QStringList& row : *segment.data) rows << row.join(u'\t');
    text = rows.join(u'\n');
  } else {
    text = segmentPlainText(segment);
  }
  return toteOn() ? conversion_.convertToToteCached(text) : text;
}

QCoro::Task<void> WordViewerScreenState::toggleUnderlineSegment(int position) {
  const auto self = shared_from_this();
  if (position < 0 || position >= segments_.size()) co_return;
  // Taken once, before the segment is replaced, so that the segment and its raw map receive the
  // same value.
  const bool underlined = !segments_[position].isUnderlined;
  SegmentChanges change;
  change.isUnderlined = underlined;
  segments_[position] = segments_[position].copyWith(change);
  // The raw maps are what gets written to the file, so the flag must be set here before the save
  // below copies them. Their count is tested separately because `position` was only checked
  // against segments_.
  if (std::size_t(position) < rawSegmentMaps_.size()) rawSegmentMaps_[std::size_t(position)]["underline"] = underlined;
  editor_.notePendingChanges();
  announce(&WordViewerScreenState::segmentsChanged);
  co_await saveSegmentsToFile();
}

QCoro::Task<void> WordViewerScreenState::saveSegmentsToFile() {
  const auto self = shared_from_this();
  // Nothing was read that could be written back: an error segment or a
  // load that never reached the document must not replace the file.
  if (!bookDirectoryPath_ || !contentLoaded_) co_return;
  auto save = std::make_shared<DocumentSave>();
  save->root = documentRoot_.value_or(Json::array());
  // Without an object as root there is nothing to put the segments into, so the document is then
  // written as an array.
  save->isArray = documentIsArray_ || !save->root.is_object();
  // A copy, so edits made while this save waits in the queue do not alter what it writes.
  save->rawSegments = rawSegmentMaps_;
  save->folder = *bookDirectoryPath_;
  // With saves 4 and 5 both waiting, save 4 finds the generation at 5 on its turn and is skipped,
  // while save 5 is written.
  save->generation = ++documentGeneration_;
  // A weak pointer, so the queued closure does not itself keep the screen alive. If the screen is
  // gone by then, the save does not count as overtaken and is still written.
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  // Saves of one book run one after another; one overtaken by a newer save
  // of the same screen before it started is skipped, so the file always
  // ends up holding the latest complete document.
  const Completion<void> written = ReaderPositionWriteQueue::write(documentWriteKey(book_->id), [save, weak] {
    const auto owner = weak.lock();
    const bool overtaken = owner && owner->documentGeneration_ != save->generation;
    return writeDocumentFile(save, overtaken);
  });
  co_await written;
  if (save->failure) notify(kSaveFailedPrefix + *save->failure, true, kLoadFailedMessageMs);
}

QCoro::Task<void> WordViewerScreenState::writeDocumentFile(std::shared_ptr<DocumentSave> save, bool overtaken) {
  if (overtaken) co_return;
  try {
    // The closure shares `save`, so the data outlives the screen if need be.
    auto writing = runOnWorker<void>(nullptr, [save] {
      const QString segmentsFolder = QDir(save->folder).filePath(QStringLiteral("segments"));
      // mkpath also succeeds when the folder already exists, so false means it could not be made.
      if (!QDir().mkpath(segmentsFolder))
        throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(segmentsFolder));
      const QByteArray bytes =
          ReaderDocument::encode(std::move(save->root), save->isArray, std::move(save->rawSegments));
      AtomicFile::write(QDir(segmentsFolder).filePath(QStringLiteral("book_segments.json")), bytes);
    });
    co_await writing;
  } catch (...) {
    // Kept in `save` instead of thrown, so the queue sees a finished task and the caller decides
    // how to report it.
    save->failure = failureTextOf(std::current_exception());
  }
}

}  // namespace maralen
