/*
 * Draws one scrolling page from a state object and sends the user's taps back to it. The state's
 * change signals all lead to one deferred redraw, which takes a single snapshot of the page and
 * compares a text key for each part with the key last drawn, so only parts whose key differs are
 * built again. A script or theme change marks the whole frame stale, and the next redraw starts
 * from a new frame. Clicks never alter the page directly: they call the state, whose signals bring
 * the redraw. Coroutines that may outlast the screen hold it, or its state, through guarded
 * pointers.
 */
#include "screens/media/media_hub_screen.h"

#include "controllers/settings_controller.h"
#include "services/home_discovery_selection.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/media/media_hub_parts.h"
#include "widgets/media/media_upload_dialog.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace maralen {

namespace {

using namespace media_hub_colors;

// Gives no token when the state is already gone on entry. Nothing touches `state` after the await,
// so its deletion in the meantime does not matter to the lines that follow.
QCoro::Task<std::optional<QString>> uploadToken(QPointer<MediaHubState> state) {
  if (!state) co_return std::nullopt;
  QCoro::Task<std::optional<QString>> resolving = state->resolveUploadToken();
  std::optional<QString> token = co_await resolving;
  co_return token;
}

// The hub's upload: video is the only kind the dialog offers; the library
// upload sends `type`.
QCoro::Task<std::optional<MediaInsertResult>> openUploadDialog(QPointer<MediaHubScreen> self, QString type) {
  // A screen that is gone counts as a dialog closed without a result.
  if (!self) co_return std::nullopt;
  const QPointer<MediaHubState> state(self->state());
  MediaUploadDialogOptions options;
  options.initialType = MediaInsertType::video;
  options.allowedTypes = {MediaInsertType::video};
  options.enableVideoPublishingWorkflow = true;
  options.enableLibraryMetadata = true;
  options.uploadMediaType = std::move(type);
  // The provider may be called long after this line, while the dialog is open. It therefore
  // captures the guarded state, and each call starts a new `uploadToken`, which answers with no
  // token once the state has been deleted.
  UploadTokenProvider tokens = [state] { return uploadToken(state); };
  QCoro::Task<std::optional<MediaInsertResult>> showing = showMediaUploadDialog(self, std::move(tokens), options);
  std::optional<MediaInsertResult> result = co_await showing;
  co_return result;
}

// A missing screen answers false, the same as a refusal, so whatever waits on the question is not
// confirmed by default. The title, text and both button labels come from the question; the
// destructive look is set for all of them.
QCoro::Task<bool> askQuestion(QPointer<MediaHubScreen> self, MediaHubQuestion question) {
  if (!self) co_return false;
  ConfirmDialog::Options options;
  options.title = question.title;
  options.text = question.text;
  options.yesLabel = question.yesLabel;
  options.noLabel = question.noLabel;
  options.destructive = true;
  QCoro::Task<bool> asking = ConfirmDialog::ask(self, options);
  co_return co_await asking;
}

// Ends the pull gesture that the constructor's `refreshPulled` handler began by setting the
// refreshing flag. The flag stays on for the whole of the state's refresh.
QCoro::Task<void> refreshPage(QPointer<MediaHubScreen> self, QPointer<PullToRefreshArea> area) {
  if (!self) co_return;
  QCoro::Task<void> refreshing = self->state()->refresh();
  co_await refreshing;
  // The screen and its area can be destroyed while the refresh is awaited, so the area is checked
  // again here, and `self` is not used after the await.
  if (area) area->setRefreshing(false);
}

// Makes a text without a parent; the layout it is added to takes it over. With `maxLines` at 0 no
// limit is set, and the ellipsis is turned on only together with a limit.
ToteText* label(const QString& value, double size, int weight, QColor color, int maxLines = 0) {
  auto* view = new ToteText(value);
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color.rgba();
  view->setTextStyle(style);
  if (maxLines > 0) {
    view->setMaxLines(maxLines);
    view->setOverflow(TextOverflow::Ellipsis);
  }
  return view;
}

// Looks up the theme at the moment of the call. A widget that is handed the result keeps that
// colour until it is built again, which is why a theme change needs a new frame.
QColor accentFor(const QWidget* widget) {
  return QColor::fromRgba(DiscoveryColors::isDarkFor(widget) ? kAccentDark : kAccentLight);
}

// The round mark with a play symbol beside the product word.
class PlayMark final : public QWidget {
 public:
  PlayMark() { setFixedSize(36, 36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colours are read at each paint rather than stored, so a repaint is enough for the mark
    // to follow the theme.
    painter.setBrush(accentFor(this));
    painter.drawEllipse(rect());
    material_glyphs::paint(painter, MaterialGlyph::PlayArrow, QRectF(rect()), 22,
                           media_hub_colors::onAccent(DiscoveryColors::isDarkFor(this)));
  }
};

// The text is converted to the current script, and the icon drawn in `ink`, when the button is
// made. Neither follows a later change of script or theme by itself; the button has to be made
// again.
QPushButton* pillButton(const QString& text, MaterialGlyph glyph, QColor fill, QColor ink) {
  auto* button = new QPushButton(ToteTextTransformer::transform(text));
  button->setIcon(material_glyphs::icon(glyph, ink, 18));
  button->setCursor(Qt::PointingHandCursor);
  // The fill is written with its alpha (`HexArgb`), so a translucent fill stays translucent. The
  // other three colours are written as plain RGB, which drops any alpha they have.
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                       " padding: 9px 16px; font-weight: 700; }"
                                       " QPushButton:disabled { background: %3; color: %4; }")
                            .arg(fill.name(QColor::HexArgb), ink.name(), QColor::fromRgba(kDisabledFill).name(),
                                 QColor::fromRgba(kDisabledInk).name()));
  return button;
}

// The look of the hub's panels (controls, error, empty): the theme's plate,
// so that in the dark theme the panel is dark under its light ink.
AppPanelStyle plateLook() {
  const AppTheme& theme = AppTheme::current();
  AppPanelStyle look;
  look.color = theme.surfaces.plate;
  look.border = theme.surfaces.plateEdge;
  return look;
}

}  // namespace

// Passes `start` as true, so loading begins as soon as the screen is constructed.
MediaHubScreen::MediaHubScreen(std::optional<UserModel> currentUser,
                               MediaHubState::BookSummariesCallback onBookSummariesChanged, QWidget* parent)
    : MediaHubScreen(std::move(currentUser), std::move(onBookSummariesChanged), true, parent) {}

MediaHubScreen::MediaHubScreen(std::optional<UserModel> currentUser,
                               MediaHubState::BookSummariesCallback onBookSummariesChanged, bool start, QWidget* parent)
    : QWidget(parent),
      state_(new MediaHubState(std::move(currentUser), std::move(onBookSummariesChanged), false, this)) {
  setObjectName(QStringLiteral("MediaHubScreen"));
  // Without a settings controller the screen keeps the direction it inherits and is not told of
  // script or theme changes.
  if (SettingsController* settings = SettingsController::existing()) {
    setLayoutDirection(settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
    connect(settings, &SettingsController::scriptChanged, this, [this] {
      setLayoutDirection(SettingsController::existing()->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
      // Texts are converted, and the product word is aligned, when they are built, so a new script
      // needs a new frame and not just a redraw. The direction is set before this because
      // `buildHeader` reads it.
      frameStale_ = true;
      scheduleShow();
    });
    // The parts take their colours when they are made.
    connect(settings, &SettingsController::themeChanged, this, [this] {
      frameStale_ = true;
      scheduleShow();
    });
  }
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("MediaHubScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(style_sheets::clearScrollArea());
  scroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  scroll_->viewport()->setAutoFillBackground(false);
  // The nesting from the inside out is page, scroll area, pull-to-refresh area, backdrop.
  // `buildFrame` replaces only the page, so the other three last as long as the screen.
  refresh_ = new PullToRefreshArea(scroll_);
  connect(refresh_, &PullToRefreshArea::refreshPulled, this, [this] {
    refresh_->setRefreshing(true);
    // The refresh runs on its own after this handler returns, so it gets guarded pointers instead
    // of `this`.
    spawn(refreshPage(QPointer<MediaHubScreen>(this), QPointer<PullToRefreshArea>(refresh_)),
          QStringLiteral("media hub: refresh"));
  });
  auto* backdrop = new DiscoveryBackdrop(refresh_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop);

  // The loop variable has one deduced type, so a signal can join this list only if its signature
  // is the same as the others'. One action may emit several of them; `scheduleShow` folds those
  // into a single redraw.
  for (auto signal : {&MediaHubState::catalogChanged, &MediaHubState::uploadsChanged, &MediaHubState::loadingChanged,
                      &MediaHubState::userChanged, &MediaHubState::uploadingChanged, &MediaHubState::countryChanged,
                      &MediaHubState::selectionChanged, &MediaHubState::dailyCopyChanged})
    connect(state_, signal, this, &MediaHubScreen::scheduleShow);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  connect(state_, &MediaHubState::courseOpenRequested, this, [this](const Course& course, bool isAudio) {
    spawn(MediaCatalogNavigation::openCourse(this, course, isAudio), QStringLiteral("media hub: course"));
  });
  connect(state_, &MediaHubState::uploadOpenRequested, this, [this](const MediaUploadOpenRequest& request) {
    MediaCatalogNavigation::UploadOptions options;
    options.badges = request.badges;
    options.canDelete = request.canDelete;
    options.allowPlatformOverride = request.allowPlatformOverride;
    // The delete callback can run long after this signal handler has returned, when `request` is
    // no longer valid. It therefore owns a copy of the item and a guarded pointer to the state.
    const QPointer<MediaHubState> state(state_);
    const UploadedMediaItem item = request.item;
    if (request.canDelete)
      options.onDelete = [state, item]() -> QCoro::Task<bool> {
        // With the state gone nothing is deleted, and the caller is told so with false.
        if (!state) co_return false;
        QCoro::Task<bool> deleting = state->deleteUploadedMedia(item);
        co_return co_await deleting;
      };
    spawn(MediaCatalogNavigation::openUpload(this, request.item, request.countryCode, request.subtitle, options),
          QStringLiteral("media hub: upload"));
  });
  const QPointer<MediaHubScreen> self(this);
  // The state asks for dialogs through these two functions and so needs no knowledge of widgets.
  // Both capture a guarded screen, and give an empty result or a refusal once it is gone.
  state_->setUploadDialog([self](QString type) { return openUploadDialog(self, std::move(type)); });
  state_->setQuestionDialog([self](MediaHubQuestion question) { return askQuestion(self, std::move(question)); });
  // The first draw is made directly, before loading starts, so the frame and its parts exist by
  // the time the state begins to signal changes.
  showState();
  if (start) state_->start();
}

MediaHubScreen::~MediaHubScreen() {
  // Runs in the destructor's body, while the screen's members and child widgets still exist.
  state_->dispose();
}

// Uses the enum's value as the index, so the order of `kTabs` in `buildTabBar` must match the
// values of `MediaPrimaryTab`; `showState` relies on the same match. A value past the end gives
// null.
MediaHubTabButton* MediaHubScreen::tabButton(MediaPrimaryTab tab) const {
  const int at = int(tab);
  return at < tabs_.size() ? tabs_[at] : nullptr;
}

// The header is first built in the constructor, when the screen may not have its place in a
// navigator yet, so the arrow's visibility is settled again at each show.
void MediaHubScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // As the media tab the hub is a root page with nothing to go back to.
  if (back_) back_->setVisible(AppNavigator::canPop(this));
}

void MediaHubScreen::scheduleShow() {
  // Several changes of one turn redraw once.
  if (showScheduled_) return;
  showScheduled_ = true;
  // The zero timer waits for the event loop, so a button whose click changed the state has left
  // its handler before the redraw deletes it. With `this` as the context, the call is dropped if
  // the screen dies first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a change signalled during `showState` schedules another draw
    // instead of being lost.
    showScheduled_ = false;
    showState();
  });
}

// Also sets `back_`, `totalText_` and `shownText_` to the new widgets. The two counters are made
// empty here, and `showState` fills them on each draw.
QWidget* MediaHubScreen::buildHeader() {
  const AppTheme& theme = AppTheme::current();
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  auto* back = new MaterialGlyphButton(MaterialGlyph::ArrowBack, theme.inks.ink, 40);
  back->setObjectName(QStringLiteral("MediaHubBack"));
  back->setToolTip(ToteTextTransformer::transform(QStringLiteral("Артқа")));
  back->setAccessibleName(back->toolTip());
  connect(back, &QAbstractButton::clicked, this, [this] { AppNavigator::back(this); });
  back->setVisible(AppNavigator::canPop(this));
  back_ = back;
  row->addWidget(back);
  row->addWidget(new PlayMark);
  // The product word: always left to right, never converted.
  auto* word = new QLabel(QStringLiteral("maralen"));
  word->setObjectName(QStringLiteral("MediaHubProductWord"));
  word->setLayoutDirection(Qt::LeftToRight);
  word->setTextFormat(Qt::PlainText);
  QFont serif(QStringLiteral("Noto Serif"));
  serif.setStyleHint(QFont::Serif);
  serif.setPixelSize(25);
  serif.setWeight(QFont::DemiBold);
  word->setFont(serif);
  word->setStyleSheet(style_sheets::inkOnly(theme.inks.ink));
  // The label's own direction is fixed above, so it cannot follow the page. The side is picked
  // from the page's direction instead, and `AlignAbsolute` keeps Qt from mirroring it.
  word->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                     Qt::AlignVCenter);
  row->addWidget(word, 1);
  row->addWidget(new DiscoveryScriptToggle(SettingsController::existing()));
  column->addLayout(row);
  column->addSpacing(6);
  column->addWidget(label(QStringLiteral("Кітапбаян"), 28, 800, theme.inks.ink));
  column->addWidget(label(QStringLiteral("Аудио және видео кітапбаяндар"), 14, 500, theme.inks.secondary));
  auto* metrics = new WrapRow(8);
  // Returns the text inside the pill rather than the panel around it, because the text is what
  // `showState` changes later.
  const auto metric = [&](MaterialGlyph glyph, const char* name) {
    auto* pill = new QWidget;
    pill->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(pill);
    line->setContentsMargins(10, 5, 12, 5);
    line->setSpacing(6);
    line->addWidget(new MaterialGlyphView(glyph, 16, accentFor(this)));
    ToteText* count = label(QString(), 12.5, 700, theme.inks.ink, 1);
    line->addWidget(count);
    AppPanelStyle look;
    // The pill's own layout already has margins, so the panel adds none.
    look.padding = QMargins(0, 0, 0, 0);
    look.cornerRadius = 16;
    look.shadows = std::vector<BoxShadow>{};
    // On the dark backdrop the pill is dark, so its light ink reads.
    look.color = theme.surfaces.plate;
    look.border = theme.surfaces.plateEdge;
    auto* panel = new AppPanel(pill, look);
    metrics->addWidget(panel);
    return count;
  };
  totalText_ = metric(MaterialGlyph::OndemandVideo, "MediaHubTotal");
  shownText_ = metric(MaterialGlyph::Category, "MediaHubShown");
  column->addWidget(metrics);
  return header;
}

QWidget* MediaHubScreen::buildTabBar() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  const struct {
    MediaPrimaryTab tab;
    MaterialGlyph glyph;
    const char* label;
  } kTabs[] = {{MediaPrimaryTab::all, MaterialGlyph::Category, "Барлығы"},
               {MediaPrimaryTab::video, MaterialGlyph::OndemandVideo, "Видео"},
               {MediaPrimaryTab::audio, MaterialGlyph::Headphones, "Аудио"}};
  // The old buttons can still be read here: `buildFrame` calls this before `setWidget` deletes the
  // page that holds them. Moving that call earlier would leave these pointers dangling. On the
  // first build the list is empty and no tab starts selected.
  QList<MediaHubTabButton*> previous = tabs_;
  tabs_.clear();
  for (const auto& t : kTabs) {
    const QString text = QString::fromUtf8(t.label);
    auto* button = new MediaHubTabButton(t.glyph, text);
    button->setObjectName(QStringLiteral("media-filter-") + text);
    // The look it had, so that only a change turns.
    button->setSelectedLook(int(t.tab) < previous.size() && previous[int(t.tab)]->selectedLook());
    // Copied because `t` refers to an array local to this function, while the click comes long
    // after it has returned.
    const MediaPrimaryTab tab = t.tab;
    connect(button, &QAbstractButton::clicked, this, [this, tab] { state_->selectPrimaryTab(tab); });
    line->addWidget(button, 1);
    tabs_ << button;
  }
  return new DiscoveryGlass(row, QMargins(6, 6, 6, 6), 26, true);
}

// Refills `chips_`, `allChip_` and the two upload pointers with new widgets. The caller deletes
// the old content only after this returns, so the old chips can still be asked for their look.
QWidget* MediaHubScreen::buildControlPanel(const MediaHubPage& page) {
  const AppTheme& theme = AppTheme::current();
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const bool dark = DiscoveryColors::isDarkFor(this);
  column->addWidget(
      label(QStringLiteral("Категориялар"), 18, 800, dark ? theme.inks.ink : QColor::fromRgba(kChipSelected)));
  column->addWidget(label(QStringLiteral("Қызығушылығыңызға сай бөлімді таңдаңыз."), 13, 500,
                          dark ? theme.inks.secondary : QColor::fromRgba(kPanelSubtitle)));
  auto* chipRow = new WrapRow(8);
  const QString all = QString::fromLatin1(MediaHubState::kAllCategories);
  // The key of the chip that looked selected until now, taken from its object name. It is empty
  // when there are no old chips, as after a new frame.
  const QString previous = [&] {
    if (allChip_ && allChip_->selectedLook()) return all;
    for (MediaCategoryChip* chip : chips_)
      if (chip->selectedLook()) return chip->objectName();
    return QString();
  }();
  chips_.clear();
  const auto addChip = [&](const QString& key, const QString& text, int count) {
    auto* chip = new MediaCategoryChip(text, count);
    chip->setObjectName(key);
    // A chip that was already selected shows so at once; a new choice turns.
    chip->setSelectedLook(key == previous && key == page.effectiveCategory);
    // The chip does not mark itself as selected. It reports its key to the state, and the redraw
    // that follows sets the look of all chips from `effectiveCategory`.
    connect(chip, &QAbstractButton::clicked, this, [this, key] { state_->selectCategory(key); });
    chipRow->addWidget(chip);
    return chip;
  };
  allChip_ = addChip(all, QStringLiteral("Барлық категория"), page.shownCount);
  for (const MediaCategoryChipData& data : page.chips) chips_ << addChip(data.key, data.label, data.count);
  column->addWidget(chipRow);
  // Reset first, because the old buttons go with the old content and the new panel may have one,
  // both or neither of them.
  uploadVideo_ = nullptr;
  uploadAudio_ = nullptr;
  if (state_->canUploadVideo()) {
    auto* actions = new WrapRow(8);
    const MediaPrimaryTab tab = state_->selectedPrimaryTab();
    const QColor accent = accentFor(this);
    const QColor onAccent = media_hub_colors::onAccent(DiscoveryColors::isDarkFor(this));
    const auto upload = [&](const QString& text, MaterialGlyph glyph, const QString& type, const char* name) {
      QPushButton* button = pillButton(text, glyph, accent, onAccent);
      button->setObjectName(QString::fromLatin1(name));
      // Fixed when the button is made. This stays right because `showState` puts the uploading
      // flag in the panel's key, so the panel is built again when the flag changes.
      button->setEnabled(!state_->isUploading());
      connect(button, &QPushButton::clicked, this,
              [this, type] { state_->run(state_->openMediaUploadDialog(type), QStringLiteral("media hub: upload")); });
      actions->addWidget(button);
      return button;
    };
    // The tab decides which buttons appear: "all" gets both, "video" only the first and "audio"
    // only the second.
    if (tab != MediaPrimaryTab::audio)
      uploadVideo_ =
          upload(QStringLiteral("Видео қосу"), MaterialGlyph::Videocam, QStringLiteral("video"), "MediaHubUploadVideo");
    if (tab != MediaPrimaryTab::video)
      uploadAudio_ = upload(QStringLiteral("Аудио қосу"), MaterialGlyph::MusicNote, QStringLiteral("audio"),
                            "MediaHubUploadAudio");
    column->addWidget(actions);
  }
  return inner;
}

// `chosen` is read only during the build. The caller's entry is a local of `showState`, so
// anything needed later must be copied.
QWidget* MediaHubScreen::buildDailyCard(const MediaCatalogEntry& chosen) {
  const MediaCatalogEntry* pick = &chosen;
  const bool dark = DiscoveryColors::isDarkFor(this);
  const AppTheme& theme = AppTheme::current();
  const bool audio = pick->mediaType == QLatin1String("audio");
  const QString reason = state_->dailyDiscoveryReasons().value(pick->id);
  const QDate day = state_->discoveryTime().date();
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Day and month are plain numbers without leading zeros: 5 March reads "5.3".
  const QString top = QStringLiteral("Бүгінгі ұсынылым · %1.%2").arg(day.day()).arg(day.month());
  auto* topRow = new QHBoxLayout;
  topRow->addWidget(label(top, 12.5, 700, accentFor(this), 1), 1);
  topRow->addWidget(label(reason.isEmpty() ? QStringLiteral("Күннің таңдауы") : QStringLiteral("AI іріктеуі"), 12, 700,
                          theme.inks.secondary, 1));
  column->addLayout(topRow);
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(
      new MaterialGlyphView(audio ? MaterialGlyph::Headphones : MaterialGlyph::PlayCircle, 52, accentFor(this)), 0,
      Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  ToteText* title = label(pick->title, 17, 800, theme.inks.ink, 2);
  title->setObjectName(QStringLiteral("MediaHubDailyTitle"));
  texts->addWidget(title);
  // The body falls back in steps: the state's reason for this pick, then a summary that is not
  // empty, then a fixed sentence. The label at the top right depends on the same `reason`, so the
  // two agree.
  const QString body = !reason.isEmpty() ? reason
                       : pick->summary.has_value() && !pick->summary->isEmpty()
                           ? *pick->summary
                           : QStringLiteral("Бүгінгі таңдауыңызды толықтыратын материал.");
  texts->addWidget(label(body, 13, 500, theme.inks.secondary, 2));
  QPushButton* open = pillButton(audio ? QStringLiteral("Тыңдау") : QStringLiteral("Көру"),
                                 audio ? MaterialGlyph::Headphones : MaterialGlyph::PlayArrow, accentFor(this),
                                 media_hub_colors::onAccent(dark));
  open->setObjectName(QStringLiteral("MediaHubDailyOpen"));
  // A copy of the callback, so the button still works after the entry is gone. It may be empty,
  // and the click then does nothing.
  const std::function<void()> onOpen = pick->onOpen;
  connect(open, &QPushButton::clicked, this, [onOpen] {
    if (onOpen) onOpen();
  });
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(open);
  buttonRow->addStretch(1);
  texts->addLayout(buttonRow);
  row->addLayout(texts, 1);
  column->addLayout(row);
  return inner;
}

// The card keeps its glass (and the blur made for it) when it shows
// another pick.
void MediaHubScreen::showDailyCard(const std::optional<MediaCatalogEntry>& pick) {
  // Passing null removes the card if there is one and changes nothing if there is none.
  if (!pick) {
    replacePart(&daily_, nullptr, tabBar_);
    return;
  }
  QWidget* inner = buildDailyCard(*pick);
  // The cast gives null when there is no card yet, and the code goes on to make the glass.
  if (auto* glass = qobject_cast<DiscoveryGlass*>(daily_)) {
    // The old content is fetched before `setChild` replaces it and is deleted only afterwards, so
    // the glass does not point at a deleted widget.
    QWidget* old = glass->child();
    glass->setChild(inner);
    delete old;
    return;
  }
  // The tint is chosen only when the glass is made. A theme change still reaches it, because
  // `buildFrame` drops the card.
  const bool dark = DiscoveryColors::isDarkFor(this);
  auto* card = new DiscoveryGlass(inner, QMargins(16, 14, 16, 16), 24, true,
                                  QColor::fromRgba(dark ? kDailyTintDark : kDailyTintLight));
  card->setObjectName(QStringLiteral("MediaHubDailyCard"));
  replacePart(&daily_, card, tabBar_);
}

// Loading comes before an error, and an error before the empty state. `showState` builds its
// `stateLook` key with the same tests in the same order; a change to one must be made in both, or
// the key would name a different view from the one shown.
QWidget* MediaHubScreen::buildBodyState(const MediaHubPage& page) {
  const AppTheme& theme = AppTheme::current();
  const MediaHubState& s = *state_;
  if (s.isLoading()) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("MediaHubLoading"));
    auto* line = new QVBoxLayout(box);
    line->setContentsMargins(0, 48, 0, 48);
    auto* spinner = new Spinner(Spinner::pageLook());
    spinner->setRunning(true);
    line->addWidget(spinner, 0, Qt::AlignCenter);
    return box;
  }
  if (s.errorMessage()) {
    auto* inner = new QWidget;
    auto* line = new QVBoxLayout(inner);
    line->setSpacing(12);
    line->addWidget(new MaterialGlyphView(MaterialGlyph::ErrorOutline, 40, QColor::fromRgba(kDanger)), 0,
                    Qt::AlignHCenter);
    ToteText* message = label(*s.errorMessage(), 14, 500, theme.inks.ink);
    message->setTextAlignment(Qt::AlignCenter);
    message->setObjectName(QStringLiteral("MediaHubErrorText"));
    line->addWidget(message);
    QPushButton* retry = pillButton(QStringLiteral("Қайта жүктеу"), MaterialGlyph::Refresh, accentFor(this),
                                    media_hub_colors::onAccent(DiscoveryColors::isDarkFor(this)));
    retry->setObjectName(QStringLiteral("MediaHubRetry"));
    connect(retry, &QPushButton::clicked, this,
            [this] { state_->run(state_->loadMediaHub(), QStringLiteral("media hub: load")); });
    line->addWidget(retry, 0, Qt::AlignHCenter);
    auto* panel = new AppPanel(inner, plateLook());
    panel->setObjectName(QStringLiteral("MediaHubError"));
    return panel;
  }
  // Both lists must be empty: courses without uploads, or uploads without courses, still show the
  // catalogue.
  if (page.uploads.isEmpty() && page.courses.isEmpty()) {
    const MediaPrimaryTab tab = s.selectedPrimaryTab();
    const QString scope = tab == MediaPrimaryTab::all     ? QStringLiteral("Медиа")
                          : tab == MediaPrimaryTab::video ? QStringLiteral("Video")
                                                          : QStringLiteral("Audio");
    auto* inner = new QWidget;
    auto* line = new QVBoxLayout(inner);
    line->setSpacing(6);
    line->addWidget(label(QStringLiteral("Контент табылмады"), 18, 800, theme.inks.ink));
    line->addWidget(label(scope + QStringLiteral(" фильтріне сәйкес медиа әзірге жоқ. Басқа tab не category таңдаңыз."),
                          13, 500, theme.inks.secondary));
    auto* panel = new AppPanel(inner, plateLook());
    panel->setObjectName(QStringLiteral("MediaHubEmpty"));
    return panel;
  }
  return nullptr;
}

void MediaHubScreen::showCatalogue(const MediaHubPage& page) {
  // The courses come first as one section, left out when there are none, then the upload sections
  // in the order the page gives. Each subtitle starts with a count, so 12 courses give "12
  // кітапбаян • …".
  QList<MediaCatalogBody::Section> sections;
  if (!page.courses.isEmpty())
    sections.push_back({QStringLiteral("Кітапбаяндар"),
                        QString::number(page.courses.size()) + QStringLiteral(" кітапбаян • тыңдаңыз немесе көріңіз"),
                        page.courses});
  const MediaPrimaryTab tab = state_->selectedPrimaryTab();
  const QString scope = tab == MediaPrimaryTab::all     ? QStringLiteral("Barlik media")
                        : tab == MediaPrimaryTab::video ? QStringLiteral("Video ғана")
                                                        : QStringLiteral("Audio ғана");
  for (const MediaCatalogSection& section : page.uploadSections)
    sections.push_back({section.title, QString::number(section.entries.size()) + QStringLiteral(" материал • ") + scope,
                        section.entries});
  body_->setSections(std::move(sections), page.entryIds);
}

// Gives an empty list when there is no catalogue body.
QList<MediaCatalogCard*> MediaHubScreen::cards() const {
  return body_ ? body_->cards() : QList<MediaCatalogCard*>();
}

void MediaHubScreen::replacePart(QWidget** slot, QWidget* next, QWidget* after) {
  QWidget* old = *slot;
  if (old) {
    // The new widget goes in at the old one's index and pushes it one place down, and then the old
    // one is removed. With the old part at 2, the new one ends at 2 and the parts below keep their
    // places.
    const int at = column_->indexOf(old);
    if (next) column_->insertWidget(at, next);
    column_->removeWidget(old);
    delete old;
  } else if (next) {
    // With no old part, the new one goes right below `after`, or to the top when `after` is null.
    // If both parts are null, nothing changes.
    column_->insertWidget(after ? column_->indexOf(after) + 1 : 0, next);
  }
  *slot = next;
}

void MediaHubScreen::buildFrame() {
  // The header and tab bar are built before the old page is dropped, and the kept pointers are
  // reset after it. Both halves of this order matter: the first reads old widgets, the second
  // forgets them.
  frameStale_ = false;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("MediaHubPage"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 28);
  column->setSpacing(14);
  QWidget* header = buildHeader();
  column->addWidget(header);
  QWidget* tabBar = buildTabBar();
  column->addWidget(tabBar);
  auto* body = new MediaCatalogBody;
  column->addWidget(body);
  column->addStretch(1);
  // Read before `setWidget` swaps the page, so the reader's position can be put back afterwards.
  const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
  // The old page, with every part kept from it, goes here.
  scroll_->setWidget(content);
  // The scroll area fills what it is given with the window colour; the page
  // lies on the backdrop, in either theme.
  content->setAutoFillBackground(false);
  scroll_->verticalScrollBar()->setValue(scrolled);
  content_ = content;
  column_ = column;
  header_ = header;
  tabBar_ = tabBar;
  body_ = body;
  // `setWidget` has deleted the old page with all of these widgets in it, so the pointers are only
  // cleared. Deleting through them, or leaving them set for `replacePart`, would free the widgets
  // twice.
  chips_.clear();
  allChip_ = nullptr;
  uploadVideo_ = nullptr;
  uploadAudio_ = nullptr;
  daily_ = nullptr;
  control_ = nullptr;
  bodyState_ = nullptr;
  dailyLook_.clear();
  controlLook_.clear();
  // An empty key is a real value here, meaning that the catalogue shows. The dash equals none of
  // the keys `showState` makes, so the first comparison after a new frame always differs.
  bodyStateLook_ = QStringLiteral("-");
}

void MediaHubScreen::showState() {
  const MediaHubPage page = state_->page();
  if (frameStale_ || !content_) buildFrame();
  totalText_->setText(QStringLiteral("Медиа ") + QString::number(page.totalCount));
  shownText_->setText(QStringLiteral("Көрсетіліп тұр ") + QString::number(page.shownCount));
  for (int i = 0; i < tabs_.size(); ++i) tabs_[i]->setSelectedLook(int(state_->selectedPrimaryTab()) == i);

  // The daily card, made again when what it shows changes.
  std::optional<MediaCatalogEntry> pick;
  // A pick is asked for only when something is in view; otherwise the card goes away.
  if (!page.inView.isEmpty()) pick = state_->dailyPickFor(page.inView);
  QString dailyLook;
  if (pick) {
    const QDate day = state_->discoveryTime().date();
    // Holds what the card displays, including the day, so the first draw after midnight builds it
    // again. The 0x1F separator keeps neighbouring fields apart: without it "ab" and "c" would
    // give the same key as "a" and "bc".
    dailyLook = QStringList{pick->id,
                            pick->mediaType,
                            pick->title,
                            pick->summary.value_or(QString()),
                            state_->dailyDiscoveryReasons().value(pick->id),
                            day.toString(Qt::ISODate)}
                    .join(QChar(0x1F));
  }
  // The test on `pick` also covers a frame just made, where both keys are empty. Removing a card
  // that is not there does nothing.
  if (dailyLook != dailyLook_ || !pick) {
    showDailyCard(pick);
    dailyLook_ = dailyLook;
  }

  // The control panel, made again when its chips or buttons change.
  QStringList control{page.effectiveCategory, QString::number(page.shownCount),
                      QString::number(int(state_->selectedPrimaryTab())),
                      QString::number(int(state_->canUploadVideo()) | int(state_->isUploading()) << 1)};
  // The field before these packs two flags: 1 means uploads are allowed and none is running, 3
  // that one is running. The chips' counts are in the key too, so a changed number alone rebuilds
  // the panel's content.
  for (const MediaCategoryChipData& chip : page.chips) control << chip.key << chip.label << QString::number(chip.count);
  const QString controlLook = control.join(QChar(0x1F));
  if (controlLook != controlLook_ || !control_) {
    // The panel stays; what it holds is made again.
    QWidget* inner = buildControlPanel(page);
    if (auto* panel = qobject_cast<AppPanel*>(control_)) {
      // By now `buildControlPanel` has pointed the chip and button members at the new widgets, so
      // deleting the old content leaves none of them dangling.
      QWidget* old = panel->child();
      panel->setChild(inner);
      delete old;
    } else {
      // Goes below the daily card when there is one. A card that appears later is still placed
      // above the panel, since it is inserted right after the tab bar.
      replacePart(&control_, new AppPanel(inner, plateLook()), daily_ ? daily_ : tabBar_);
    }
    controlLook_ = controlLook;
  }
  if (allChip_) allChip_->setSelectedLook(page.effectiveCategory == allChip_->objectName());
  for (MediaCategoryChip* chip : chips_) chip->setSelectedLook(page.effectiveCategory == chip->objectName());

  // The loading, error or empty state in the catalogue's place, or the
  // catalogue.
  const MediaPrimaryTab tab = state_->selectedPrimaryTab();
  // The message is part of the error key and the tab part of the empty key, because the view's
  // text depends on them. A second, different error therefore replaces the first.
  const QString stateLook = state_->isLoading()      ? QStringLiteral("loading")
                            : state_->errorMessage() ? QStringLiteral("error:") + *state_->errorMessage()
                            : page.uploads.isEmpty() && page.courses.isEmpty()
                                ? QStringLiteral("empty:") + QString::number(int(tab))
                                : QString();
  if (stateLook != bodyStateLook_) {
    // `control_` is never null here, as the step above makes the panel when it is missing. The
    // state's view thus sits between the panel and the catalogue.
    replacePart(&bodyState_, stateLook.isEmpty() ? nullptr : buildBodyState(page), control_);
    bodyStateLook_ = stateLook;
  }
  if (stateLook.isEmpty()) {
    showCatalogue(page);
    body_->show();
  } else {
    // The body is emptied and hidden but not deleted, so `body_` stays valid and the same widget
    // is filled when the catalogue returns.
    body_->setSections({}, page.entryIds);
    body_->hide();
  }
  // Laid out now, in this turn: left to the posted requests, each level of
  // the page would settle (and paint) on a turn of its own.
  QEvent request(QEvent::LayoutRequest);
  // `sendEvent` delivers the event before it returns and does not take ownership, so the event can
  // live on the stack.
  QCoreApplication::sendEvent(content_, &request);
}

void MediaHubScreen::keyPressEvent(QKeyEvent* event) {
  // Escape goes back, as the back arrow does, when the hub is a page.
  if (event->key() == Qt::Key_Escape && AppNavigator::canPop(this)) {
    AppNavigator::back(this);
    return;
  }
  // Other keys, and Escape when there is no page to go back to, get the base class's handling.
  QWidget::keyPressEvent(event);
}

}  // namespace maralen
