/*
 * Draws the lesson's player card in one of four modes: loading, message, minimized or full. The
 * card keeps no playback data of its own; it reads LessonPlayerState and sends clicks and slider
 * moves back to it. A change in the state queues one rebuild for the next turn of the event loop,
 * which compares a key of the structural facts with the key of the built view. If the key differs,
 * the body is thrown away and built again; if not, just the time, play glyph, slider and audio
 * ring are updated. Widgets missing from the current mode stay null, and the update skips them.
 */
#include "widgets/courses/lesson_player_card.h"

#include "controllers/courses/lesson_player_state.h"
#include "controllers/courses/lesson_video_controls.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/style_sheets.h"
#include "utils/clock.h"
#include "widgets/media/video_view_with_controls.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {
namespace {

constexpr int kAudioBoxHeight = 100;
constexpr qreal kCorner = 14;

// Works on a copy, so the theme's own text style is left as it was.
TextStyle styled(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// The video area keeps the state's ratio at any width.
class RatioBox final : public QWidget {
 public:
  // The size policy's flag and hasHeightForWidth() both tell a layout to ask heightForWidth() for
  // the height instead of using a fixed one.
  RatioBox(double ratio, QWidget* parent) : QWidget(parent), ratio_(ratio) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // The ratio is width over height and must be above zero, since it divides. For 16:9 a width of
  // 480 gives 270. The floor of 1 keeps a very narrow box from getting no height.
  int heightForWidth(int width) const override { return qMax(1, int(std::lround(width / ratio_))); }
  QSize sizeHint() const override { return QSize(480, heightForWidth(480)); }
  // The child is in no layout, so it gets its geometry in resizeEvent(). Call this before the box
  // is laid out, as buildMediaArea() does, and the first resize fits the child. show() is needed
  // because Qt hides a widget when its parent changes.
  void setChild(QWidget* child) {
    child_ = child;
    child_->setParent(this);
    child_->show();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (child_) child_->setGeometry(rect());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCorner, kCorner);
    painter.fillPath(path, QColor::fromRgba(fixed_colors::kVideoGround));
  }

 private:
  double ratio_;
  QPointer<QWidget> child_;
};

// The audio box: a music note, and a turning ring around it while playing.
class AudioBox final : public QWidget {
 public:
  explicit AudioBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LessonPlayerAudioBox"));
    setFixedHeight(kAudioBoxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Twelve degrees every 33 ms makes 30 steps a turn, or about one turn a second.
    turn_.setInterval(33);
    QObject::connect(&turn_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 12) % 360;
      update();
    });
  }
  void setPlaying(bool playing) {
    // refreshValues() calls this on each update, playing or not. Without the early return each
    // call would restart the timer and put off its next tick, and frequent updates could hold the
    // ring still.
    if (playing_ == playing) return;
    playing_ = playing;
    if (playing)
      turn_.start();
    else
      turn_.stop();
    // Needed on stopping as well: the ring is painted just while playing_ is set, and the stopped
    // timer asks for no further repaint that would remove it.
    update();
  }
  bool isPlaying() const { return playing_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    painter.fillPath(box, theme.accents.accentSoft);
    const QPointF c = QRectF(rect()).center();
    const QColor ink = theme.accents.accent;
    // The note: two heads joined by a beam.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The second head sits 4 higher than the first, and the stems and the beam repeat that step,
    // so the note slants evenly.
    painter.drawEllipse(QRectF(c.x() - 15, c.y() + 6, 12, 9));
    painter.drawEllipse(QRectF(c.x() + 3, c.y() + 2, 12, 9));
    painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::FlatCap));
    // The 3-wide stem centred at -4.5 covers -6 to -3 and so ends flush with the head, which spans
    // -15 to -3. The other stem does the same at the head's edge at 15.
    painter.drawLine(QPointF(c.x() - 4.5, c.y() + 10), QPointF(c.x() - 4.5, c.y() - 14));
    painter.drawLine(QPointF(c.x() + 13.5, c.y() + 6), QPointF(c.x() + 13.5, c.y() - 18));
    painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(c.x() - 4.5, c.y() - 13), QPointF(c.x() + 13.5, c.y() - 17));
    if (playing_) {
      painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      const QRectF ring(c.x() - 34, c.y() - 34, 68, 68);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start makes
      // the ring turn clockwise as angle_ grows, and the span of 270 leaves a quarter open so that
      // the turning can be seen.
      painter.drawArc(ring, -angle_ * 16, 270 * 16);
    }
  }

 private:
  QTimer turn_;
  int angle_ = 0;
  bool playing_ = false;
};

// The exact comparison works because 1.0, 1.5 and 2.0 have exact binary forms and the caller
// passes those literals. Any other speed would be labelled 2x, so a new chip needs its own case
// here.
QString speedLabel(double speed) {
  if (speed == 1.0) return QStringLiteral("1x");
  if (speed == 1.5) return QStringLiteral("1.5x");
  return QStringLiteral("2x");
}

}  // namespace

// --- Buttons -------------------------------------------------------------------

LessonPlayerButton::LessonPlayerButton(Glyph glyph, bool filled, int size, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), filled_(filled), size_(size) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(size, size);
  setFocusPolicy(Qt::StrongFocus);
}

void LessonPlayerButton::setGlyph(Glyph glyph) {
  // Position updates pass through here too, and an unchanged glyph costs no repaint.
  if (glyph_ == glyph) return;
  glyph_ = glyph;
  update();
}

QSize LessonPlayerButton::sizeHint() const {
  return QSize(size_, size_);
}

void LessonPlayerButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so that the circle's smoothed edge is not cut at the widget's border.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QColor ink = filled_ ? theme.inks.onAccent : theme.inks.ink;
  if (filled_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? theme.accents.accentEnd : theme.accents.accent);
    painter.drawEllipse(box);
  } else if (underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surfaces.iconHalo);
    painter.drawEllipse(box);
  }
  const QPointF c = box.center();
  // The glyphs are drawn in units of r, so they grow with the button: a 48-pixel button has a box
  // of 46 and r of about 10, a 36-pixel one a box of 34 and r of about 7.5.
  const qreal r = box.width() * 0.22;
  painter.setBrush(ink);
  painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (glyph_) {
    case Glyph::Play: {
      QPolygonF triangle{QPointF(c.x() - r * 0.7, c.y() - r), QPointF(c.x() - r * 0.7, c.y() + r),
                         QPointF(c.x() + r, c.y())};
      painter.drawPolygon(triangle);
      break;
    }
    case Glyph::Pause:
      // The 2-pixel outline is dropped here, because it would thicken the bars and narrow the gap
      // of half an r between them.
      painter.setPen(Qt::NoPen);
      painter.drawRect(QRectF(c.x() - r * 0.8, c.y() - r, r * 0.55, r * 2));
      painter.drawRect(QRectF(c.x() + r * 0.25, c.y() - r, r * 0.55, r * 2));
      break;
    case Glyph::Back:
    case Glyph::Forward: {
      // A round arrow with the jump inside.
      const bool back = glyph_ == Glyph::Back;
      const QRectF arc(c.x() - r * 1.3, c.y() - r * 1.3, r * 2.6, r * 2.6);
      painter.setBrush(Qt::NoBrush);
      // Angles are in sixteenths of a degree. Both arcs span 280 degrees and leave 80 open,
      // starting 10 degrees to either side of the top, and the forward one mirrors the back one
      // through its negative span.
      painter.drawArc(arc, back ? 100 * 16 : 80 * 16, back ? 280 * 16 : -280 * 16);
      const QPointF tip(c.x() + (back ? -0.2 : 0.2) * r, arc.top());
      const qreal d = back ? 1 : -1;
      painter.setBrush(ink);
      painter.drawPolygon(QPolygonF{tip + QPointF(-d * 4, 0), tip + QPointF(d * 2, -4), tip + QPointF(d * 2, 4)});
      QFont font = painter.font();
      font.setPixelSize(int(r * 0.95));
      font.setBold(true);
      painter.setFont(font);
      // The number is fixed text, while the jump itself is made by the state's jumpBack() and
      // jumpForward(). If that step changes, this has to change with it.
      painter.drawText(arc, Qt::AlignCenter, QStringLiteral("15"));
      break;
    }
    case Glyph::Close:
      painter.drawLine(c + QPointF(-r * 0.7, -r * 0.7), c + QPointF(r * 0.7, r * 0.7));
      painter.drawLine(c + QPointF(-r * 0.7, r * 0.7), c + QPointF(r * 0.7, -r * 0.7));
      break;
    case Glyph::Expand:
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(QPolygonF{c + QPointF(-r, r * 0.4), c + QPointF(0, -r * 0.5), c + QPointF(r, r * 0.4)});
      break;
  }
}

// --- The card ------------------------------------------------------------------

LessonPlayerCard::LessonPlayerCard(LessonPlayerState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("LessonPlayerCard"));
  // The player reads left to right in both scripts.
  setLayoutDirection(Qt::LeftToRight);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // Changes go through the queued rebuild, but the first build runs at once, so the card has its
  // content before it is first laid out. Without a state the card stays empty.
  if (state_) connect(state_, &LessonPlayerState::changed, this, &LessonPlayerCard::scheduleRebuild);
  rebuildNow();
}

LessonPlayerCard::~LessonPlayerCard() = default;

// Several changes in one turn of the event loop end in a single rebuild. Waiting for the next turn
// also means that a click which changes the state finishes before its button is replaced. The
// timer has the card as its context, so nothing runs once the card is destroyed.
void LessonPlayerCard::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so that a change signalled during it can queue another one.
    rebuildPending_ = false;
    rebuildNow();
  });
}

// The pointers lead into the tree under body_, so they are reset together with it. refreshValues()
// tests them for null and must not find the widgets of a body that is on its way out.
void LessonPlayerCard::clear() {
  slider_ = nullptr;
  time_ = nullptr;
  message_ = nullptr;
  play_ = nullptr;
  video_ = nullptr;
  audioBox_ = nullptr;
  chips_.clear();
  if (body_) {
    // The old body lives until the event loop deletes it. Hiding it first takes it out of the
    // layout, so it does not show beside the new one. It cannot be deleted here directly, because
    // the minimize button calls rebuildNow() from its own click handler and is a child of this
    // body.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
}

void LessonPlayerCard::rebuildNow() {
  if (!state_) return;
  const LessonPlayerState& s = *state_;
  Mode mode = Mode::Full;
  QString message;
  // The order sets the priority: loading hides a denial, a denial hides an error, and each of
  // these hides the minimized form. A player that was minimized when it failed therefore shows the
  // message, not the small bar.
  if (s.isLoading()) {
    mode = Mode::Loading;
  } else if (s.accessDenied()) {
    mode = Mode::Message;
    message = s.accessDenialMessage();
  } else if (s.hasError()) {
    mode = Mode::Message;
    message = s.errorMessage();
  } else if (s.isPlayerMinimized()) {
    mode = Mode::Minimized;
  }
  const bool showVideo = s.shouldUseVideoPlayer() && !s.hasError();
  // The built view stays while only the values move.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(int(mode))
                          .arg(message)
                          .arg(showVideo)
                          .arg(quintptr(s.videoControls().get()))
                          .arg(quintptr(s.audioPlayer()))
                          .arg(s.playbackSpeed());
  // The key holds the mode, the message, the choice of video, the identity of the two players and
  // the speed. Position, duration and the playing flag are left out on purpose: with them in, each
  // tick of playback would tear down the video view and a slider being dragged. A change of speed
  // does alter the key, and that is how the chosen chip gets redrawn.
  if (key == builtKey_ && body_) {
    refreshValues();
    return;
  }
  builtKey_ = key;
  // Has to run before the builders, which overwrite body_ and the member pointers without
  // releasing the old ones.
  clear();
  mode_ = mode;
  switch (mode) {
    case Mode::Loading: buildLoading(); break;
    case Mode::Message: buildMessage(message); break;
    case Mode::Minimized: buildMinimized(); break;
    case Mode::Full: buildFull(showVideo); break;
  }
  // The builders leave the time empty and the play button on Play, so the real values are filled
  // in here before the new body is seen.
  refreshValues();
}

// Sets none of the pointers that refreshValues() looks at, so updates pass over this body without
// effect.
void LessonPlayerCard::buildLoading() {
  const AppTheme& theme = AppTheme::current();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("LessonPlayerLoading"));
  auto* row = new QVBoxLayout(body_);
  row->setContentsMargins(16, 24, 16, 24);
  auto* spinner = new Spinner(Spinner::smallLook(), body_);
  spinner->setColor(theme.accents.accent);
  spinner->setRunning(true);
  row->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* text = new ToteText(QStringLiteral("Жүктелуде..."), body_);
  text->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.secondary));
  text->setTextAlignment(Qt::AlignHCenter);
  row->addWidget(text);
  column_->addWidget(body_);
}

void LessonPlayerCard::buildMessage(const QString& text) {
  const AppTheme& theme = AppTheme::current();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("LessonPlayerMessageCard"));
  body_->setAttribute(Qt::WA_StyledBackground);
  // The box is selected by object name, so the name given above and the one in this selector must
  // stay the same. The same holds for the minimized and the full body.
  body_->setStyleSheet(style_sheets::roundedBox(QStringLiteral("#LessonPlayerMessageCard"), theme.components.cardFill,
                                                theme.components.cardBorder, 14));
  auto* row = new QVBoxLayout(body_);
  row->setContentsMargins(18, 18, 18, 18);
  // The server's and the player's words: plain text, as they stand.
  message_ = new ToteText(text, body_);
  message_->setObjectName(QStringLiteral("LessonPlayerMessage"));
  message_->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.ink));
  message_->setTextAlignment(Qt::AlignHCenter);
  row->addWidget(message_);
  column_->addWidget(body_);
}

// Has no slider and no media area; play_ and time_ are set, so refreshValues() keeps both current
// here as it does in the full view. The builders use state_ without a test, relying on the check
// at the top of rebuildNow().
void LessonPlayerCard::buildMinimized() {
  const AppTheme& theme = AppTheme::current();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("LessonPlayerMinimized"));
  body_->setAttribute(Qt::WA_StyledBackground);
  body_->setStyleSheet(style_sheets::roundedBox(QStringLiteral("#LessonPlayerMinimized"), theme.components.cardFill,
                                                theme.components.cardBorder, 14));
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(8);
  play_ = new LessonPlayerButton(LessonPlayerButton::Glyph::Play, true, 40, body_);
  play_->setObjectName(QStringLiteral("LessonPlayerPlayPause"));
  connect(play_, &QAbstractButton::clicked, this, [this] {
    if (state_) state_->togglePlayPause();
  });
  row->addWidget(play_);
  auto* title = new ToteText(state_->input().content.title, body_);
  title->setObjectName(QStringLiteral("LessonPlayerTitle"));
  title->setTextStyle(styled(theme.textTheme.titleSmall, theme.inks.ink));
  // One line with an ellipsis, so a long title cannot push the time and the expand button out of
  // the row.
  title->setMaxLines(1);
  title->setOverflow(TextOverflow::Ellipsis);
  row->addWidget(title, 1);
  time_ = new ToteText(QString(), body_);
  time_->setObjectName(QStringLiteral("LessonPlayerTime"));
  time_->setTextStyle(styled(theme.textTheme.bodySmall, theme.inks.secondary));
  row->addWidget(time_);
  auto* expand = new LessonPlayerButton(LessonPlayerButton::Glyph::Expand, false, 36, body_);
  expand->setObjectName(QStringLiteral("LessonPlayerExpand"));
  connect(expand, &QAbstractButton::clicked, this, [this] {
    if (state_) state_->setPlayerMinimized(false);
  });
  row->addWidget(expand);
  column_->addWidget(body_);
}

void LessonPlayerCard::buildFull(bool showVideo) {
  const AppTheme& theme = AppTheme::current();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("LessonPlayerFull"));
  body_->setAttribute(Qt::WA_StyledBackground);
  body_->setStyleSheet(style_sheets::roundedBox(QStringLiteral("#LessonPlayerFull"), theme.components.cardFill,
                                                theme.components.cardBorder, 16));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(14, 10, 10, 12);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  auto* title = new ToteText(state_->input().content.title, body_);
  title->setObjectName(QStringLiteral("LessonPlayerTitle"));
  title->setTextStyle(styled(theme.textTheme.titleMedium, theme.inks.ink));
  title->setMaxLines(1);
  title->setOverflow(TextOverflow::Ellipsis);
  titleRow->addWidget(title, 1);
  auto* close = new LessonPlayerButton(LessonPlayerButton::Glyph::Close, false, 36, body_);
  close->setObjectName(QStringLiteral("LessonPlayerMinimize"));
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (!state_) return;
    state_->setPlayerMinimized(true);
    // Switches the view at once instead of waiting for the queued rebuild. If one is queued as
    // well, it finds the same key and just refreshes the values. This replaces the body that holds
    // the clicked button, which works because clear() defers the deletion.
    rebuildNow();
  });
  titleRow->addWidget(close);
  column->addLayout(titleRow);

  // Without video and without an audio player there is no media area, and the slider follows the
  // title directly.
  if (QWidget* media = buildMediaArea(showVideo)) column->addWidget(media);

  slider_ = new QSlider(Qt::Horizontal, body_);
  slider_->setObjectName(QStringLiteral("LessonPlayerSlider"));
  // The handle comes out round: the 4-pixel groove plus 5 on either side from the negative margin
  // gives 14, equal to its width, with a radius of 7. The colours are written as HexArgb because
  // the plain name would drop their alpha.
  slider_->setStyleSheet(
      QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                     "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                     "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; "
                     "border-radius: 7px; }")
          .arg(theme.inks.divider.name(QColor::HexArgb), theme.accents.accent.name(QColor::HexArgb)));
  // Every move of the user's seeks; the position's own updates come with
  // the signals blocked.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    // The slider counts seconds and the state seeks in milliseconds, so 90 becomes 90000. The cast
    // comes before the multiplication, which keeps the product out of int's range limit.
    if (state_) state_->seekTo(qint64(value) * 1000);
  });
  column->addWidget(slider_);
  column->addWidget(buildControls());
  column_->addWidget(body_);
}

// Returns a widget under body_ for the caller to place, or null when there is nothing to show. The
// video view needs an initialized controller, and until there is one a spinner holds the same box,
// so the card's height does not jump.
QWidget* LessonPlayerCard::buildMediaArea(bool showVideo) {
  if (showVideo) {
    auto* box = new RatioBox(state_->currentAspectRatio(), body_);
    box->setObjectName(QStringLiteral("LessonPlayerVideoArea"));
    const std::shared_ptr<LessonVideoControls> controls = state_->videoControls();
    if (controls && state_->videoController() && state_->videoController()->isInitialized()) {
      // The callback builds the panel that the view shows for an error. Its text colours are fixed
      // instead of coming from the theme, since the ground behind the video is fixed too and light
      // or dark mode does not change it.
      video_ = new VideoViewWithControls(controls, box, [](const QString& message, QWidget* parent) -> QWidget* {
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("LessonVideoError"));
        auto* column = new QVBoxLayout(panel);
        column->addStretch();
        auto* title = new ToteText(LessonVideoControls::kErrorTitle, panel);
        TextStyle titleStyle;
        titleStyle.color = qRgb(0xFF, 0xFF, 0xFF);
        titleStyle.fontSize = 16;
        titleStyle.fontWeight = 600;
        title->setTextStyle(titleStyle);
        title->setTextAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        // The message goes through describeUrlsInText() before it is shown, so the raw text does
        // not appear here.
        auto* detail = new ToteText(LessonPlayerState::describeUrlsInText(message), panel);
        TextStyle detailStyle;
        detailStyle.color = qRgb(0xDD, 0xDD, 0xDD);
        detailStyle.fontSize = 13;
        detail->setTextStyle(detailStyle);
        detail->setTextAlignment(Qt::AlignHCenter);
        column->addWidget(detail);
        column->addStretch();
        return panel;
      });
      box->setChild(video_);
    } else {
      auto* spinner = new Spinner(Spinner::pageLook(), box);
      spinner->setColor(QColor::fromRgba(fixed_colors::kOnPicture));
      spinner->setRunning(true);
      // The box stretches its child over its whole area, so the spinner is wrapped in a holder
      // whose layout keeps it centred at its own size. Adding it to that layout moves it from the
      // box to the holder.
      auto* holder = new QWidget(box);
      auto* center = new QVBoxLayout(holder);
      center->addWidget(spinner, 0, Qt::AlignCenter);
      box->setChild(holder);
    }
    return box;
  }
  if (!state_->audioPlayer()) return nullptr;
  audioBox_ = new AudioBox(body_);
  return audioBox_;
}

// The strip sits in a scroll area so that a narrow card scrolls the controls sideways instead of
// squeezing them or forcing the card wider.
QWidget* LessonPlayerCard::buildControls() {
  const AppTheme& theme = AppTheme::current();
  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName(QStringLiteral("LessonPlayerControls"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(style_sheets::clearScrollAreaAndPage());
  auto* strip = new QWidget(scroll);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  time_ = new ToteText(QString(), strip);
  time_->setObjectName(QStringLiteral("LessonPlayerTime"));
  time_->setTextStyle(styled(theme.textTheme.bodySmall, theme.inks.secondary));
  row->addWidget(time_);
  // This stretch and the one after the forward button share the spare width, leaving the time at
  // the left, the transport buttons between and the chips at the right.
  row->addStretch(1);
  auto* back = new LessonPlayerButton(LessonPlayerButton::Glyph::Back, false, 40, strip);
  back->setObjectName(QStringLiteral("LessonPlayerBack"));
  connect(back, &QAbstractButton::clicked, this, [this] {
    if (state_) state_->jumpBack();
  });
  row->addWidget(back);
  play_ = new LessonPlayerButton(LessonPlayerButton::Glyph::Play, true, 48, strip);
  play_->setObjectName(QStringLiteral("LessonPlayerPlayPause"));
  connect(play_, &QAbstractButton::clicked, this, [this] {
    if (state_) state_->togglePlayPause();
  });
  row->addWidget(play_);
  auto* forward = new LessonPlayerButton(LessonPlayerButton::Glyph::Forward, false, 40, strip);
  forward->setObjectName(QStringLiteral("LessonPlayerForward"));
  connect(forward, &QAbstractButton::clicked, this, [this] {
    if (state_) state_->jumpForward();
  });
  row->addWidget(forward);
  row->addStretch(1);
  for (const double speed : {1.0, 1.5, 2.0}) row->addWidget(buildSpeedChip(speedLabel(speed), speed, strip));
  // The strip has its layout by now, as Qt asks for before setWidget(), which also takes ownership
  // of it.
  scroll->setWidget(strip);
  // With the vertical bar off, anything taller than the area would be out of reach, so the height
  // follows the strip. The play button alone makes it at least 48 + 14 = 62.
  scroll->setFixedHeight(strip->sizeHint().height() + 14);
  return scroll;
}

QAbstractButton* LessonPlayerCard::buildSpeedChip(const QString& label, double speed, QWidget* parent) {
  const AppTheme& theme = AppTheme::current();
  // Fixed when the chip is built. The speed is part of rebuildNow()'s key, so a new speed brings
  // new chips and the old ones need no restyling. If the state's speed matches none of the three,
  // no chip is marked.
  const bool chosen = state_->playbackSpeed() == speed;
  auto* chip = new QPushButton(parent);
  chip->setObjectName(QStringLiteral("LessonPlayerSpeed"));
  chip->setProperty("speed", speed);
  chip->setProperty("chosen", chosen);
  chip->setCursor(Qt::PointingHandCursor);
  const QColor accent = theme.accents.accent;
  chip->setStyleSheet(chosen
                          ? QStringLiteral("QPushButton { background: %1; border: 1px solid %1; border-radius: 14px; "
                                           "padding: 4px 12px; }")
                                .arg(accent.name(QColor::HexArgb))
                          : QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; "
                                           "border-radius: 14px; padding: 4px 12px; }")
                                .arg(accent.name(QColor::HexArgb)));
  auto* inside = new QHBoxLayout(chip);
  inside->setContentsMargins(12, 4, 12, 4);
  auto* text = new ToteText(label, chip);
  // The label lies on top of the button, and without this it could take the mouse events meant for
  // the chip.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  text->setTextAlignment(Qt::AlignCenter);
  inside->setAlignment(Qt::AlignCenter);
  text->setTextStyle(styled(theme.textTheme.labelMedium, chosen ? theme.inks.onAccent : theme.inks.ink));
  inside->addWidget(text);
  // A push button works out its size from its own text and icon, which are empty here, so the size
  // of the inner layout has to be set as the minimum or the label would be cut.
  chip->setMinimumSize(inside->sizeHint());
  connect(chip, &QAbstractButton::clicked, this, [this, speed] {
    if (state_) state_->setPlaybackSpeed(speed);
  });
  chips_ << chip;
  return chip;
}

// Runs after each build and, while the key stays the same, in place of one. It relies on clear()
// having nulled whatever the current body does not have.
void LessonPlayerCard::refreshValues() {
  if (!state_) return;
  const LessonPlayerState& s = *state_;
  if (time_)
    time_->setText(LessonPlayerState::formatDuration(s.positionMs()) + QStringLiteral(" / ") +
                   LessonPlayerState::formatDuration(s.durationMs()));
  // The glyph shows what a click will do, so it is Pause while playing.
  if (play_) play_->setGlyph(s.isPlaying() ? LessonPlayerButton::Glyph::Pause : LessonPlayerButton::Glyph::Play);
  // While the user holds the handle, neither range nor value is touched, or playback would pull it
  // from under the pointer.
  if (slider_ && !slider_->isSliderDown()) {
    // Both calls can emit valueChanged, which is wired to seekTo(). Unblocked, each position
    // update would seek the player to the whole second: at 12.7 s the slider's 12 would send it
    // back to 12000 ms.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, s.sliderMax());
    slider_->setValue(s.sliderValue());
  }
  // The cast holds because buildMediaArea() is where audioBox_ gets its widget, and it puts an
  // AudioBox there.
  if (audioBox_) static_cast<AudioBox*>(audioBox_)->setPlaying(s.isPlaying());
}

}  // namespace maralen
