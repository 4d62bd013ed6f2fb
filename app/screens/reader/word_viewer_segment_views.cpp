// The reader's widgets made from its state: the segment views with their
// marks and gestures, the inline editor, the action sheet, the editing
// side's bars and the exit dialog.
#include "screens/reader/word_viewer_segment_views.h"

#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "documents/segment_plain_text.h"
#include "platform/reduced_motion.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/reader_colors.h"
#include "utils/async.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/exit_save_dialog.h"
#include "widgets/segments/book_image.h"
#include "widgets/segments/segment_box.h"
#include "widgets/segments/segment_gesture_area.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QCheckBox>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace maralen {

namespace {

// Turns reader segments into widgets when asked and sends input back to a WordViewerScreenState
// that it holds only weakly. buildSegment picks a shared renderer, an inline editor or an image,
// lays marks around it, and finishes with either a bulk checkbox or a gesture area. A long press
// leads to showSegmentActions, whose sheet closes itself before it passes the chosen kind to the
// state's runSegmentAction. The builders read the editing flags at the moment of the call, so a
// widget is a snapshot and has to be built again after a flag changes.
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

// Tables, videos and book cards do not get the inline text editor. buildSegment uses the answer
// twice, to choose the editor over the renderer and to decide whether a double tap starts editing,
// so both stay in step.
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
    // The effect sits on the picture alone, so the button, which is not a child of the picture,
    // keeps full opacity. The picture takes ownership of the effect and the animation is the
    // effect's child, so both go away with it.
    image->setGraphicsEffect(fade);
    auto* dim = new QPropertyAnimation(fade, "opacity", fade);
    dim->setDuration(kFadeMs);
    dim->setStartValue(1.0);
    dim->setEndValue(kDimmedOpacity);
    dim->setEasingCurve(QEasingCurve::InOutCubic);
    // With reduced motion the end value is set at once and the animation is not started; otherwise
    // the opacity runs from 1.0 to 0.2 in 180 ms.
    if (ReducedMotion::enabled())
      fade->setOpacity(kDimmedOpacity);
    else
      dim->start();
    // The button is a child of the overlay but is left out of the layout, which lets it lie over
    // the picture; resizeEvent gives it its place.
    button_ = new QPushButton(QStringLiteral("Upload"), this);
    button_->setObjectName(QStringLiteral("ReplaceImageButton"));
    button_->setProperty("buttonKind", QStringLiteral("filled"));
    QObject::connect(button_, &QPushButton::clicked, this, std::move(onUpload));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const QSize hint = button_->sizeHint();
    // Centres the button at its preferred size. In an overlay 300 wide, a button 80 wide starts at
    // x = (300 - 80) / 2 = 110.
    button_->setGeometry((width() - hint.width()) / 2, (height() - hint.height()) / 2, hint.width(), hint.height());
    button_->raise();
  }

 private:
  QPushButton* button_;
};

// The modal sheet of segment actions over the reader.
class SegmentActionSheet final : public QWidget {
 public:
  // Adds one button per action in list order, then sizes, places and shows itself, so creating the
  // sheet is enough to open it. `over` becomes the parent.
  SegmentActionSheet(QWidget* over, const QList<SegmentAction>& actions, bool rightToLeft,
                     const QPointer<SettingsController>& settings, std::function<void(SegmentAction::Kind)> onChosen)
      : QWidget(over) {
    setObjectName(QStringLiteral("SegmentActionSheet"));
    // Closing also deletes the sheet, so a pointer kept elsewhere has to notice that, as the
    // QPointer actionSheet_ does.
    setAttribute(Qt::WA_DeleteOnClose);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("SegmentActionSheetPanel"));
    panel_->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(panel_);
    // The 28 px at the top keep the first entry clear of the drag handle, which paintEvent draws
    // 10 to 14 px below the panel's top edge.
    column->setContentsMargins(16, 28, 16, 16);
    column->setSpacing(4);
    for (const SegmentAction& action : actions) {
      auto* entry = new QPushButton(ToteTextTransformer::transform(settings, action.text), panel_);
      entry->setObjectName(QStringLiteral("SegmentAction_") + action.icon);
      entry->setProperty("buttonKind", QStringLiteral("text"));
      entry->setFlat(true);
      entry->setCursor(Qt::PointingHandCursor);
      // The three slots are text colour, alignment and hover fill. A destructive action differs
      // from the others only in its text colour.
      entry->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 12px 8px; "
                                          "font-weight: 500; color: %1; text-align: %2; }"
                                          "QPushButton:hover { background: %3; }")
                               .arg(ReaderColors::css(action.destructive ? ReaderColors::kSheetDestructiveText
                                                                         : ReaderColors::kSheetText),
                                    rightToLeft ? QStringLiteral("right") : QStringLiteral("left"),
                                    ReaderColors::css(ReaderColors::kSheetEntryHover)));
      // The kind is copied because `action` refers into a list that may be gone by the time of the
      // click; `onChosen` is copied into each handler for the same reason.
      const SegmentAction::Kind kind = action.kind;
      QObject::connect(entry, &QPushButton::clicked, this, [this, kind, onChosen] {
        // Every entry closes the sheet first, then acts.
        close();
        onChosen(kind);
      });
      column->addWidget(entry);
    }
    // place() measures the sheet's own size, so the geometry has to be set before it runs.
    setGeometry(over->rect());
    place();
    show();
    raise();
  }

  QWidget* panel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(ReaderColors::kSheetScrim));
    // The box reaches 24 px below the panel, as much as the corner radius, so only the top corners
    // look round. With a sheet 800 high and a panel 300 high it spans 500 to 824, and the lower
    // curves fall outside the widget.
    const QRectF box = QRectF(panel_->geometry()).adjusted(0, 0, 0, 24);
    QPainterPath path;
    path.addRoundedRect(box, 24, 24);
    painter.fillPath(path, AppTheme::light().colorScheme.surface);
    // The drag handle.
    const QRectF handle(box.center().x() - 20, box.top() + 10, 40, 4);
    painter.setBrush(QColor::fromRgba(ReaderColors::kSheetHandle));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(handle, 2, 2);
  }
  // A plain widget passes an unhandled press on to its parent, so a press on the panel between the
  // entries closes the sheet just as one on the scrim does.
  void mousePressEvent(QMouseEvent*) override { close(); }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  // Pins the panel to the bottom edge at its preferred height, but at most three quarters of the
  // sheet. In a sheet 800 high, a panel wanting 300 starts at y = 500, and one wanting 700 is cut
  // to 600 and starts at 200. The local `height` hides the method, hence `this->`.
  void place() {
    const int height = std::min(panel_->sizeHint().height(), this->height() * 3 / 4);
    panel_->setGeometry(0, this->height() - height, width(), height);
  }
  QWidget* panel_;
};

}  // namespace

WordViewerSegmentViews::WordViewerSegmentViews(std::weak_ptr<WordViewerScreenState> state, QWidget* host)
    : state_(std::move(state)), host_(host) {}

// Gives null for an anchor that buildSegment has not registered since the last clearTocKeys, and
// also when the registered view has been destroyed, because the map holds QPointers.
QWidget* WordViewerSegmentViews::tocKeyFor(qint64 anchor) const {
  return tocKeys_.value(anchor);
}

// Takes three cases in turn: dividers, other segments that are not images, and images. In bulk
// delete mode each case returns early through wrapWithBulkSelector, so those views get no gesture
// area, no capture mark and no contents anchor. Returns null once the state is gone.
QWidget* WordViewerSegmentViews::buildSegment(const Segment& segment, int position) {
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  if (!state) return nullptr;
  // This is a reference into the state, which the local shared pointer keeps alive until the
  // method returns.
  const WordViewerEditing& editing = state->editor().flags();
  const bool tote = state->toteOn();
  const bool flat = editing.pdfExportRunning;
  // Captures by reference, which works because it is called only inside this method. The same
  // padding goes to every kind of segment, and the text transform and right-to-left direction are
  // set only when `tote` is on.
  const auto renderer = [&](EdgeInsets padding, bool highlighted) {
    SharedSegmentRenderer::Inputs inputs;
    inputs.segment = segment;
    inputs.settingsController = state->settingsController();
    if (tote) {
      inputs.textTransform = state->conversion().activeTextTransform(true);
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
  // The tap handlers hold the state weakly, so a widget that outlives it neither prolongs its life
  // nor calls into it.
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  // With `area` as the context object the connection ends when the area does. Segment and position
  // are captured by value, so the sheet is opened for them as they were when the view was built.
  const auto openActions = [this, segment, position](SegmentGestureArea* area) {
    QObject::connect(area, &SegmentGestureArea::longPressed, area,
                     [this, segment, position, area] { showSegmentActions(area, segment, position); });
  };

  if (segment.isDivider()) {
    QWidget* view = renderer(EdgeInsets::symmetric(0, 16), false);
    if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
    // Here, as for images, the capture mark goes on the inner view; text segments carry it on the
    // gesture area itself.
    auto* area = new SegmentGestureArea(wrapSegmentForPdfCapture(position, view));
    area->setObjectName(QStringLiteral("SegmentGestureArea"));
    openActions(area);
    return area;
  }

  if (!segment.isImage()) {
    const bool editable = isEditableKind(segment);
    QWidget* view = nullptr;
    // The editor is shown only at the editing position. Bulk selection and a running PDF export
    // bring back the normal renderer even while an edit is open.
    if (!editing.bulkDeleteMode && editing.editingPosition == position && !flat && editable) {
      view = buildEditingSegment(segment, position);
    } else {
      // The highlight goes by the segment's own index, while the editor and the search mark go by
      // its position. A segment with index 42 at position 7 is highlighted for 42 and
      // search-marked for 7.
      const bool highlighted = state->highlightedSegmentIndex() && segment.index == *state->highlightedSegmentIndex();
      view = renderer(EdgeInsets::symmetric(0, 12), highlighted);
    }
    // Both marks are left out while a PDF export runs. When both apply, the search mark wraps the
    // edit mark and its border is the outer one.
    if (state->shouldHighlightSegment(segment) && !flat) {
      view = markBox(view, ReaderColors::kEditMarkFill, std::nullopt, 6);
      view->setObjectName(QStringLiteral("SegmentEditMark"));
    }
    if (state->activeSearchResultIndex() == position && !flat) {
      view = markBox(view, ReaderColors::kSearchMarkFill, ReaderColors::kSearchMarkBorder, 8);
      view->setObjectName(QStringLiteral("SegmentSearchMark"));
    }
    if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
    auto* area = new SegmentGestureArea(view);
    area->setObjectName(QStringLiteral("SegmentGestureArea"));
    if (state->canEdit() && editable)
      QObject::connect(area, &SegmentGestureArea::doubleTapped, area, [weak, position] {
        if (const auto self = weak.lock()) self->editor().startEditingSegment(position);
      });
    openActions(area);
    if (WordViewerScreenState::isContentsSegment(segment)) {
      // A negative index counts as no index, and the position stands in: index 42 gives anchor 42,
      // while index -1 at position 7 gives 7. Inserting again for the same anchor replaces the
      // older view.
      const qint64 anchor = segment.index >= 0 ? segment.index : position;
      tocKeys_.insert(anchor, area);
      area->setProperty("tocAnchor", anchor);
    }
    return wrapSegmentForPdfCapture(position, area);
  }

  // A missing path and one made only of spaces both become an empty reference. That gives a bare
  // placeholder instead of a BookImage, so nothing is requested from the downloader.
  const QString reference = segment.imagePath().value_or(QString()).trimmed();
  const bool overlay =
      !editing.bulkDeleteMode && editing.imageEditPosition == position && state->canEdit() && !editing.pdfExportRunning;
  QWidget* view = nullptr;
  if (reference.isEmpty()) {
    view = new QWidget;
    view->setObjectName(QStringLiteral("EmptyImageSegment"));
    view->setMinimumHeight(1);
  } else {
    BookImage::Options options;
    options.imageUrl = reference;
    options.downloader = state->imageDownloader();
    options.maxWidth = state->contentWidth();
    options.displayWidth = segment.displayWidth;
    options.displayHeight = segment.displayHeight;
    // The height cap applies only when the segment sets neither display size. It is 40 % of the
    // screen height, so 1000 gives 400; with no override and no screen, 800 is assumed and the cap
    // is 320.
    if (!segment.displayWidth && !segment.displayHeight) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      const double screenHeight = state->screenHeightOverride().value_or(screen ? screen->geometry().height() : 800);
      options.maxHeight = screenHeight * 0.4;
    }
    // While the overlay is up a tap has to leave image editing, so the picture's own full-screen
    // view is switched off.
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
          spawn(self->editor().replaceImageForSegment(position), QStringLiteral("reader: replace image"));
      });
  }
  if (editing.bulkDeleteMode) return wrapWithBulkSelector(position, view);
  auto* area = new SegmentGestureArea(wrapSegmentForPdfCapture(position, view));
  area->setObjectName(QStringLiteral("SegmentGestureArea"));
  if (state->canEdit())
    QObject::connect(area, &SegmentGestureArea::doubleTapped, area, [weak, position] {
      if (const auto self = weak.lock()) self->editor().toggleImageEditMode(position);
    });
  if (overlay)
    QObject::connect(area, &SegmentGestureArea::tapped, area, [weak, position] {
      if (const auto self = weak.lock()) self->editor().toggleImageEditMode(position);
    });
  openActions(area);
  return area;
}

// The sheet covers host_ whatever `context` is. Nothing opens when the state or host is gone, in
// bulk delete mode, or when the state is no longer mounted.
void WordViewerSegmentViews::showSegmentActions(QWidget* context, const Segment& segment, int position) {
  Q_UNUSED(context);
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  if (!state || !host_ || state->editor().flags().bulkDeleteMode || !state->mounted()) return;
  const QList<SegmentAction> actions = state->segmentActionsFor(segment);
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  auto* sheet = new SegmentActionSheet(
      host_, actions, state->toteOn(), state->settingsController(), [weak, position](SegmentAction::Kind kind) {
        if (const auto self = weak.lock())
          spawn(self->runSegmentAction(kind, position), QStringLiteral("reader: segment action"));
      });
  actionSheet_ = sheet;
}

// Starts from the editor's draft, and from the segment's plain text only when the state is gone.
// Each change is written back to the draft, which is how a newly built field shows the same text.
QWidget* WordViewerSegmentViews::buildEditingSegment(const Segment& segment, int position) {
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  // The draft survives a rebuild of the column.
  auto* field = new QPlainTextEdit(state ? state->editor().draftText() : segmentPlainText(segment));
  field->setObjectName(QStringLiteral("InlineSegmentEditor"));
  field->setProperty("segmentPosition", position);
  field->setMinimumHeight(96);
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  // Connected after the constructor has filled the field, so the initial text does not write to
  // the draft.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [weak, field] {
    if (const auto self = weak.lock()) self->editor().setDraftText(field->toPlainText());
  });
  return field;
}

// Outside bulk delete mode the view comes back unchanged; otherwise it moves into a new row beside
// a checkbox.
QWidget* WordViewerSegmentViews::wrapWithBulkSelector(int position, QWidget* view) {
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  if (!state || !state->editor().flags().bulkDeleteMode) return view;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("BulkSelectorRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QCheckBox(row);
  box->setObjectName(QStringLiteral("BulkSelector"));
  // The box is ticked before the signal is connected, so showing an existing selection does not
  // report it to the editor again.
  box->setChecked(state->editor().flags().bulkSelection.contains(position));
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  QObject::connect(box, &QCheckBox::toggled, row, [weak, position](bool on) {
    if (const auto self = weak.lock()) self->editor().setBulkSelected(position, on);
  });
  // The segment takes no gestures while it is being selected.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(box, 0, Qt::AlignTop);
  layout->addWidget(view, 1);
  return row;
}

// Adds no widget: it sets a property and returns the same pointer, so it does not change the
// layout.
QWidget* WordViewerSegmentViews::wrapSegmentForPdfCapture(int position, QWidget* view) {
  // The page capture finds a segment's view by this mark.
  view->setProperty("capturePosition", position);
  return view;
}

QCoro::Task<WordExitAction> WordViewerSegmentViews::showExitSaveDialog(QWidget* host, SettingsController* settings) {
  QCoro::Task<ExitSaveChoice> asking = askExitSave(
      host, settings,
      ExitSaveQuestion{QStringLiteral("Reader"), QStringLiteral("Кітаптағы өзгерістерді сақтап шығасыз ба?"), false});
  const ExitSaveChoice choice = co_await asking;
  // Cancel leaves the switch and reaches the last return, so any answer other than Save or Discard
  // keeps the reader open as a cancel.
  switch (choice) {
    case ExitSaveChoice::Save: co_return WordExitAction::Save;
    case ExitSaveChoice::Discard: co_return WordExitAction::Discard;
    case ExitSaveChoice::Cancel: break;
  }
  co_return WordExitAction::Cancel;
}

QWidget* WordViewerSegmentViews::buildBulkDeleteBar() {
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  if (!state || !state->editor().flags().bulkDeleteMode) return nullptr;
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("BulkDeleteBar"));
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  // The count is taken once, while the bar is built; nothing here updates it, so a changed
  // selection needs a new bar.
  auto* count = new QLabel(QString::number(state->editor().flags().bulkSelection.size()), bar);
  row->addWidget(count, 1);
  auto* leave =
      new QPushButton(ToteTextTransformer::transform(state->settingsController(), QStringLiteral("Бас тарту")), bar);
  leave->setObjectName(QStringLiteral("BulkDeleteCancel"));
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  QObject::connect(leave, &QPushButton::clicked, bar, [weak] {
    if (const auto self = weak.lock()) self->editor().leaveBulkDeleteMode();
  });
  row->addWidget(leave);
  return bar;
}

// Returns null when the editor offers nothing to submit. The button is made without a parent, so
// the caller has to place it.
QWidget* WordViewerSegmentViews::buildSubmitButton() {
  const std::shared_ptr<WordViewerScreenState> state = state_.lock();
  if (!state || !state->editor().offersSubmit()) return nullptr;
  auto* button = new QPushButton(
      ToteTextTransformer::transform(state->settingsController(), QStringLiteral("Өзгерістерді жіберу")));
  button->setObjectName(QStringLiteral("SubmitChangesButton"));
  // Disabled while a submission runs, so a second press cannot start another one.
  button->setEnabled(!state->editor().flags().submitRunning);
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  QObject::connect(button, &QPushButton::clicked, button, [weak] {
    if (const auto self = weak.lock()) spawn(self->editor().submitChanges(), QStringLiteral("reader: submit"));
  });
  return button;
}

}  // namespace maralen
