#include "widgets/reader/reader_panels.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "widgets/app_icons.h"
#include "widgets/reader/book_page_frame.h"
#include "widgets/scrollable_line_clamp.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

QColor readingBackground(const SettingsController* settings) {
  return QColor::fromRgba(settings ? settings->backgroundColor() : SettingsController::kLightBackground);
}

QColor readingText(const SettingsController* settings) {
  return QColor::fromRgba(settings ? settings->textColor() : SettingsController::kLightText);
}

bool rightToLeft(const SettingsController* settings) {
  return settings && settings->useToteScript();
}

QColor faded(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A line of one pixel across its width.
class Line final : public QWidget {
 public:
  Line(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_;
};

// A row that reports a press and release inside itself as a tap.
class TapRow final : public QWidget {
 public:
  TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool pressed_ = false;
};

// The bookmark mark at a row's trailing end.
class BookmarkMark final : public QWidget {
 public:
  BookmarkMark(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ribbon;
    ribbon.moveTo(4.5, 2.5);
    ribbon.lineTo(13.5, 2.5);
    ribbon.lineTo(13.5, 15.5);
    ribbon.lineTo(9, 12);
    ribbon.lineTo(4.5, 15.5);
    ribbon.closeSubpath();
    painter.setPen(QPen(color_, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ribbon);
  }

 private:
  QColor color_;
};

TextStyle textStyle(QColor color, double size, std::optional<int> weight = std::nullopt,
                    std::optional<double> lineHeight = std::nullopt) {
  TextStyle style;
  style.color = color.rgba();
  style.fontSize = size;
  style.fontWeight = weight;
  style.lineHeight = lineHeight;
  return style;
}

QScrollArea* scrollingList(QWidget* content, QColor text, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette clear = scroll->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  scroll->setPalette(clear);
  useReaderScrollBar(scroll, text);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // After setWidget(), which turns filling on for the widget it takes.
  content->setAutoFillBackground(false);
  return scroll;
}

ToteText* centredNotice(const QString& text, QColor color, QWidget* parent) {
  auto* notice = new ToteText(text, parent);
  notice->setObjectName(QStringLiteral("emptyText"));
  notice->setTextStyle(textStyle(color, 14));
  notice->setTextAlignment(Qt::AlignCenter);
  return notice;
}

}  // namespace

// --- Panel frame ------------------------------------------------------------------

AppPanel::Style ReaderPanel::styleFor(const SettingsController* settings) {
  Style style;
  style.padding = QMargins(kPadding, kPadding, kPadding, kPadding);
  style.cornerRadius = kCornerRadius;
  style.color = readingBackground(settings);
  style.border = faded(readingText(settings), 0.1);
  style.shadows = AppColors::softShadow();
  return style;
}

ReaderPanel::ReaderPanel(const QString& title, int boxWidth, int bodyHeight, const SettingsController* settings,
                         QWidget* parent)
    : AppPanel(nullptr, styleFor(settings), parent),
      body_(nullptr),
      bodyHeight_(bodyHeight),
      boxWidth_(boxWidth),
      text_(readingText(settings)) {
  setLayoutDirection(rightToLeft(settings) ? Qt::RightToLeft : Qt::LeftToRight);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  title_ = new ToteText(title, content);
  title_->setObjectName(QStringLiteral("panelTitle"));
  title_->setTextStyle(textStyle(text_, 16, 700));
  header->addWidget(title_, 1);
  auto* close = new QToolButton(content);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAutoRaise(true);
  close->setIcon(appIcon(AppIcon::Close, text_, 18));
  close->setIconSize(QSize(18, 18));
  close->setCursor(Qt::PointingHandCursor);
  connect(close, &QToolButton::clicked, this, &ReaderPanel::closeRequested);
  close_ = close;
  header->addWidget(close);
  column->addLayout(header);
  column->addSpacing(8);
  column->addWidget(new Line(faded(text_, 0.12), content));
  column->addSpacing(8);

  body_ = new QWidget(content);
  body_->setObjectName(QStringLiteral("panelBody"));
  body_->setFixedHeight(bodyHeight_);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_);
  setChild(content);

  const QMargins room = shadowMargins();
  setFixedWidth(boxWidth_ + room.left() + room.right());
}

void ReaderPanel::setBodyContent(QWidget* content, Qt::Alignment alignment) {
  static_cast<QVBoxLayout*>(body_->layout())->addWidget(content, 1, alignment);
}

// --- Contents -----------------------------------------------------------------------

int ContentsPanel::bodyHeightFor(qsizetype entries) {
  if (entries <= 0) return kEmptyBodyHeight;
  return int(std::min<qsizetype>(entries * kEntryHeight, kMaxBodyHeight));
}

int ContentsPanel::leadingInsetFor(const TocEntry& entry) {
  return entry.isTitle ? kTitleInset : kSubheadingInset;
}

ContentsPanel::ContentsPanel(QList<TocEntry> entries, const SettingsController* settings, QWidget* parent)
    : ReaderPanel(QStringLiteral("Мазмұны"), kWidth, bodyHeightFor(entries.size()), settings, parent),
      entries_(std::move(entries)) {
  setObjectName(QStringLiteral("contentsPanel"));
  if (entries_.isEmpty()) {
    empty_ = centredNotice(QStringLiteral("Мазмұн жоқ"), textColor(), body());
    setBodyContent(empty_, Qt::AlignCenter);
    return;
  }
  auto* list = new QWidget();
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const bool rtl = rightToLeft(settings);
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (i > 0) column->addWidget(new Line(faded(textColor(), 0.08), list));
    const TocEntry entry = entries_.at(i);
    QPointer<ContentsPanel> self(this);
    auto* row = new TapRow(
        [self, entry] {
          if (self) emit self->entryChosen(entry);
        },
        list);
    row->setObjectName(QStringLiteral("tocEntry"));
    auto* rowLayout = new QHBoxLayout(row);
    // The indent is on the reading side: the right in tote.
    const int leading = leadingInsetFor(entry);
    rowLayout->setContentsMargins(rtl ? 8 : leading, 10, rtl ? leading : 8, 10);
    auto* text = new ToteText(entry.title);
    const TextStyle style =
        entry.isTitle ? textStyle(textColor(), 14.5, 700, 1.25) : textStyle(textColor(), 13.5, 500, 1.25);
    text->setTextStyle(style);
    text->setTextAlignment(Qt::AlignLeading);
    auto* clamp = new ScrollableLineClamp(text, style, 3, Qt::AlignLeading | Qt::AlignVCenter, std::nullopt, row);
    useReaderScrollBar(clamp, textColor());
    // The panel's width is fixed, so the title's width is known here: the
    // box less its padding, the list's scroll bar and the row's insets.
    const int textWidth = kWidth - 2 * kPadding - kScrollBarWidth - leading - 8;
    clamp->setFixedHeight(clamp->heightForWidth(textWidth));
    rowLayout->addWidget(clamp);
    column->addWidget(row);
    rows_.append(row);
  }
  column->addStretch(1);
  setBodyContent(scrollingList(list, textColor(), body()));
}

// --- Bookmarks ----------------------------------------------------------------------

BookmarksPanel::BookmarksPanel(QList<BookmarkModel> bookmarks, const SettingsController* settings, QWidget* parent)
    : ReaderPanel(QStringLiteral("Бетбелгілер"), kWidth, kBodyHeight, settings, parent),
      bookmarks_(std::move(bookmarks)) {
  setObjectName(QStringLiteral("bookmarksPanel"));
  if (bookmarks_.isEmpty()) {
    empty_ = centredNotice(QStringLiteral("Бетбелгі жоқ"), textColor(), body());
    setBodyContent(empty_, Qt::AlignCenter);
    return;
  }
  auto* list = new QWidget();
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (qsizetype i = 0; i < bookmarks_.size(); ++i) {
    const BookmarkModel bookmark = bookmarks_.at(i);
    QPointer<BookmarksPanel> self(this);
    const int index = int(i);
    auto* row = new TapRow(
        [self, index, bookmark] {
          if (self) emit self->bookmarkChosen(index, bookmark);
        },
        list);
    row->setObjectName(QStringLiteral("bookmarkRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(4, 8, 4, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ToteText(bookmark.title, row);
    title->setObjectName(QStringLiteral("bookmarkTitle"));
    title->setTextStyle(textStyle(textColor(), 14, 500));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    if (bookmark.note) {
      auto* note = new ToteText(*bookmark.note, row);
      note->setObjectName(QStringLiteral("bookmarkNote"));
      note->setTextStyle(textStyle(faded(textColor(), 0.7), 12.5));
      note->setMaxLines(1);
      note->setSoftWrap(false);
      note->setOverflow(TextOverflow::Ellipsis);
      note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      texts->addWidget(note);
    }
    rowLayout->addLayout(texts, 1);
    rowLayout->addWidget(new BookmarkMark(textColor(), row), 0, Qt::AlignVCenter);
    column->addWidget(row);
    rows_.append(row);
  }
  column->addStretch(1);
  setBodyContent(scrollingList(list, textColor(), body()));
}

}  // namespace maralen
