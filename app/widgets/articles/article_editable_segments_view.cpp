/*
 * Turns a list of segments into a column of rows, with a text editor in place of the row being
 * edited. All rows are made in the constructor and the inputs are not kept, so another editing
 * index or segment list needs a new view. Read-only rows watch their content through an event
 * filter and call back on a double click, a long press or a context menu. The view turns these
 * into signals that carry the segment's index in the document, and the owner decides what follows.
 */
#include "widgets/articles/article_editable_segments_view.h"

#include "controllers/articles/article_reader_screen_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "theme/button_kind.h"
#include "theme/style_sheets.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/tote_text_transformer.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

// One row: the segment as read, which reports a double click and a long
// press of the whole row, whichever child the pointer is over.
class SegmentRow final : public QWidget {
 public:
  // Both callbacks are called without a null check, so they must be set; onEdit runs only for an
  // editable row.
  SegmentRow(QWidget* content, bool editable, bool highlighted, std::function<void()> onEdit,
             std::function<void()> onActions, QWidget* parent)
      : QWidget(parent),
        editable_(editable),
        highlighted_(highlighted),
        onEdit_(std::move(onEdit)),
        onActions_(std::move(onActions)) {
    auto* layout = new QVBoxLayout(this);
    // The marked ground keeps the text off its rounded edge.
    if (highlighted)
      layout->setContentsMargins(10, 6, 10, 6);
    else
      layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // One press gives at most one call of onActions_; a new press starts the wait afresh.
    press_.setSingleShot(true);
    press_.setInterval(ArticleEditableSegmentsView::kLongPressMs);
    QObject::connect(&press_, &QTimer::timeout, this, [this] { onActions_(); });
    watch(content);
  }

  bool highlighted() const { return highlighted_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!highlighted_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(article_colors::kEditedSegment));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
  }

  // A left press starts the timer, and a move or release before kLongPressMs stops it, so only a
  // still, held press asks for the actions. These events are passed on, so the content still gets
  // its own clicks and drags.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) press_.start();
        break;
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: press_.stop(); break;
      case QEvent::MouseButtonDblClick:
        press_.stop();
        // Returning true keeps the double click from the child, which might otherwise act on it
        // too. On a row that cannot be edited the child gets it as usual.
        if (editable_) {
          onEdit_();
          return true;
        }
        break;
      case QEvent::ContextMenu:
        // The timer is stopped first, or a held press that also brings up the context menu would
        // ask for the actions twice.
        press_.stop();
        onActions_();
        return true;
      case QEvent::ChildAdded:
        // Widgets the content creates later are watched as well; without this, presses over them
        // would go unnoticed.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
        break;
      default: break;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void watch(QWidget* widget) {
    widget->installEventFilter(this);
    // findChildren() goes through all depths. Installing the same filter again on a widget does
    // not make it run twice, so overlapping calls do no harm.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
  }

  bool editable_;
  bool highlighted_;
  std::function<void()> onEdit_;
  std::function<void()> onActions_;
  QTimer press_;
};

}  // namespace

ArticleEditableSegmentsView::ArticleEditableSegmentsView(Inputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ArticleEditableSegments"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (int index = 0; index < inputs.segments.size(); ++index) {
    const Segment& segment = inputs.segments.at(index);
    // The index still counts the skipped picture: with [thumbnail, text, text] the rows carry
    // indexes 1 and 2. Since the skip comes before the editing test, an editing index that names a
    // thumbnail opens no editor and editor_ stays null.
    if (segment.isImage() && segment.hasTag(QStringLiteral("THUMBNAIL"))) continue;
    QWidget* row = nullptr;
    if (inputs.editingIndex == index) {
      row = buildEditor(inputs);
    } else {
      SharedSegmentRenderer::Inputs r;
      r.segment = segment;
      r.settingsController = inputs.settingsController;
      r.textTransform = inputs.textTransform;
      // Left-to-right is not forced; the renderer then keeps its own default direction.
      if (inputs.rightToLeft) r.textDirection = Qt::RightToLeft;
      r.onBookTap = inputs.onBookTap;
      r.textPadding = EdgeInsets{0, 0, 0, 10};
      auto* renderer = new SharedSegmentRenderer(std::move(r));
      // The lambdas capture the index by value, because the segment reference ends with the
      // constructor. A null highlight function marks no row.
      row = new SegmentRow(
          renderer, ArticleReaderScreenState::canInlineEditSegment(segment),
          inputs.highlight && inputs.highlight(segment), [this, index] { emit editRequested(index); },
          [this, index] { emit actionsRequested(index); }, this);
    }
    row->setObjectName(QStringLiteral("ArticleEditableRow_%1").arg(index));
    layout->addWidget(row);
    // rows_ and rowIndexes_ grow together; rowFor() relies on equal positions in both.
    rows_ << row;
    rowIndexes_ << index;
  }
}

QWidget* ArticleEditableSegmentsView::rowFor(int index) const {
  // Searches by document index, not row position: with row indexes 1 and 2, rowFor(2) returns the
  // second row and rowFor(0) returns null.
  const qsizetype at = rowIndexes_.indexOf(index);
  return at >= 0 ? rows_.at(at) : nullptr;
}

bool ArticleEditableSegmentsView::isHighlighted(int index) const {
  // The row being edited is a plain QWidget, so the cast gives null and it counts as not
  // highlighted; an unknown index ends the same way. SegmentRow has no Q_OBJECT, which rules out
  // qobject_cast here.
  const auto* row = dynamic_cast<const SegmentRow*>(rowFor(index));
  return row && row->highlighted();
}

QWidget* ArticleEditableSegmentsView::buildEditor(const Inputs& inputs) {
  SettingsController* settings = inputs.settingsController;
  const AppTheme& theme = AppTheme::current();
  auto* frame = new QWidget(this);
  frame->setAttribute(Qt::WA_StyledBackground);
  frame->setStyleSheet(
      style_sheets::roundedFill(QStringLiteral("QWidget#ArticleSegmentEditorFrame"), theme.accents.accentSoft, 12));
  frame->setObjectName(QStringLiteral("ArticleSegmentEditorFrame"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(10, 8, 10, 8);
  editor_ = new QPlainTextEdit(frame);
  editor_->setObjectName(QStringLiteral("ArticleSegmentEditor"));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setPlainText(inputs.editingText);
  editor_->setLayoutDirection(inputs.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  QFont font = editor_->font();
  // Without a settings controller the text is 20 pixels high and black. Fractions are rounded, as
  // Qt takes whole pixels: 17.6 becomes 18.
  font.setPixelSize(int(std::lround(settings ? settings->fontSize() : 20.0)));
  editor_->setFont(font);
  const QColor ink = QColor::fromRgba(settings ? settings->textColor() : 0xFF000000);
  // name() gives only red, green and blue, so any transparency in the text colour is dropped.
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(ink.name()));
  editor_->setMinimumHeight(120);
  // Connected after setPlainText(), so filling in the starting text is not reported as a change by
  // the user.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { emit editorTextChanged(editor_->toPlainText()); });
  column->addWidget(editor_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(ToteTextTransformer::transform(settings, QStringLiteral("Бас тарту")), frame);
  cancel->setObjectName(QStringLiteral("ArticleSegmentEditorCancel"));
  setButtonKind(cancel, ButtonKind::Text);
  connect(cancel, &QPushButton::clicked, this, &ArticleEditableSegmentsView::editorCancelClicked);
  auto* save = new QPushButton(ToteTextTransformer::transform(settings, QStringLiteral("Сақтау")), frame);
  save->setObjectName(QStringLiteral("ArticleSegmentEditorSave"));
  setButtonKind(save, ButtonKind::Filled);
  // The signal carries no text; the owner takes it from editorTextChanged or from editor().
  connect(save, &QPushButton::clicked, this, &ArticleEditableSegmentsView::editorSaveClicked);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  return frame;
}

}  // namespace maralen
