/*
 * Builds three cards of the profile page: starting AI article generation, media progress and the
 * AI call quota. Each constructor creates its labels, bars and buttons once, wraps them in a card
 * and then applies an empty Content. From then on setContent() is the way in: it returns early
 * when nothing changed, otherwise stores the value and pushes it into the widgets. User actions go
 * out as signals and do not alter the stored content, so what a card shows follows its owner's
 * answer.
 */
#include "widgets/profile/profile_periphery_cards.h"

#include "controllers/profile/profile_screen_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "theme/style_sheets.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/profile/profile_card_parts.h"
#include "widgets/profile/reader_metric_pill.h"
#include "widgets/resilient_network_image.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

namespace pp = profile_paint;
using profile_parts::text;
using profile_parts::wrapInCard;

using profile_colors::kErrorRed;
using profile_colors::kPlaceholderBlue;

// Changes the ink but keeps the size and weight the view already has. A view with no resolved
// style starts from the theme's bodyMedium.
void recolour(ToteText* view, QColor color) {
  std::optional<TextStyle> style = view->resolvedStyle();
  TextStyle next = style.value_or(AppTheme::current().textTheme.bodyMedium);
  next.color = color.rgba();
  view->setTextStyle(next);
}

// The widget is also the connection's context object, so Qt drops the connection when the widget
// is destroyed and the captured pointer is not used after that. The direct call at the end sets
// the direction for the start, even with no settings controller.
void followScript(QWidget* widget) {
  const auto follow = [widget] { widget->setLayoutDirection(pp::direction()); };
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::scriptChanged, widget, follow);
  follow();
}

// A card's title: a glyph in the dark green and the title, following the
// script's reading order.
QWidget* titleRow(MaterialGlyph glyph, const QString& title, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addWidget(new MaterialGlyphView(glyph, 24, pp::onCard(QColor::fromRgb(profile_colors::kDarkGreen)), row));
  // The stretch of 1 gives the title all the width the glyph leaves.
  line->addWidget(text(title, 18, 700, AppTheme::current().inks.ink, row), 1);
  followScript(row);
  return row;
}

QProgressBar* thinBar(QWidget* parent, int height, QColor fill) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setFixedHeight(height);
  // A thousand steps let a share move the bar by tenths of a percent, so callers multiply a 0 to 1
  // value by 1000.
  bar->setRange(0, 1000);
  // A radius of half the height rounds the ends fully: 3 for the 6-pixel bar, 4 for the 8-pixel
  // one.
  bar->setStyleSheet(style_sheets::progressBar(AppTheme::current().inks.divider, fill, height / 2));
  return bar;
}

// One count chip: selected in the dark green, else outlined.
class CountChip final : public QAbstractButton {
 public:
  CountChip(int count, QWidget* parent) : QAbstractButton(parent), count_(count) {
    // A checkable button flips its own check on each click, before clicked is emitted; the card's
    // click handler relies on restyle() to set it right again.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(56, 34);
    setText(QString::number(count));
    setObjectName(QStringLiteral("AiCountChip%1").arg(count));
  }
  int count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const QColor green = QColor::fromRgb(profile_colors::kDarkGreen);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, so it stays sharp and is
    // not cut at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink = isChecked() ? QColor::fromRgba(profile_colors::kOnDarkGreen) : theme.inks.ink;
    painter.setPen(QPen(isChecked() ? green : pp::withAlpha(green, 0.35), 1));
    painter.setBrush(isChecked() ? green : theme.components.cardFill);
    if (!isEnabled()) {
      // Set before any drawing, so the fill, the outline and the number all fade together.
      painter.setOpacity(0.5);
    }
    painter.drawRoundedRect(box, 17, 17);
    painter.setPen(ink);
    painter.setFont(pp::font(14, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter, text());
  }

 private:
  int count_;
};

// One item to continue: the picture, the titles, the bar, the line and the
// kind's mark.
class ContinueItem final : public QAbstractButton {
 public:
  // Room for a two-line title, the course, the bar and the progress line.
  static constexpr int kHeight = 100;
  // The entry is taken by value and moved into entry_, so the body must read entry_: the parameter
  // has been emptied by then.
  ContinueItem(MediaProgressEntry entry, QWidget* parent) : QAbstractButton(parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("ContinueMediaItem"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setAccessibleName(ToteTextTransformer::transform(entry_.contentTitle));
    // A missing address and one of spaces alone both end up empty, and then no picture widget is
    // made; the painted placeholder stands in its place.
    const QString url = entry_.thumbnailUrl.value_or(QString()).trimmed();
    if (!url.isEmpty()) {
      ResilientNetworkImage::Inputs inputs;
      inputs.urls = {url};
      inputs.fit = ResilientNetworkImage::Fit::Cover;
      inputs.cornerRadius = 10;
      // A picture that does not load leaves the drawn placeholder showing.
      inputs.errorPlaceholder = [] { return new QWidget; };
      picture_ = new ResilientNetworkImage(inputs, this);
      // Lets clicks on the picture fall through to the item, so the whole row stays one button.
      picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setProperty("hasPicture", picture_ != nullptr);
  }
  const MediaProgressEntry& entry() const { return entry_; }

 protected:
  // The one source of the picture's place: resizeEvent puts the child there and paintEvent draws
  // the placeholder there, so the loaded picture covers it exactly.
  QRectF pictureBox() const { return pp::mirrored(QRectF(12, 12, 88, 58), QRectF(rect()), pp::rightToLeft()); }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractButton::resizeEvent(event);
    // The picture is in no layout, so it has to be placed by hand whenever the item changes size.
    if (picture_) picture_->setGeometry(pictureBox().toRect());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const bool rtl = pp::rightToLeft();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() ? QColor::fromRgb(profile_colors::kDarkGreen) : theme.components.cardBorder, 1));
    painter.setBrush(isDown() || underMouse() ? theme.components.cardFill.darker(104) : theme.components.cardFill);
    painter.drawRoundedRect(area, 14, 14);
    // Audio gets headphones and everything else the video mark. The same glyph serves the
    // placeholder and the mark at the row's end.
    const MaterialGlyph kind = entry_.isAudio() ? MaterialGlyph::Headphones : MaterialGlyph::OndemandVideo;
    // The placeholder, under the picture while it loads or when it fails.
    const QRectF picture = pictureBox();
    painter.setPen(Qt::NoPen);
    // The pale blue would glare on the dark card: faint there.
    const bool dark = theme.components.cardFill.lightness() < 128;
    painter.setBrush(dark ? pp::withAlpha(QColor::fromRgb(kPlaceholderBlue), 0.14) : QColor::fromRgb(kPlaceholderBlue));
    painter.drawRoundedRect(picture, 10, 10);
    material_glyphs::paint(painter, kind, picture, 28, pp::onCard(QColor::fromRgb(profile_colors::kDarkGreen)));

    // Before the text come the margin, the picture and a gap, 112 pixels; after it the margin, the
    // mark and a gap, 44. A 400-pixel item leaves 244 for the text, and the lower bound of 0 keeps
    // a very narrow item from getting a negative width.
    const qreal left = 12 + 88 + 12;
    const qreal right = 12 + 24 + 8;
    const qreal w = std::max<qreal>(0, width() - left - right);
    // Text boxes are given as for a left-to-right row and mirrored here, so the code below moves
    // just y.
    const auto box = [&](qreal top, qreal height) { return pp::mirrored(QRectF(left, top, w, height), area, rtl); };
    const QFont title = pp::font(14, QFont::DemiBold);
    const QFontMetrics tm(title);
    qreal y = 10;
    // y runs down the item from 10: up to two title lines, the course, the bar and the progress
    // line, each adding its own height. kHeight has to hold the tallest case, a two-line title.
    const QStringList lines = pp::wrap(ToteTextTransformer::transform(entry_.contentTitle), title, int(w), 2);
    for (const QString& line : lines) {
      pp::drawLine(painter, box(y, tm.height()), line, title, theme.inks.ink, pp::lead(rtl));
      y += tm.height();
    }
    if (lines.size() < 2) y += 2;
    const QFont small = pp::font(12);
    const qreal sh = QFontMetrics(small).height();
    const QStringList course = pp::wrap(ToteTextTransformer::transform(entry_.courseTitle), small, int(w), 1);
    // value(0) gives an empty string when wrapping returns no line, where indexing would be out of
    // range.
    pp::drawLine(painter, box(y, sh), course.value(0), small, theme.inks.secondary, pp::lead(rtl));
    y += sh + 3;
    const QRectF bar = box(y, 4);
    painter.setBrush(theme.inks.divider);
    painter.drawRoundedRect(bar, 2, 2);
    QRectF filled = bar;
    // Percentages outside 0 to 100 are clamped so the fill stays within its track. At 45 percent a
    // 244-pixel bar is filled for 109.8 pixels.
    filled.setWidth(bar.width() * std::clamp(double(entry_.progressPercent) / 100.0, 0.0, 1.0));
    // setWidth keeps the left edge, so for right-to-left the fill is moved to the track's right
    // end and grows from there.
    if (rtl) filled.moveRight(bar.right());
    painter.setBrush(QColor::fromRgb(profile_colors::kVerifiedGreen));
    if (filled.width() > 0) painter.drawRoundedRect(filled, 2, 2);
    y += 4 + 2;
    pp::drawLine(painter, box(y, sh), ToteTextTransformer::transform(MediaActivityCard::itemProgressLine(entry_)),
                 small, theme.inks.secondary, pp::lead(rtl));
    material_glyphs::paint(painter, kind,
                           pp::mirrored(QRectF(width() - 12 - 24, (height() - 24) / 2.0, 24, 24), area, rtl), 22,
                           theme.inks.muted);
  }

 private:
  MediaProgressEntry entry_;
  ResilientNetworkImage* picture_ = nullptr;
};

}  // namespace

// --- AI article generation ------------------------------------------------------------

AiArticleGenerationCard::AiArticleGenerationCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AiArticleGenerationCard"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(12);
  column->addWidget(titleRow(MaterialGlyph::AutoAwesome, QStringLiteral("AI арқылы мақала жаздыру"), content));
  column->addWidget(text(QStringLiteral("Мақала саны"), 14, 600, theme.inks.secondary, content));
  auto* chips = new QWidget(content);
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(8);
  // The captured count is a copy, so each chip's handler keeps its own number after the loop ends.
  for (const int count : kCounts) {
    auto* chip = new CountChip(count, chips);
    chipRow->addWidget(chip);
    chips_ << chip;
    // Choosing sets the count; un-choosing does nothing.
    connect(chip, &QAbstractButton::clicked, this, [this, count] {
      if (content_.count != count) emit countChosen(count);
      // The click has already flipped the chip's check. restyle() sets the checks from
      // content_.count again, so clicking the chosen chip leaves it chosen, and another chip stays
      // checked only if the owner has answered countChosen with new content.
      restyle();
    });
  }
  chipRow->addStretch(1);
  followScript(chips);
  column->addWidget(chips);

  start_ = new QPushButton(content);
  start_->setObjectName(QStringLiteral("AiStartButton"));
  start_->setCursor(Qt::PointingHandCursor);
  start_->setMinimumHeight(44);
  // A layout inside the button centres the spinner between two stretches. It takes the place of
  // the icon and the label, which restyle() clears while starting.
  auto* startLine = new QHBoxLayout(start_);
  startLine->setContentsMargins(16, 0, 16, 0);
  startLine->addStretch(1);
  spinner_ = new Spinner(Spinner::smallLook(), start_);
  spinner_->setColor(QColor::fromRgba(profile_colors::kOnDarkGreen));
  startLine->addWidget(spinner_);
  startLine->addStretch(1);
  connect(start_, &QPushButton::clicked, this, [this] {
    if (!content_.busy) emit startRequested();
  });
  column->addWidget(start_);

  statusBox_ = new QWidget(content);
  statusBox_->setObjectName(QStringLiteral("AiStatusBox"));
  statusBox_->setAttribute(Qt::WA_StyledBackground);
  // The selector names the box by its object name, so the fill does not spread to the labels
  // inside it.
  statusBox_->setStyleSheet(style_sheets::roundedFill(
      QStringLiteral("#AiStatusBox"), pp::withAlpha(QColor::fromRgb(profile_colors::kDarkGreen), 0.08), 14));
  auto* box = new QVBoxLayout(statusBox_);
  box->setContentsMargins(14, 12, 14, 12);
  box->setSpacing(6);
  statusLine_ = text(QString(), 14, 700, theme.inks.ink, statusBox_);
  jobLine_ = text(QString(), 12, 400, theme.inks.secondary, statusBox_);
  messageLine_ = text(QString(), 13, 400, theme.inks.ink, statusBox_);
  errorLine_ = text(QString(), 13, 500, QColor::fromRgb(kErrorRed), statusBox_);
  progressLine_ = text(QString(), 13, 500, theme.inks.ink, statusBox_);
  bar_ = thinBar(statusBox_, 6, QColor::fromRgb(profile_colors::kVerifiedGreen));
  updatedLine_ = text(QString(), 12, 400, theme.inks.muted, statusBox_);
  // The lines and the bar are of different classes, so the list's type is spelled out; it cannot
  // be deduced from them.
  for (QWidget* w : std::initializer_list<QWidget*>{statusLine_, jobLine_, messageLine_, errorLine_, progressLine_,
                                                    bar_, updatedLine_})
    box->addWidget(w);
  column->addWidget(statusBox_);
  wrapInCard(this, content);
  // Comes last, since it touches every widget made above. The content equals the stored default,
  // yet it is applied because built_ is still false.
  setContent(Content());
}

// Gives null for a count that has no chip. The cast relies on the constructor putting nothing but
// CountChip objects into chips_.
QAbstractButton* AiArticleGenerationCard::chip(int count) const {
  for (QAbstractButton* chip : chips_)
    if (static_cast<CountChip*>(chip)->count() == count) return chip;
  return nullptr;
}

QString AiArticleGenerationCard::startLabel() const {
  return content_.starting ? QStringLiteral("Жіберілуде...") : QStringLiteral("AI арқылы жаздыру");
}

void AiArticleGenerationCard::setContent(const Content& content) {
  // The job id is Latin: read left to right even on a tote card, where it
  // stands at the right edge, so its last part is not torn to the front.
  jobLine_->setTextDirection(Qt::LeftToRight);
  // Placed before the early return on purpose to work on each call: the side depends on the
  // script, which can change while the content stays equal. AlignAbsolute keeps Qt from swapping
  // the side.
  jobLine_->setTextAlignment(Qt::AlignAbsolute | (pp::rightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
  // built_ lets the first call through, when content_ still equals the default and the widgets
  // have not been filled.
  if (built_ && content == content_) return;
  built_ = true;
  content_ = content;
  statusBox_->setVisible(content_.showStatus);
  statusLine_->setText(QStringLiteral("Күйі: ") + content_.statusText);
  QColor tone =
      content_.statusColor.isValid() ? content_.statusColor : QColor::fromRgb(ProfileScreenState::kAiStatusUnknown);
  // The status colours are dark inks: lifted on the dark card to be read.
  tone = pp::onCard(tone);
  // Done on every applied change, because the colour belongs to the status and not to the label's
  // fixed style.
  recolour(statusLine_, tone);
  jobLine_->setText(QStringLiteral("Job ID: ") + content_.jobId);
  // The optional lines are hidden when empty, so the box leaves no blank rows for them.
  jobLine_->setVisible(!content_.jobId.isEmpty());
  messageLine_->setText(content_.message);
  messageLine_->setVisible(!content_.message.isEmpty());
  errorLine_->setText(content_.error);
  errorLine_->setVisible(!content_.error.isEmpty());
  progressLine_->setText(content_.progressLabel);
  progressLine_->setVisible(!content_.progressLabel.isEmpty());
  bar_->setVisible(content_.showBar);
  if (content_.progress) {
    // The range is set again because an earlier unknown progress leaves it at 0 to 0. A progress
    // of 0.25 becomes 250, and 1.3 is clamped to 1000.
    bar_->setRange(0, 1000);
    bar_->setValue(int(std::clamp(*content_.progress, 0.0, 1.0) * 1000));
  } else {
    // No end known: the bar runs.
    bar_->setRange(0, 0);
  }
  updatedLine_->setText(QStringLiteral("Жаңарды: ") + content_.updatedAt);
  updatedLine_->setVisible(!content_.updatedAt.isEmpty());
  restyle();
}

void AiArticleGenerationCard::restyle() {
  // A disabled button hands the keyboard focus to the next widget of the
  // window, and the page would scroll away to show it: the card keeps it.
  if (content_.busy && isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  // Makes the checks and the enabled state match content_, whatever a click did before.
  // setChecked() does not emit clicked, so this cannot call the click handler again.
  for (QAbstractButton* chip : chips_) {
    chip->setChecked(static_cast<CountChip*>(chip)->count() == content_.count);
    chip->setEnabled(!content_.busy);
  }
  start_->setEnabled(!content_.busy);
  // Two states are told apart: busy disables the chips and the button, while starting swaps the
  // button's icon and label for the spinner.
  spinner_->setVisible(content_.starting);
  const QColor green = QColor::fromRgb(profile_colors::kDarkGreen);
  const QColor fill = content_.busy ? pp::withAlpha(green, 0.45) : green;
  start_->setIcon(content_.starting ? QIcon()
                                    : material_glyphs::icon(MaterialGlyph::PlayArrow,
                                                            QColor::fromRgba(profile_colors::kOnDarkGreen), 20));
  start_->setText(content_.starting ? QString() : ToteTextTransformer::transform(startLabel()));
  // The name is kept while the visible text is empty, so a screen reader still has the sending
  // label to read.
  start_->setAccessibleName(ToteTextTransformer::transform(startLabel()));
  // HexArgb keeps the alpha in the colour's text; the plain form would drop it, and the busy
  // button would look as solid as the ready one.
  start_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                       " font-size: 15px; font-weight: 600; }")
                            .arg(fill.name(QColor::HexArgb), QColor::fromRgba(profile_colors::kOnDarkGreen).name()));
}

// --- Media activity ---------------------------------------------------------------------

MediaActivityCard::MediaActivityCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MediaActivityCard"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(12);
  column->addWidget(titleRow(MaterialGlyph::OndemandVideo, QStringLiteral("Медия прогресі"), content));
  column->addWidget(text(QStringLiteral("Көру және тыңдау барысы локалда сақталады, сондықтан абонт кейін сол жерден "
                                        "жалғастыра алады."),
                         13, 400, theme.inks.secondary, content));
  // Fills pills_ in the order given here. setContent() reaches the pills by index, so its counts
  // must be listed in the same order.
  auto* pillRow = profile_parts::metricPillRow({{MaterialGlyph::PlayCircle, "Көруде/тыңдауда"},
                                                {MaterialGlyph::OndemandVideo, "Видео"},
                                                {MaterialGlyph::Headphones, "Аудио"},
                                                {MaterialGlyph::CheckCircle, "Аяқталған медия"}},
                                               this, content, pills_);
  column->addWidget(pillRow);
  column->addWidget(text(QStringLiteral("Жалғастырып көру/тыңдау"), 15, 700, theme.inks.ink, content));
  itemHolder_ = new QWidget(content);
  itemColumn_ = new QVBoxLayout(itemHolder_);
  itemColumn_->setContentsMargins(0, 0, 0, 0);
  itemColumn_->setSpacing(8);
  // Lives in the same column as the items, so the message stands where they would be.
  empty_ = text(QString(), 13, 400, theme.inks.secondary, itemHolder_);
  empty_->setObjectName(QStringLiteral("MediaActivityEmpty"));
  itemColumn_->addWidget(empty_);
  column->addWidget(itemHolder_);
  wrapInCard(this, content);
  setContent(Content());
}

// Static, so an item can use it while painting without knowing its card. An entry at 45 percent
// gives "45% • " followed by the formatted position.
QString MediaActivityCard::itemProgressLine(const MediaProgressEntry& entry) {
  return QString::number(entry.progressPercent) + QStringLiteral("% • ") +
         ProfileScreenState::formatMediaProgressTime(entry.positionSeconds);
}

void MediaActivityCard::setContent(const Content& content) {
  if (built_ && content == content_) return;
  // Has to be worked out before content_ is overwritten, or the lists would always compare equal.
  // When just the counts change, the existing items and their pictures are kept.
  const bool entriesChanged = !built_ || content.entries != content_.entries;
  built_ = true;
  content_ = content;
  const MediaProgressSummary& s = content_.summary;
  // Same order as the pills in the constructor: in progress, video, audio, completed.
  const int counts[] = {s.inProgressCount, s.inProgressVideoCount, s.inProgressAudioCount, s.completedCount};
  for (int i = 0; i < 4; ++i) {
    pills_[i]->setCount(counts[i]);
    // The size was fixed for the former number, so it is taken afresh from the hint: going from 9
    // to 10 may need more room.
    pills_[i]->setFixedSize(pills_[i]->sizeHint());
  }
  // With no entries the text depends on the counts: 3 completed and none in progress says that
  // nothing unfinished is left, while zero for both says that no progress has been gathered yet.
  if (content_.entries.isEmpty())
    empty_->setText(s.inProgressCount > 0 || s.completedCount > 0
                        ? QStringLiteral("Аяқталмаған медия жоқ. Жаңа video/audio қарасаңыз, осында көрінеді.")
                        : QStringLiteral("Медия прогресі әлі жиналмады"));
  empty_->setVisible(content_.entries.isEmpty());
  if (entriesChanged) rebuildItems();
}

void MediaActivityCard::rebuildItems() {
  // Deleting a widget also takes it out of its parent and its layout. The list must be cleared
  // right after, as its pointers are then dangling.
  qDeleteAll(items_);
  items_.clear();
  // mid() caps the list at the number shown and simply returns fewer when there are fewer, so a
  // short or empty list needs no check.
  for (const MediaProgressEntry& entry : content_.entries.mid(0, ProfileScreenState::kContinueMediaShown)) {
    auto* item = new ContinueItem(entry, itemHolder_);
    // The entry is captured by value because the reference points into the temporary list that
    // mid() made, which is gone after the loop.
    connect(item, &QAbstractButton::clicked, this, [this, entry] { emit entryRequested(entry); });
    itemColumn_->addWidget(item);
    items_ << item;
  }
}

// --- AI usage -----------------------------------------------------------------------------

AiUsageCard::AiUsageCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AiUsageCard"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(8);
  // The lightning of the quota: the sparkle stands for the AI here.
  column->addWidget(titleRow(MaterialGlyph::AutoAwesome, QStringLiteral("AI шақыру лимиті"), content));
  remaining_ = text(QString(), 15, 600, theme.inks.ink, content);
  limit_ = text(QString(), 12, 400, theme.inks.muted, content);
  bar_ = thinBar(content, 8, QColor::fromRgb(profile_colors::kDarkGreen));
  used_ = text(QString(), 12, 400, theme.inks.secondary, content);
  // The bar and the texts differ in class, so the list is given their common base as its type.
  for (QWidget* w : std::initializer_list<QWidget*>{remaining_, limit_, bar_, used_}) column->addWidget(w);
  wrapInCard(this, content);
  setContent(Content());
}

// Keeps the share within 0 to 1 and counts a missing one as 0; the bar is hidden in that case.
double AiUsageCard::barValue() const {
  return std::clamp(content_.share.value_or(0.0), 0.0, 1.0);
}

void AiUsageCard::setContent(const Content& content) {
  if (built_ && content == content_) return;
  built_ = true;
  content_ = content;
  // An unknown remainder is said in words, so it cannot be taken for a quota of 0 that is used up.
  remaining_->setText(QStringLiteral("Қалған шақыру саны: ") +
                      (content_.remaining ? QString::number(*content_.remaining) : QStringLiteral("Белгісіз")));
  limit_->setText(QStringLiteral("Күнделікті лимит: ") + QString::number(content_.limit.value_or(0)));
  // Hides the line when there is no limit, so the 0 put in as a fallback above is not seen.
  limit_->setVisible(content_.limit.has_value());
  // Matches the bar's range of 0 to 1000: a share of 0.25 sets 250.
  bar_->setValue(int(barValue() * 1000));
  bar_->setVisible(content_.share.has_value());
  used_->setText(QStringLiteral("Пайдаланылған: ") + QString::number(content_.used.value_or(0)));
  // Shown together with the bar: the used count depends on whether a share is known, not on its
  // own value.
  used_->setVisible(content_.share.has_value());
}

}  // namespace maralen
