// The reader's segment views, their marks and gestures, the action sheet,
// copying and underlining, and the rewrite of the stored document.
#include "screens/reader/word_viewer_state.h"

#include "controllers/settings_controller.h"
#include "documents/reader_document.h"
#include "documents/segment_plain_text.h"
#include "platform/app_paths.h"
#include "platform/reduced_motion.h"
#include "services/download_manager.h"
#include "services/reader_position_write_queue.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/segments/book_image.h"
#include "widgets/gradient_widgets.h"
#include "widgets/segments/segment_box.h"
#include "widgets/segments/segment_gesture_area.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/tote_text_transformer.h"

#include <QClipboard>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace maralen {

namespace {

// Builds segment widgets as methods of the screen state and carries the actions chosen on them
// through to the stored document. Gestures from buildSegment open the sheet in showSegmentActions,
// and the chosen kind goes to runSegmentAction, which edits, deletes, copies or underlines.
// Underlining changes both the parsed segment and its raw JSON, then calls saveSegmentsToFile.
// That method takes a snapshot, queues it per book and lets writeDocumentFile encode and write it
// on a worker. Handlers and queued saves hold the state weakly, while running coroutines keep it
// alive through a shared pointer.
constexpr QRgb kEditMarkFill = 0xFFFFE5E5;
constexpr QRgb kSearchMarkFill = 0xFFFFF3C4;
constexpr QRgb kSearchMarkBorder = 0xA6F59E0B;  // 0xFFF59E0B at 65 %

// Wraps the view with 4 px of padding on each side. The border width follows the colour: 1 when
// one is given, as for the search mark, and 0 for std::nullopt, as for the edit mark.
QWidget* markBox(QWidget* view, QRgb fill, std::optional<QRgb> border, double radius) {
  SegmentBox::Look look;
  look.padding = EdgeInsets::all(4);
  BoxStyle box;
  box.fill = fill;
  box.borderColor = border;
  box.borderWidth = border ? 1 : 0;
  box.radius = radius;
  look.box = box;
  return new SegmentBox(look, view);
}

// Decides both whether buildSegment may show the inline editor and whether a double tap is
// connected to start it. Tables, videos and book cards are turned down.
bool isEditableKind(const Segment& segment) {
  const QString base = segment.baseType();
  return base != u"table" && base != u"video" && !segment.isBookCard();
}

// The image with the replace overlay: faded under an "Upload" button.
class ReplaceOverlay final : public QWidget {
 public:
  static constexpr int kFadeMs = 180;
  static constexpr double kDimmedOpacity = 0.2;

  ReplaceOverlay(QWidget* image, std::function<void()> onUpload) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image);
    // The picture fades down to a faint backdrop for the button.
    auto* fade = new QGraphicsOpacityEffect(image);
    fade->setOpacity(1.0);
    // Attached to the picture and not to the overlay, because an opacity effect also covers a
    // widget's children and would fade the button too.
    image->setGraphicsEffect(fade);
    auto* dim = new QPropertyAnimation(fade, "opacity", fade);
    dim->setDuration(kFadeMs);
    dim->setStartValue(1.0);
    dim->setEndValue(kDimmedOpacity);
    dim->setEasingCurve(QEasingCurve::InOutCubic);
    // Under reduced motion the picture goes straight to 0.2; otherwise the prepared animation
    // takes it there in 180 ms.
    if (ReducedMotion::enabled())
      fade->setOpacity(kDimmedOpacity);
    else
      dim->start();
    button_ = new QPushButton(QStringLiteral("Upload"), this);
    button_->setObjectName(QStringLiteral("ReplaceImageButton"));
    button_->setProperty("buttonKind", QStringLiteral("filled"));
    QObject::connect(button_, &QPushButton::clicked, this, std::move(onUpload));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const QSize hint = button_->sizeHint();
    // The button is outside the layout, so each resize has to centre it again. An overlay 200 high
    // with a button 40 high puts it at y = 80, and raising it keeps it above the picture.
    button_->setGeometry((width() - hint.width()) / 2, (height() - hint.height()) / 2, hint.width(), hint.height());
    button_->raise();
  }

 private:
  QPushButton* button_;
};

// The modal sheet of segment actions over the reader.
class SegmentActionSheet final : public QWidget {
 public:
  // The entries are made first, then the sheet takes the size of `over`, places its panel and
  // shows itself. A caller only has to create it.
  SegmentActionSheet(QWidget* over, const QList<SegmentAction>& actions, bool rightToLeft,
                     const QPointer<SettingsController>& settings, std::function<void(SegmentAction::Kind)> onChosen)
      : QWidget(over) {
    setObjectName(QStringLiteral("SegmentActionSheet"));
    // The sheet deletes itself after closing. That deletion is deferred to the event loop, so the
    // click handler below can still use its captures after close().
    setAttribute(Qt::WA_DeleteOnClose);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("SegmentActionSheetPanel"));
    panel_->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(panel_);
    // The larger top margin leaves room for the handle, which paintEvent draws between 10 and 14
    // px below the panel's top.
    column->setContentsMargins(16, 28, 16, 16);
    column->setSpacing(4);
    for (const SegmentAction& action : actions) {
      auto* entry = new QPushButton(ToteTextTransformer::transform(settings, action.text), panel_);
      entry->setObjectName(QStringLiteral("SegmentAction_") + action.icon);
      entry->setProperty("buttonKind", QStringLiteral("text"));
      entry->setFlat(true);
      entry->setCursor(Qt::PointingHandCursor);
      entry->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 12px 8px; "
                                          "font-weight: 500; color: %1; text-align: %2; }"
                                          "QPushButton:hover { background: rgba(128, 128, 128, 30); }")
                               .arg(action.destructive ? QStringLiteral("#D32F2F") : QStringLiteral("#1F2937"),
                                    rightToLeft ? QStringLiteral("right") : QStringLiteral("left")));
      // Copied out because the click comes after this loop, when the list behind `action` may no
      // longer exist.
      const SegmentAction::Kind kind = action.kind;
      QObject::connect(entry, &QPushButton::clicked, this, [this, kind, onChosen] {
        // Every entry closes the sheet first, then acts.
        close();
        onChosen(kind);
      });
      column->addWidget(entry);
    }
    setGeometry(over->rect());
    place();
    show();
    raise();
  }

  QWidget* panel() const { return panel_; }

 protected:
  // The sheet paints the scrim, the rounded surface and the handle itself, taking the panel's
  // geometry as its guide; the entries are child widgets and appear on top.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 80));
    // Stretching the box 24 px past the bottom edge pushes the lower rounded corners out of sight.
    // A panel from 500 to 800 gives a box from 500 to 824, of which the sheet shows the part down
    // to 800.
    const QRectF box = QRectF(panel_->geometry()).adjusted(0, 0, 0, 24);
    QPainterPath path;
    path.addRoundedRect(box, 24, 24);
    painter.fillPath(path, AppTheme::light().colorScheme.surface);
    // The drag handle.
    const QRectF handle(box.center().x() - 20, box.top() + 10, 40, 4);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(handle, 2, 2);
  }
  // Entries take their own presses. Those elsewhere, also on the panel's empty space, reach this
  // handler and close the sheet without an action.
  void mousePressEvent(QMouseEvent*) override { close(); }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  // The panel keeps its preferred height up to three quarters of the sheet and stands on the
  // bottom edge. For a sheet 600 high the limit is 450, so a panel wanting 500 gets 450 and starts
  // at y = 150.
  void place() {
    const int height = std::min(panel_->sizeHint().height(), this->height() * 3 / 4);
    panel_->setGeometry(0, this->height() - height, width(), height);
  }
  QWidget* panel_;
};

// Rethrows the stored exception to find its type. AppError is tried first so that its own
// message() is used before the general what(); anything else gets a fixed text, so the caller
// always has something to show.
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
  Json root;
  // Tells the encoder which shape the document has: a bare array, or an object as its root.
  bool isArray = true;
  std::vector<Json> rawSegments;
  QString folder;
  // The value of documentGeneration_ given to this save; a different value when its turn comes
  // means a newer save was asked for.
  quint64 generation = 0;
  // Set by writeDocumentFile when writing throws and read by saveSegmentsToFile after the wait.
  // Empty means no failure was recorded.
  std::optional<QString> failure;
};

// Segments with either tag are the ones buildSegment registers as contents anchors.
bool WordViewerScreenState::isContentsSegment(const Segment& segment) {
  return segment.hasTag(QStringLiteral("TITLE")) || segment.hasTag(QStringLiteral("SUBHEADING"));
}

// An edit is marked for every admin, and otherwise only for the user who made it. Without edited
// text or a signed-in user there is no mark.
bool WordViewerScreenState::shouldHighlightSegment(const Segment& segment) const {
  if (!segment.editedText || segment.editedText->isEmpty()) return false;
  if (!currentUser) return false;
  if (currentUser->isAdmin()) return true;
  QString identity;
  // The first field that is set is the identity, in the order id, username, email. With no id and
  // the username "reader1", editedBy has to equal "reader1", whatever the email is.
  for (const std::optional<QString>& candidate : {currentUser->id, currentUser->username, currentUser->email})
    if (candidate) {
      identity = *candidate;
      break;
    }
  return !identity.isEmpty() && segment.editedBy && *segment.editedBy == identity;
}

// Looks up what buildSegment stored. The result is null for an unknown anchor or a view destroyed
// since.
QWidget* WordViewerScreenState::tocKeyFor(qint64 anchor) const {
  return tocKeys_.value(anchor);
}

// Dividers, text-like segments and images are built in separate branches, each ending in a gesture
// area. Bulk delete mode cuts each branch short with a checkbox row, before any gesture is
// connected or anchor stored.
QWidget* WordViewerScreenState::buildSegment(const Segment& segment, int position) {
  const bool tote = toteOn();
  const bool flat = editing.pdfExportRunning;
  // The by-reference captures stay valid because the lambda is not kept beyond this call. Padding
  // is the only layout value that differs between dividers (16) and other segments (12).
  const auto renderer = [&](EdgeInsets padding, bool highlighted) {
    SharedSegmentRenderer::Inputs inputs;
    inputs.segment = segment;
    inputs.settingsController = settingsController;
    if (tote) {
      inputs.textTransform = conversion.activeTextTransform(true);
      inputs.textDirection = Qt::RightToLeft;
    }
    inputs.isHighlighted = highlighted;
    inputs.dividerPadding = padding;
    inputs.textPadding = padding;
    inputs.tablePadding = padding;
    inputs.imagePadding = padding;
    inputs.flatLayout = flat;
    return new SharedSegmentRenderer(inputs);
  };
  // Handlers hold the state weakly because the state also reaches these widgets, and a late
  // gesture on a leftover view then does nothing.
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  const auto openActions = [weak, segment, position](SegmentGestureArea* area) {
    QObject::connect(area, &SegmentGestureArea::longPressed, area, [weak, segment, position, area] {
      if (const auto self = weak.lock()) self->showSegmentActions(area, segment, position);
    });
  };

  if (segment.isDivider()) {
    QWidget* view = renderer(EdgeInsets::symmetric(0, 16), false);
    if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
    auto* area = new SegmentGestureArea(wrapSegmentForPdfCapture(position, view));
    area->setObjectName(QStringLiteral("SegmentGestureArea"));
    openActions(area);
    return area;
  }

  if (!segment.isImage()) {
    const bool editable = isEditableKind(segment);
    QWidget* view = nullptr;
    // Bulk selection and PDF export take precedence over an open edit, and a kind that is not
    // editable is rendered normally even at the editing position.
    if (!editing.bulkDeleteMode && editing.editingPosition == position && !flat && editable) {
      view = buildEditingSegment(segment, position);
    } else {
      // Matched by the segment's stored index, unlike the search mark below, which is matched by
      // list position; the two numbers can differ.
      const bool highlighted = highlightedSegmentIndex && segment.index == *highlightedSegmentIndex;
      view = renderer(EdgeInsets::symmetric(0, 12), highlighted);
    }
    // The edit mark is applied first, so a segment that is also the active search result shows the
    // search box around it. Neither goes into a PDF export.
    if (shouldHighlightSegment(segment) && !flat) {
      view = markBox(view, kEditMarkFill, std::nullopt, 6);
      view->setObjectName(QStringLiteral("SegmentEditMark"));
    }
    if (activeSearchResultIndex == position && !flat) {
      view = markBox(view, kSearchMarkFill, kSearchMarkBorder, 8);
      view->setObjectName(QStringLiteral("SegmentSearchMark"));
    }
    if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
    auto* area = new SegmentGestureArea(view);
    area->setObjectName(QStringLiteral("SegmentGestureArea"));
    if (canEdit() && editable)
      QObject::connect(area, &SegmentGestureArea::doubleTapped, area, [weak, position] {
        if (const auto self = weak.lock()) self->startEditingSegment(position);
      });
    openActions(area);
    if (isContentsSegment(segment)) {
      // The stored index is preferred and the position serves when it is negative: index 15 at
      // position 3 gives 15, index -1 gives 3. Lookups through tocKeyFor have to use the same
      // rule.
      const qint64 anchor = segment.index >= 0 ? segment.index : position;
      tocKeys_.insert(anchor, area);
      area->setProperty("tocAnchor", anchor);
    }
    return wrapSegmentForPdfCapture(position, area);
  }

  const QString reference = segment.imagePath().value_or(QString()).trimmed();
  // The upload overlay needs editing rights and this exact position, and gives way to bulk
  // selection and PDF export.
  const bool overlay =
      !editing.bulkDeleteMode && editing.imageEditPosition == position && canEdit() && !editing.pdfExportRunning;
  QWidget* view = nullptr;
  if (reference.isEmpty()) {
    view = new QWidget;
    view->setObjectName(QStringLiteral("EmptyImageSegment"));
    view->setMinimumHeight(1);
  } else {
    BookImage::Options options;
    options.imageUrl = reference;
    options.downloader = imageDownloader;
    options.maxWidth = contentWidth;
    options.displayWidth = segment.displayWidth;
    options.displayHeight = segment.displayHeight;
    // An image with no size of its own is held to 40 % of the screen height, for example 360 on a
    // screen 900 high. If either size is set, no cap is added.
    if (!segment.displayWidth && !segment.displayHeight) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      const double screenHeight = screenHeightOverride.value_or(screen ? screen->geometry().height() : 800);
      options.maxHeight = screenHeight * 0.4;
    }
    // A tap on the overlay is connected below to leave image editing, so it must not also open the
    // picture full screen.
    options.enableFullScreen = !overlay;
    auto* image = new BookImage(options);
    QWidget* centred = new QWidget;
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(image);
    row->addStretch(1);
    view = centred;
    if (overlay)
      view = new ReplaceOverlay(centred, [weak, position] {
        if (const auto self = weak.lock())
          spawn(self->replaceImageForSegment(position), QStringLiteral("reader: replace image"));
      });
  }
  if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
  auto* area = new SegmentGestureArea(wrapSegmentForPdfCapture(position, view));
  area->setObjectName(QStringLiteral("SegmentGestureArea"));
  if (canEdit())
    QObject::connect(area, &SegmentGestureArea::doubleTapped, area, [weak, position] {
      if (const auto self = weak.lock()) self->toggleImageEditMode(position);
    });
  if (overlay)
    QObject::connect(area, &SegmentGestureArea::tapped, area, [weak, position] {
      if (const auto self = weak.lock()) self->toggleImageEditMode(position);
    });
  openActions(area);
  return area;
}

// The order here is the order on the sheet. Editors get edit, delete, bulk delete and underline;
// other readers get copy and underline. Only delete is flagged destructive, and the underline
// label depends on the segment's present state.
QList<SegmentAction> WordViewerScreenState::segmentActions(bool canEdit, const Segment& segment) {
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

// Bulk delete mode and an unmounted screen open nothing. The sheet covers view_, while the copy
// message later goes to the window of `context`; the QPointer covers the case that this window
// closes first.
void WordViewerScreenState::showSegmentActions(QWidget* context, const Segment& segment, int position) {
  if (editing.bulkDeleteMode || !mounted()) return;
  const QList<SegmentAction> actions = segmentActions(canEdit(), segment);
  // The message host is the window the sheet opened from.
  const QPointer<QWidget> host(context ? context->window() : nullptr);
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  auto* sheet = new SegmentActionSheet(
      view_, actions, toteOn(), settingsController, [weak, host, position](SegmentAction::Kind kind) {
        if (const auto self = weak.lock())
          spawn(self->runSegmentAction(kind, host, position), QStringLiteral("reader: segment action"));
      });
  // `actionSheet` has to notice that the sheet deletes itself on close.
  actionSheet = sheet;
}

QCoro::Task<void> WordViewerScreenState::runSegmentAction(SegmentAction::Kind kind, QPointer<QWidget> host,
                                                          int position) {
  // Holds the state for as long as this coroutine is suspended in a delete or save, even if the
  // screen goes away meanwhile.
  const auto self = shared_from_this();
  // The position was captured when the view was built and the list may have become shorter since,
  // so it is checked before the list is read.
  const bool inRange = position >= 0 && position < segments.size();
  switch (kind) {
    case SegmentAction::Kind::Edit:
      if (inRange && segments[position].isImage())
        toggleImageEditMode(position);
      else
        startEditingSegment(position);
      break;
    case SegmentAction::Kind::Delete: co_await deleteSegment(position); break;
    case SegmentAction::Kind::BulkDelete: enterBulkDeleteMode(); break;
    case SegmentAction::Kind::Underline: co_await toggleUnderlineSegment(position); break;
    case SegmentAction::Kind::Copy: {
      if (!inRange) break;
      const QString text = segmentCopyText(segments[position]);
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
      // The message is recorded even when there is no window left to show it in.
      lastShownMessage = kCopiedMessage;
      if (host) showInfoSnackBar(host, kCopiedMessage, std::nullopt, kCopiedMessageMs);
      break;
    }
  }
}

// An image gives its url, else its path, else an empty string, and none of these is converted.
// Other text goes through the tote conversion when that is on, so the copy matches what the reader
// sees.
QString WordViewerScreenState::segmentCopyText(const Segment& segment) {
  if (segment.isImage()) {
    if (segment.url) return *segment.url;
    return segment.imagePath().value_or(QString());
  }
  QString text;
  // Cells are joined by tabs and rows by line breaks, so the rows (a, b) and (c, d) can be pasted
  // into a spreadsheet as a two by two block. A table without data falls back to its plain text.
  if (segment.baseType() == u"table" && segment.data) {
    QStringList rows;
    for (const QStringList& row : *segment.data) rows << row.join(u'\t');
    text = rows.join(u'\n');
  } else {
    text = segmentPlainText(segment);
  }
  return toteOn() ? conversion.convertToToteCached(text) : text;
}

// Flips the flag, redraws and then saves, so the line appears without waiting for the disk. A
// position outside the list changes nothing.
QCoro::Task<void> WordViewerScreenState::toggleUnderlineSegment(int position) {
  const auto self = shared_from_this();
  if (position < 0 || position >= segments.size()) co_return;
  const bool underlined = !segments[position].isUnderlined;
  SegmentChanges change;
  change.isUnderlined = underlined;
  segments[position] = segments[position].copyWith(change);
  // The save writes the raw maps and not the parsed segments, so the flag has to be set here as
  // well to reach the file. The size check covers a raw list shorter than the segment list.
  if (std::size_t(position) < rawSegmentMaps.size()) rawSegmentMaps[std::size_t(position)]["underline"] = underlined;
  editing.pendingChanges = true;
  rebuild();
  co_await saveSegmentsToFile();
}

QCoro::Task<void> WordViewerScreenState::saveSegmentsToFile() {
  const auto self = shared_from_this();
  // Nothing was read that could be written back: an error segment or a
  // load that never reached the document must not replace the file.
  if (!bookDirectoryPath || !contentLoaded) co_return;
  auto save = std::make_shared<DocumentSave>();
  save->root = documentRoot.value_or(Json::array());
  // A root that is not an object has nowhere to hold the segments under a key, so it is written as
  // an array whatever documentIsArray says.
  save->isArray = documentIsArray || !save->root.is_object();
  // A copy, so edits made while this save waits do not change what it writes; they belong to the
  // next save.
  save->rawSegments = rawSegmentMaps;
  save->folder = *bookDirectoryPath;
  // Counts up with each request. If saves 4 and 5 are both waiting, save 4 finds the counter at 5
  // when its turn comes and is skipped, and save 5 writes.
  save->generation = ++documentGeneration_;
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  // Saves of one book run one after another; one overtaken by a newer save
  // of the same screen before it started is skipped, so the file always
  // ends up holding the latest complete document.
  const Completion<void> written = ReaderPositionWriteQueue::write(documentWriteKey(book->id), [save, weak] {
    const auto owner = weak.lock();
    // When the screen is already gone there is no counter to compare with, so the save counts as
    // current and is still written. Closing the reader therefore does not drop it.
    const bool overtaken = owner && owner->documentGeneration_ != save->generation;
    return writeDocumentFile(save, overtaken);
  });
  co_await written;
  // The failure travels in the shared record, so the wait itself need not throw. The text is kept
  // in lastShownMessage even if the screen can no longer show it.
  if (save->failure) {
    lastShownMessage = kSaveFailedPrefix + *save->failure;
    if (mounted()) showErrorSnackBar(view_, lastShownMessage);
  }
}

// Works only from the record it shares and not from the screen, so it can run after the screen is
// gone. Errors end here and do not reach the queue.
QCoro::Task<void> WordViewerScreenState::writeDocumentFile(std::shared_ptr<DocumentSave> save, bool overtaken) {
  if (overtaken) co_return;
  try {
    // Encoding and file access run on a worker to keep the interface responsive. The lambda shares
    // ownership of the record, which therefore lives until the job ends.
    auto writing = runOnWorker<void>(nullptr, [save] {
      const QString segmentsFolder = QDir(save->folder).filePath(QStringLiteral("segments"));
      // mkpath also succeeds when the folder already exists, so this throws only when the folder
      // cannot be made.
      if (!QDir().mkpath(segmentsFolder))
        throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(segmentsFolder));
      // The snapshot is moved into the encoder to spare a second copy of the document. The
      // record's root and segments must not be read after this.
      const QByteArray bytes =
          ReaderDocument::encode(std::move(save->root), save->isArray, std::move(save->rawSegments));
      AtomicFile::write(QDir(segmentsFolder).filePath(QStringLiteral("book_segments.json")), bytes);
    });
    co_await writing;
  } catch (...) {
    save->failure = failureTextOf(std::current_exception());
  }
}

}  // namespace maralen
