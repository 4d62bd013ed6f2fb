/*
 * Builds the reader's activity card: a gauge with its sentence, the leading readers, the user's
 * own row, three counts and a list of remembered actions. The constructor lays out the fixed parts
 * and holders, then setContent fills them; later calls compare the new content with the old and
 * rebuild only the leaderboard or the memories when those changed. The rows paint themselves from
 * copies of their data, converting text to the chosen script as they paint. A tap on a remembered
 * action leaves the card as articleRequested.
 */
#include "widgets/profile/reader_activity_card.h"

#include "controllers/profile/profile_screen_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/profile/profile_card_parts.h"
#include "widgets/profile/reader_metric_pill.h"
#include "widgets/profile/reader_percentile_gauge.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace maralen {
namespace {

namespace pp = profile_paint;
using profile_parts::text;

// The card's title: a small bar chart and "Абонт әрекеті".
class TitleRow final : public QWidget {
 public:
  explicit TitleRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(30);
    if (SettingsController* settings = SettingsController::existing())
      connect(settings, &SettingsController::scriptChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = pp::rightToLeft();
    const QRectF area(rect());
    const QColor tone = profile_paint::onCard(QColor::fromRgb(profile_colors::kDarkGreen));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone);
    const double heights[] = {8, 14, 20};
    // The bars stand on a common foot at 25 and start at 17, 11 and 5, rising in the reading
    // direction: mirrored, the tallest is at the left.
    for (int i = 0; i < 3; ++i)
      painter.drawRoundedRect(pp::mirrored(QRectF(2 + i * 8, 25 - heights[i], 5, heights[i]), area, rtl), 1.5, 1.5);
    pp::drawLine(painter, pp::mirrored(QRectF(36, 0, width() - 36, height()), area, rtl),
                 ToteTextTransformer::transform(QStringLiteral("Абонт әрекеті")), pp::font(18, QFont::Bold),
                 AppTheme::current().inks.ink, pp::lead(rtl));
  }
};

struct Podium {
  QRgb ink;
  QRgb badge;
};

// Any rank outside 1 to 3, zero included, gets the plain colours.
Podium podiumOf(qint64 rank) {
  using namespace profile_colors;
  switch (rank) {
    case 1: return {kGoldInk, kGoldBadge};
    case 2: return {kSilverInk, kSilverBadge};
    case 3: return {kBronzeInk, kBronzeBadge};
    default: return {kRankInk, kRankBadge};
  }
}

// One entry of the top seven: the rank badge, the name over the details,
// and the league with the medal at the end.
class TopItem final : public QWidget {
 public:
  // The entry is moved into the item, so painting does not depend on the board it came from.
  TopItem(ReaderLeaderboardItem row, bool own, QWidget* parent) : QWidget(parent), row_(std::move(row)), own_(own) {
    setObjectName(own ? QStringLiteral("LeaderboardOwnTopItem") : QStringLiteral("LeaderboardTopItem"));
    setFixedHeight(62);
    setProperty("rank", row_.rank);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const bool rtl = pp::rightToLeft();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Judged by the card's own fill and not by a theme flag: a lightness under 128 of 255 counts
    // as dark.
    const bool dark = theme.components.cardFill.lightness() < 128;
    QColor ground = own_ ? QColor::fromRgb(profile_colors::kOwnRowGround) : theme.components.cardFill;
    // The pale blue would glare on the dark card: the border's blue, faint.
    if (own_ && dark) ground = pp::withAlpha(QColor::fromRgb(profile_colors::kOwnRowBorder), 0.16);
    painter.setPen(
        QPen(own_ ? QColor::fromRgb(profile_colors::kOwnRowBorder) : theme.components.cardBorder, own_ ? 1.5 : 1));
    painter.setBrush(ground);
    painter.drawRoundedRect(area, 14, 14);

    const Podium podium = podiumOf(row_.rank);
    // In the row's height of 62 the badge runs from 14 to 48, and across from 12 to 46.
    const QRectF badge = pp::mirrored(QRectF(12, (height() - 34) / 2.0, 34, 34), area, rtl);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(podium.badge));
    painter.drawEllipse(badge);
    painter.setPen(QColor::fromRgb(podium.ink));
    painter.setFont(pp::font(14, QFont::Bold));
    painter.drawText(badge, Qt::AlignCenter, QString::number(row_.rank));

    const QFont small = pp::font(12);
    const QString league = row_.league;
    const std::optional<QString> medal = ProfileScreenState::medalLabel(row_.medal);
    const QString medalText = medal ? ToteTextTransformer::transform(*medal) : QString();
    // The end column is as wide as the longer of league and medal, plus 4 to spare, and is
    // measured first because the name gets only what is left. Without a medal its text is empty
    // and the league alone decides.
    const qreal endWidth = std::max(QFontMetrics(pp::font(12, QFont::DemiBold)).horizontalAdvance(league),
                                    QFontMetrics(small).horizontalAdvance(medalText)) +
                           4;
    // Runs from 10 to 52 in the row. With a medal the league takes the upper half and the medal
    // the lower; without one the league has the full height and so stands in the middle.
    const QRectF end = pp::mirrored(QRectF(width() - 12 - endWidth, 10, endWidth, height() - 20), area, rtl);
    // The league is the server's text: shown as it came.
    pp::drawLine(painter, QRectF(end.left(), end.top(), end.width(), medal ? end.height() / 2 : end.height()), league,
                 pp::font(12, QFont::DemiBold), theme.inks.ink, pp::trail(rtl));
    // On the dark card the podium's light badge colour reads, its dark ink
    // does not.
    if (medal)
      pp::drawLine(painter, QRectF(end.left(), end.center().y(), end.width(), end.height() / 2), medalText, small,
                   QColor::fromRgb(dark ? podium.badge : podium.ink), pp::trail(rtl));

    const qreal left = 12 + 34 + 12;
    // In a row 340 wide with an end column of 60 the name and details get 340 - 58 - 60 - 20 =
    // 202; the 20 is the outer margin of 12 and a gap of 8.
    const qreal width = std::max<qreal>(0, this->width() - left - endWidth - 12 - 8);
    // A name of nothing but spaces counts as missing and gets the general word for a reader.
    const QString name = row_.userName.trimmed().isEmpty() ? QStringLiteral("Оқырман") : row_.userName;
    pp::drawLine(painter, pp::mirrored(QRectF(left, 10, width, 22), area, rtl), ToteTextTransformer::transform(name),
                 pp::font(14, QFont::DemiBold), theme.inks.ink, pp::lead(rtl));
    pp::drawLine(painter, pp::mirrored(QRectF(left, 32, width, 20), area, rtl),
                 ToteTextTransformer::transform(ProfileScreenState::leaderboardDetails(row_)), small,
                 theme.inks.secondary, pp::lead(rtl));
  }

 private:
  ReaderLeaderboardItem row_;
  bool own_;
};

// The user's own row: a leaderboard mark, the line, and the medal pill.
class OwnRow final : public QWidget {
 public:
  // The line and medal are kept unconverted, both as members and as properties; paintEvent
  // converts them, so the properties read the same in either script.
  OwnRow(QString line, std::optional<QString> medal, QWidget* parent)
      : QWidget(parent), line_(std::move(line)), medal_(std::move(medal)) {
    setObjectName(QStringLiteral("LeaderboardOwnRow"));
    setFixedHeight(34);
    setProperty("line", line_);
    setProperty("medal", medal_.value_or(QString()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const bool rtl = pp::rightToLeft();
    const QRectF area(rect());
    material_glyphs::paint(painter, MaterialGlyph::Star, pp::mirrored(QRectF(0, 6, 22, 22), area, rtl), 20,
                           QColor::fromRgb(profile_colors::kDarkGreen));
    const QFont pillFont = pp::font(12, QFont::DemiBold);
    const QString medal = medal_ ? ToteTextTransformer::transform(*medal_) : QString();
    // The 20 is the room at the pill's two ends, 10 each; without a medal no pill is drawn and the
    // line may use the whole row.
    const qreal pillWidth = medal_ ? QFontMetrics(pillFont).horizontalAdvance(medal) + 20 : 0;
    const QFont font = pp::font(13, QFont::DemiBold);
    const QString line = ToteTextTransformer::transform(line_);
    const qreal room = width() - 30 - (medal_ ? pillWidth + 8 : 0);
    // The line takes only the width its text needs, up to the room left, so the pill follows the
    // words instead of standing at the row's end. In a row 340 wide with a pill of 80 the room is
    // 222; a text of 150 takes 152 and the pill starts at 30 + 152 + 8 = 190.
    const qreal lineWidth = std::min<qreal>(room, QFontMetrics(font).horizontalAdvance(line) + 2);
    pp::drawLine(painter, pp::mirrored(QRectF(30, 0, lineWidth, height()), area, rtl), line, font, theme.inks.ink,
                 pp::lead(rtl));
    if (medal_) {
      const QColor tone = QColor::fromRgb(profile_colors::kGoldInk);
      pp::drawPill(painter, pp::mirrored(QRectF(30 + lineWidth + 8, 5, pillWidth, 24), area, rtl), medal, pillFont,
                   tone, QColor::fromRgb(profile_colors::kGoldBadge));
    }
  }

 private:
  QString line_;
  std::optional<QString> medal_;
};

// One remembered action: a history mark tinted by the action, the title,
// the action and when, and the reading progress where it is known. Only an
// entry with an article id can be tapped, and only it shows a chevron.
class MemoryItem final : public QAbstractButton {
 public:
  MemoryItem(ArticleActionMemory memory, QWidget* parent) : QAbstractButton(parent), memory_(std::move(memory)) {
    setObjectName(QStringLiteral("ReaderActionMemoryItem"));
    // An id of nothing but spaces counts as none; rebuildMemories trims it in the same way before
    // it is sent.
    tappable_ = !memory_.articleId.trimmed().isEmpty();
    // Disabled, the item emits no clicked and takes no focus, yet paintEvent draws its texts in
    // the usual inks.
    setEnabled(tappable_);
    setFocusPolicy(tappable_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setProperty("tappable", tappable_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the width, as a title takes one line or two; with a fixed vertical
    // policy the column does not stretch the item past what it asks for.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(ToteTextTransformer::transform(memory_.articleTitle));
  }
  const ArticleActionMemory& memory() const { return memory_; }

  bool hasHeightForWidth() const override { return true; }
  // Adds up the same steps paintEvent walks through, so a change of spacing in one must be made in
  // the other or the last line is cut off. With line heights of 19 and 16, a title of one line
  // gives 12 + 19 + 2 + 16 + 12 = 61; a percentage adds 42, and a hint 18 more.
  int heightForWidth(int width) const override {
    int h = 12 + titleLines(width) * QFontMetrics(pp::font(14, QFont::DemiBold)).height() + 2 +
            QFontMetrics(pp::font(12)).height();
    if (memory_.readPercent()) {
      h += 8 + 16 + 2 + QFontMetrics(pp::font(12)).height();
      if (ProfileScreenState::readProgressHint(memory_)) h += 2 + QFontMetrics(pp::font(12)).height();
    }
    return h + 12;
  }
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const bool rtl = pp::rightToLeft();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.components.cardBorder, 1));
    painter.setBrush(isDown() || underMouse() ? theme.components.cardFill.darker(104) : theme.components.cardFill);
    painter.drawRoundedRect(area, 14, 14);
    // Trimmed and lowered first, so " Like" is tinted as a like; an unknown or empty action gets
    // the third tint.
    const QString action = memory_.action.trimmed().toLower();
    const QRgb tint = action == u"like"   ? profile_colors::kActionLike
                      : action == u"save" ? profile_colors::kActionSave
                                          : profile_colors::kActionOther;
    material_glyphs::paint(painter, MaterialGlyph::Schedule, pp::mirrored(QRectF(12, 12, 24, 24), area, rtl), 22,
                           QColor::fromRgb(tint));
    const qreal left = 12 + 24 + 12;
    const qreal chevron = tappable_ ? 28 : 0;
    // In an item 320 wide this leaves 320 - 48 - 12 - 28 = 232, or 260 where there is no chevron.
    // titleLines must count the same room, or the height would not fit the lines drawn here.
    const qreal w = std::max<qreal>(0, width() - left - 12 - chevron);
    // Takes its width as an argument, unlike the boxes of fixed width in other rows, because the
    // bar is shorter than the texts and the hint's mark is only 16 wide.
    const auto box = [&](qreal top, qreal height, qreal width) {
      return pp::mirrored(QRectF(left, top, width, height), area, rtl);
    };
    const QFont title = pp::font(14, QFont::DemiBold);
    const QFontMetrics tm(title);
    qreal y = 12;
    for (const QString& line : pp::wrap(ToteTextTransformer::transform(memory_.articleTitle), title, int(w), 2)) {
      pp::drawLine(painter, box(y, tm.height(), w), line, title, theme.inks.ink, pp::lead(rtl));
      y += tm.height();
    }
    const QFont small = pp::font(12);
    const qreal sh = QFontMetrics(small).height();
    const QString meta = memory_.actionLabel() + QStringLiteral(" • ") +
                         ProfileScreenState::formatDateTime(ProfileScreenState::localTime(memory_.happenedAtUtc));
    pp::drawLine(painter, box(y + 2, sh, w), ToteTextTransformer::transform(meta), small, theme.inks.secondary,
                 pp::lead(rtl));
    y += 2 + sh;
    // Without a known percentage the bar, the summary and the hint are all left out, as
    // heightForWidth expects.
    if (const std::optional<qint64> percent = memory_.readPercent()) {
      y += 8;
      const QString figure = QString::number(*percent) + u'%';
      const qreal figureWidth = QFontMetrics(pp::font(12, QFont::DemiBold)).horizontalAdvance(figure) + 6;
      // A bar 6 high, 5 below the top of a line of 16, stands level with the figure. With 232 of
      // room and a figure of 36 it is 232 - 36 - 8 = 188 long.
      const QRectF bar = box(y + 5, 6, std::max<qreal>(0, w - figureWidth - 8));
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme.inks.divider);
      painter.drawRoundedRect(bar, 3, 3);
      QRectF filled = bar;
      // A percentage outside 0 to 100 cannot draw past the bar: 120 fills it whole, while the
      // figure beside it still reads 120%.
      filled.setWidth(bar.width() * std::clamp(double(*percent) / 100.0, 0.0, 1.0));
      // The fill starts from the side where reading starts, so from right to left it is moved
      // against the bar's right edge.
      if (rtl) filled.moveRight(bar.right());
      painter.setBrush(QColor::fromRgb(profile_colors::kVerifiedGreen));
      if (filled.width() > 0) painter.drawRoundedRect(filled, 3, 3);
      // Given the whole width and drawn at its trailing end, which puts it in the space the bar
      // left free.
      pp::drawLine(painter, box(y, 16, w), figure, pp::font(12, QFont::DemiBold),
                   QColor::fromRgb(profile_colors::kSavedGreen), pp::trail(rtl));
      y += 16 + 2;
      pp::drawLine(painter, box(y, sh, w),
                   ToteTextTransformer::transform(ProfileScreenState::readProgressSummary(memory_)), small,
                   theme.inks.secondary, pp::lead(rtl));
      y += sh;
      if (const std::optional<QString> hint = ProfileScreenState::readProgressHint(memory_)) {
        material_glyphs::paint(painter, MaterialGlyph::Schedule, box(y + 2, sh, 16).adjusted(0, 0, 0, 0), 13,
                               theme.inks.muted);
        // Starts 20 in, after the mark's 16 and a gap of 4, and gives up the same 20 of width so
        // that it ends level with the summary.
        const QRectF hintBox = pp::mirrored(QRectF(left + 20, y + 2, std::max<qreal>(0, w - 20), sh), area, rtl);
        pp::drawLine(painter, hintBox, ToteTextTransformer::transform(*hint), small, theme.inks.muted, pp::lead(rtl));
      }
    }
    // Uses the 28 kept free above. It is centred on the item's height, not on the title, and the
    // direction passed along suits it to the reading order.
    if (tappable_)
      material_glyphs::paint(painter, MaterialGlyph::ChevronForward,
                             pp::mirrored(QRectF(width() - 12 - 24, (height() - 24) / 2.0, 24, 24), area, rtl), 22,
                             theme.inks.muted, rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }

 private:
  int titleLines(int width) const {
    // The same sum as in paintEvent, but at least 40, so a width of 0 asked for during layout
    // still gives a sensible measure.
    const int w = std::max(40, width - (12 + 24 + 12) - 12 - (tappable_ ? 28 : 0));
    // Two lines at most: one measure tells which.
    const QString title = ToteTextTransformer::transform(memory_.articleTitle).simplified();
    // Runs of spaces and line breaks were folded to single spaces before measuring. With 232 of
    // room a title of 230 takes one line and one of 600 counts as two, the limit paintEvent gives
    // to wrap.
    return QFontMetrics(pp::font(14, QFont::DemiBold)).horizontalAdvance(title) <= w ? 1 : 2;
  }

  ArticleActionMemory memory_;
  bool tappable_ = false;
};

}  // namespace

ReaderActivityCard::ReaderActivityCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReaderActivityCard"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(12);
  column->addWidget(new TitleRow(content));
  auto* question =
      text(QStringLiteral("Қанша пайыз Maralen оқырманының алдындасыз?"), 16, 700, theme.inks.ink, content);
  question->setObjectName(QStringLiteral("ReaderActivityQuestion"));
  column->addWidget(question);
  gauge_ = new ReaderPercentileGauge(content);
  column->addWidget(gauge_, 0, Qt::AlignHCenter);
  sentence_ = text(QString(), 14, 500, theme.inks.secondary, content);
  sentence_->setObjectName(QStringLiteral("ReaderActivitySentence"));
  sentence_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(sentence_);

  topSection_ = new QWidget(content);
  topSection_->setObjectName(QStringLiteral("LeaderboardTopSection"));
  topColumn_ = new QVBoxLayout(topSection_);
  topColumn_->setContentsMargins(0, 4, 0, 0);
  topColumn_->setSpacing(8);
  // Stands inside the section, so the heading is hidden together with the entries when there are
  // none.
  topColumn_->addWidget(text(QStringLiteral("Үздік 7 оқырман"), 15, 700, theme.inks.ink, topSection_));
  refreshLabel_ = text(QString(), 12, 400, theme.inks.secondary, topSection_);
  refreshLabel_->setObjectName(QStringLiteral("LeaderboardRefreshLabel"));
  topColumn_->addWidget(refreshLabel_);
  column->addWidget(topSection_);
  // Kept apart from the top section, as the user's own row can be shown without it.
  ownRowHolder_ = new QWidget(content);
  auto* ownColumn = new QVBoxLayout(ownRowHolder_);
  ownColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(ownRowHolder_);

  // The order is a contract with setContent, which gives pills_ its counts by place: liked, saved,
  // read.
  auto* pillRow = profile_parts::metricPillRow({{MaterialGlyph::FavoriteBorder, "Ұнатқандарым"},
                                                {MaterialGlyph::BookmarkBorder, "Сақтағандарым"},
                                                {MaterialGlyph::MenuBook, "Оқығандарым"}},
                                               this, content, pills_);
  column->addWidget(pillRow);
  column->addWidget(text(QStringLiteral("Абонт әрекетіндегі естеліктер"), 15, 700, theme.inks.ink, content));
  memoryHolder_ = new QWidget(content);
  memoryColumn_ = new QVBoxLayout(memoryHolder_);
  memoryColumn_->setContentsMargins(0, 0, 0, 0);
  memoryColumn_->setSpacing(8);
  // Stays in the column for good and is only shown or hidden; the entries are added after it.
  emptyMemories_ = text(QStringLiteral("Әзірге әрекет естелігі жоқ"), 13, 400, theme.inks.secondary, memoryHolder_);
  emptyMemories_->setObjectName(QStringLiteral("ReaderActivityNoMemories"));
  memoryColumn_->addWidget(emptyMemories_);
  column->addWidget(memoryHolder_);

  profile_parts::wrapInCard(this, content);
  // Comes last because it writes to the gauge, the sentence, the pills and both holders, which
  // must exist by then.
  setContent(Content());
}

void ReaderActivityCard::setContent(const Content& content) {
  // built_ lets the constructor's call through: empty content equals the initial content_, and
  // without the flag the sections would never get their first state.
  if (built_ && content == content_) return;
  // Both comparisons have to be made before content_ is overwritten below; after that nothing
  // would seem to have changed.
  const bool boardChanged = !built_ || content.board != content_.board;
  const bool memoriesChanged = !built_ || content.memories != content_.memories;
  built_ = true;
  content_ = content;
  gauge_->setValue(content_.percent);
  // Set on every change, as it depends on the percentage as well as on the board.
  sentence_->setText(ProfileScreenState::percentileSentence(content_.percent, content_.board));
  if (boardChanged) rebuildLeaderboard();
  const qint64 counts[] = {content_.liked, content_.saved, content_.read};
  for (int i = 0; i < 3; ++i) pills_[i]->setCount(counts[i]);
  if (memoriesChanged) rebuildMemories();
}

void ReaderActivityCard::rebuildLeaderboard() {
  // Deleting a widget also takes it out of its layout, so the column keeps its heading and refresh
  // label and the new items follow them.
  qDeleteAll(topItems_);
  topItems_.clear();
  delete ownRow_;
  // Cleared at once: the next rebuild deletes this pointer again, and the last line here reads it
  // to decide whether the holder shows.
  ownRow_ = nullptr;
  const std::optional<ReaderLeaderboard>& board = content_.board;
  const bool hasTop = board && !board->top.isEmpty();
  topSection_->setVisible(hasTop);
  if (hasTop) {
    refreshLabel_->setText(ProfileScreenState::leaderboardRefreshLabel(*board));
    // mid() gives what there is when the board has fewer rows than kTopRows, so a short board
    // needs no case of its own.
    for (const ReaderLeaderboardItem& row : board->top.mid(0, kTopRows)) {
      auto* item = new TopItem(row, ProfileScreenState::isOwnRow(*board, row), topSection_);
      topColumn_->addWidget(item);
      topItems_ << item;
    }
  }
  // Asked apart from the top rows: a user who is among them is marked there and has this row as
  // well, and a board with no top rows can still show it.
  if (board && board->me) {
    ownRow_ = new OwnRow(ProfileScreenState::leaderboardOwnRowLabel(*board),
                         ProfileScreenState::medalLabel(board->me->medal), ownRowHolder_);
    ownRowHolder_->layout()->addWidget(ownRow_);
  }
  ownRowHolder_->setVisible(ownRow_ != nullptr);
}

void ReaderActivityCard::rebuildMemories() {
  qDeleteAll(memoryItems_);
  memoryItems_.clear();
  // Shown exactly when no entry follows, so the section is never left blank under its heading.
  emptyMemories_->setVisible(content_.memories.isEmpty());
  for (const ArticleActionMemory& memory : content_.memories.mid(0, kMemories)) {
    auto* item = new MemoryItem(memory, memoryHolder_);
    // Holds its own copy of the memory, so the tap sends the entry that was shown and does not
    // look it up in content_.
    connect(item, &QAbstractButton::clicked, this, [this, memory] {
      const QString id = memory.articleId.trimmed();
      if (!id.isEmpty()) emit articleRequested(id, memory.articleTitle);
    });
    memoryColumn_->addWidget(item);
    memoryItems_ << item;
  }
}

}  // namespace maralen
