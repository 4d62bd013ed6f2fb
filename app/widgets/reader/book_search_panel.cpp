#include "widgets/reader/book_search_panel.h"

#include "controllers/settings_controller.h"
#include "theme/reader_colors.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

QColor withOpacity(QRgb color, double opacity) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(float(opacity));
  return c;
}

QRgb rgbaOf(const QColor& color) {
  return color.rgba();
}

enum class PanelIcon { Search, FindReplace, Clear, Close };

QIcon panelIcon(PanelIcon icon, const QColor& color, int size = 20) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const qreal s = size;
  switch (icon) {
    case PanelIcon::Search:
      p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.48, s * 0.48));
      p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.84, s * 0.84));
      break;
    case PanelIcon::FindReplace:
      p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.42, s * 0.42));
      p.drawLine(QPointF(s * 0.52, s * 0.52), QPointF(s * 0.72, s * 0.72));
      p.drawLine(QPointF(s * 0.62, s * 0.86), QPointF(s * 0.88, s * 0.86));
      p.drawLine(QPointF(s * 0.80, s * 0.78), QPointF(s * 0.88, s * 0.86));
      break;
    case PanelIcon::Clear:
    case PanelIcon::Close: {
      const qreal a = icon == PanelIcon::Close ? 0.25 : 0.3;
      p.drawLine(QPointF(s * a, s * a), QPointF(s * (1 - a), s * (1 - a)));
      p.drawLine(QPointF(s * (1 - a), s * a), QPointF(s * a, s * (1 - a)));
      break;
    }
  }
  return QIcon(pixmap);
}

ToteText* textView(const QString& text, double size, std::optional<int> weight, QRgb color, QWidget* parent,
                   SettingsController* settings) {
  auto* view = new ToteText(text, parent);
  view->setSettings(settings);
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color;
  view->setTextStyle(style);
  return view;
}

QString fieldSheet(QRgb text, QRgb background) {
  return QStringLiteral(
             "QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 7px 6px; color: %2; "
             "background: %3; font-size: 14px; }"
             "QLineEdit:focus { border: 2px solid %2; }")
      .arg(withOpacity(text, 0.35).name(QColor::HexArgb), QColor::fromRgba(text).name(QColor::HexArgb),
           QColor::fromRgba(background).name(QColor::HexArgb));
}

// A divider 12 high with its line in the middle.
class RowGap final : public QWidget {
 public:
  RowGap(QRgb color, QWidget* parent) : QWidget(parent), color_(color) { setFixedHeight(12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), withOpacity(color_, 0.08));
  }

 private:
  QRgb color_;
};

}  // namespace

BookSearchResultRow::BookSearchResultRow(BookSearch* search, BookSearchResult result, bool active,
                                         SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      search_(search),
      result_(std::move(result)),
      active_(active),
      textColor_(settings ? settings->textColor() : ReaderColors::kPanelInk) {
  setObjectName(QStringLiteral("BookSearchResultRow"));
  setCursor(Qt::PointingHandCursor);
  // The active row's light fill keeps dark text readable in every theme.
  const QRgb ink = active_ ? ReaderColors::kPanelInk : textColor_;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  label_ = textView(result_.label(), 14, 600, ink, this, settings);
  label_->setObjectName(QStringLiteral("BookSearchResultLabel"));
  top->addWidget(label_, 1);
  if (search && search->canEdit()) {
    replace_ = new QToolButton(this);
    replace_->setObjectName(QStringLiteral("BookSearchReplace"));
    replace_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    replace_->setIcon(panelIcon(PanelIcon::FindReplace, QColor::fromRgba(kActiveBorder), 16));
    replace_->setText(QStringLiteral("Replace"));
    replace_->setAutoRaise(true);
    connect(replace_, &QToolButton::clicked, this, [this] {
      if (search_) search_->replaceSearchResult(result_);
    });
    top->addWidget(replace_);
  }
  column->addLayout(top);
  snippet_ = textView(result_.snippet, 13, std::nullopt, rgbaOf(withOpacity(ink, 0.9)), this, settings);
  snippet_->setObjectName(QStringLiteral("BookSearchSnippet"));
  snippet_->setMaxLines(4);
  snippet_->setOverflow(TextOverflow::Ellipsis);
  column->addWidget(snippet_);
}

void BookSearchResultRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (active_) {
    p.setBrush(QColor::fromRgba(kActiveFill));
    p.setPen(QPen(QColor::fromRgba(kActiveBorder), 1));
  } else {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(textColor_, 0.08), 1));
  }
  p.drawRoundedRect(box, 10, 10);
}

void BookSearchResultRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && search_) {
    const BookSearchResult result = result_;
    QPointer<BookSearch> search = search_;
    // The row is rebuilt by the search's change: nothing of it is used after.
    search->goToSearchResult(result);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

BookSearchPanel::BookSearchPanel(BookSearch* search, SettingsController* settings, QWidget* parent)
    : QWidget(parent), search_(search), settings_(settings) {
  setObjectName(QStringLiteral("BookSearchPanel"));
  const QRgb ink = textColor();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kShadow + 16, kShadow + 16, kShadow + 16, kShadow + 16);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  title_ = textView(QString(), 16, 700, ink, this, settings);
  title_->setObjectName(QStringLiteral("BookSearchTitle"));
  header->addWidget(title_, 1);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("BookSearchClose"));
  close_->setAutoRaise(true);
  close_->setIcon(panelIcon(PanelIcon::Close, QColor::fromRgba(ink), 18));
  close_->setIconSize(QSize(18, 18));
  connect(close_, &QToolButton::clicked, this, [this] {
    if (search_) search_->closeSearchPanel();
  });
  header->addWidget(close_);
  column->addLayout(header);

  query_ = new QLineEdit(this);
  query_->setObjectName(QStringLiteral("BookSearchQuery"));
  query_->setPlaceholderText(ToteTextTransformer::transform(settings, QStringLiteral("Сөз немесе сөйлем іздеу")));
  query_->addAction(panelIcon(PanelIcon::Search, withOpacity(ink, 0.7)), QLineEdit::LeadingPosition);
  clear_ = query_->addAction(panelIcon(PanelIcon::Clear, withOpacity(ink, 0.7)), QLineEdit::TrailingPosition);
  clear_->setObjectName(QStringLiteral("BookSearchClear"));
  query_->setStyleSheet(fieldSheet(ink, backgroundColor()));
  query_->setText(search ? search->query() : QString());
  connect(clear_, &QAction::triggered, this, [this] {
    if (search_) search_->clearBookSearch();
  });
  connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (search_) search_->performBookSearch(text);
  });
  connect(query_, &QLineEdit::returnPressed, this, [this] {
    if (search_) search_->performBookSearch(query_->text());
  });
  column->addWidget(query_);

  editorBox_ = new QWidget(this);
  auto* editorColumn = new QVBoxLayout(editorBox_);
  editorColumn->setContentsMargins(0, 0, 0, 0);
  editorColumn->setSpacing(6);
  replace_ = new QLineEdit(editorBox_);
  replace_->setObjectName(QStringLiteral("BookSearchReplaceField"));
  replace_->setPlaceholderText(ToteTextTransformer::transform(settings, QStringLiteral("Осы мәтінге ауыстыру")));
  replace_->addAction(panelIcon(PanelIcon::FindReplace, withOpacity(ink, 0.7)), QLineEdit::LeadingPosition);
  replace_->setStyleSheet(fieldSheet(ink, backgroundColor()));
  connect(replace_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (search_) search_->setReplaceText(text);
  });
  editorColumn->addWidget(replace_);
  note_ = textView(QStringLiteral("Replace бір нәтиже жолына қолданылады."), 12, std::nullopt,
                   ReaderColors::kSearchNote, editorBox_, settings);
  editorColumn->addWidget(note_);
  column->addWidget(editorBox_);

  status_ = textView(QString(), 13, std::nullopt, rgbaOf(withOpacity(ink, 0.8)), this, settings);
  status_->setObjectName(QStringLiteral("BookSearchStatus"));
  column->addWidget(status_);

  body_ = new QStackedWidget(this);
  body_->setFixedHeight(kResultsHeight);
  empty_ = textView(QString(), 14, std::nullopt, rgbaOf(withOpacity(ink, 0.7)), body_, settings);
  empty_->setObjectName(QStringLiteral("BookSearchEmpty"));
  empty_->setTextAlignment(Qt::AlignCenter);
  auto* emptyBox = new QWidget(body_);
  auto* emptyLayout = new QVBoxLayout(emptyBox);
  emptyLayout->addStretch(1);
  emptyLayout->addWidget(empty_);
  emptyLayout->addStretch(1);
  body_->addWidget(emptyBox);
  scroll_ = new QScrollArea(body_);
  scroll_->setObjectName(QStringLiteral("BookSearchResults"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 4, 0);
  listLayout_->setSpacing(0);
  listLayout_->addStretch(1);
  scroll_->setWidget(list_);
  body_->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value >= scroll_->verticalScrollBar()->maximum() - 200) appendRows();
  });
  column->addWidget(body_);

  if (search) connect(search, &BookSearch::changed, this, &BookSearchPanel::refresh);
  if (settings) {
    // Colours, script and the hints follow the settings.
    const auto follow = [this] {
      const QRgb color = textColor();
      query_->setStyleSheet(fieldSheet(color, backgroundColor()));
      replace_->setStyleSheet(fieldSheet(color, backgroundColor()));
      query_->setPlaceholderText(ToteTextTransformer::transform(settings_, QStringLiteral("Сөз немесе сөйлем іздеу")));
      replace_->setPlaceholderText(ToteTextTransformer::transform(settings_, QStringLiteral("Осы мәтінге ауыстыру")));
      shown_.clear();
      rebuildRows();
      refresh();
      update();
    };
    connect(settings, &SettingsController::scriptChanged, this, follow);
    connect(settings, &SettingsController::readingLookChanged, this, follow);
  }
  refresh();
}

bool BookSearchPanel::showsResults() const {
  return body_->currentWidget() == scroll_;
}

QRgb BookSearchPanel::textColor() const {
  return settings_ ? settings_->textColor() : ReaderColors::kPanelInk;
}

QRgb BookSearchPanel::backgroundColor() const {
  return settings_ ? settings_->backgroundColor() : SettingsController::kLightBackground;
}

void BookSearchPanel::refresh() {
  if (!search_) return;
  setLayoutDirection(settings_ && settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  const bool editor = search_->canEdit();
  setFixedWidth((editor ? kEditorWidth : kWidth) + 2 * kShadow);
  title_->setText(editor ? QStringLiteral("Іздеу және ауыстыру") : QStringLiteral("Кітаптан іздеу"));
  editorBox_->setVisible(editor);
  if (query_->text() != search_->query()) query_->setText(search_->query());
  if (replace_->text() != search_->replaceText()) replace_->setText(search_->replaceText());
  clear_->setVisible(search_->hasQuery());
  status_->setText(search_->statusText());
  empty_->setText(search_->emptyText());
  if (search_->results() != shown_ || search_->activeResultPosition() != shownActive_ || editor != shownEditor_)
    rebuildRows();
  body_->setCurrentWidget(search_->results().isEmpty() ? body_->widget(0) : scroll_);
}

void BookSearchPanel::rebuildRows() {
  if (!search_) return;
  rows_.clear();
  while (listLayout_->count() > 1) {
    QLayoutItem* item = listLayout_->takeAt(0);
    if (QWidget* widget = item->widget()) {
      // A tapped row is still inside its own event handler: hidden now,
      // deleted later.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  shown_ = search_->results();
  shownActive_ = search_->activeResultPosition();
  shownEditor_ = search_->canEdit();
  appendRows();
}

void BookSearchPanel::appendRows() {
  if (!search_) return;
  const qsizetype from = qsizetype(rows_.size());
  const qsizetype to = std::min(shown_.size(), from + kRowsPerBatch);
  for (qsizetype i = from; i < to; ++i) {
    const BookSearchResult& result = shown_[i];
    if (i > 0) {
      auto* gap = new RowGap(textColor(), list_);
      listLayout_->insertWidget(listLayout_->count() - 1, gap);
      gap->show();
    }
    auto* row = new BookSearchResultRow(search_, result, shownActive_ == result.segmentPosition, settings_, list_);
    listLayout_->insertWidget(listLayout_->count() - 1, row);
    // Shown now rather than by the layout's queued show, so the list is
    // whole when it is next painted.
    row->show();
    rows_.push_back(row);
  }
}

void BookSearchPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
  // A soft shadow: widening rings, fading out.
  for (int i = kShadow; i > 0; --i) {
    QColor shade(0, 0, 0, int(14.0 * (kShadow - i + 1) / kShadow));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(frame.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
  }
  p.setBrush(QColor::fromRgba(backgroundColor()));
  p.setPen(QPen(withOpacity(textColor(), 0.10), 1));
  p.drawRoundedRect(frame, 12, 12);
}

}  // namespace maralen
