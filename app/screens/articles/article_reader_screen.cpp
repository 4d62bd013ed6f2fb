#include "screens/articles/article_reader_screen.h"

#include "controllers/settings_controller.h"
#include "services/recommendation_service.h"
#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/gradient_widgets.h"
#include "widgets/routes.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

TextStyle styled(TextStyle style, const QColor& color, std::optional<double> size = std::nullopt) {
  style.color = color.rgba();
  if (size) style.fontSize = size;
  return style;
}

// A flat button drawing one icon, with its tooltip in the chosen script.
class GlyphButton final : public QToolButton {
 public:
  GlyphButton(char16_t glyph, const QString& tip, QWidget* parent) : QToolButton(parent), glyph_(glyph) {
    setToolTip(ToteTextTransformer::transform(tip));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(AppTheme::current().surfaces.pressedVeil);
      painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    article_glyphs::paint(painter, glyph_, rect(), 24, AppTheme::current().inks.ink);
  }

 private:
  char16_t glyph_;
};

QWidget* centred(QWidget* parent, const QList<QWidget*>& parts) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  for (QWidget* part : parts) {
    part->setParent(holder);
    column->addWidget(part, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  return holder;
}

}  // namespace

ArticleReaderScreen::ArticleReaderScreen(std::optional<ArticleModel> article, std::optional<QString> articleId,
                                         SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      state_(new ArticleReaderScreenState(std::move(article), std::move(articleId), this)),
      settings_(settings ? settings : SettingsController::existing()) {
  setObjectName(QStringLiteral("ArticleReaderScreen"));
  setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ArticleReaderBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  auto* back = new GlyphButton(toteOn() ? article_glyphs::kArrowForward : article_glyphs::kArrowBack,
                               QStringLiteral("Артқа"), bar);
  back->setObjectName(QStringLiteral("ArticleReaderBack"));
  connect(back, &QToolButton::clicked, this, [this] { AppNavigator::back(this); });
  row->addWidget(back);
  auto* accent = new QWidget(bar);
  accent->setFixedSize(4, 22);
  accent->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 2px;").arg(QColor::fromRgba(article_colors::kAccentBar).name()));
  row->addWidget(accent);
  const AppTheme& theme = AppTheme::current();
  title_ = new ToteText(QString(), bar);
  title_->setObjectName(QStringLiteral("ArticleReaderTitle"));
  title_->setTextStyle(styled(theme.textTheme.titleMedium, theme.inks.ink));
  title_->setMaxLines(1);
  title_->setOverflow(TextOverflow::Ellipsis);
  row->addWidget(title_, 1);
  auto* toggle = new DiscoveryScriptToggle(settings_, bar);
  toggle->setObjectName(QStringLiteral("ArticleReaderScriptToggle"));
  row->addWidget(toggle);
  auto* settingsButton = new GlyphButton(article_glyphs::kSettings, QStringLiteral("Теңшеулер"), bar);
  settingsButton->setObjectName(QStringLiteral("ArticleReaderSettings"));
  connect(settingsButton, &QToolButton::clicked, this, [this] {
    if (settings_) settings_->showSettingsDialog(this);
  });
  row->addWidget(settingsButton);
  column->addWidget(bar);

  auto* body = new QWidget(this);
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body, 1);

  connect(state_, &ArticleReaderScreenState::changed, this, [this] { scheduleRebuild(true); });
  connect(state_, &ArticleReaderScreenState::relatedChanged, this, [this] { scheduleRebuild(false); });
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  if (settings_) {
    const auto follow = [this] {
      setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
      scheduleRebuild(true);
      update();
    };
    connect(settings_, &SettingsController::scriptChanged, this, follow);
    connect(settings_, &SettingsController::readingLookChanged, this, follow);
    connect(settings_, &SettingsController::themeChanged, this, follow);
  }
  pagePending_ = true;
  rebuildNow();
}

ArticleReaderScreen::~ArticleReaderScreen() {
  state_->dispose();
}

bool ArticleReaderScreen::toteOn() const {
  return settings_ && settings_->useToteScript();
}

QColor ArticleReaderScreen::mix(const QColor& from, const QColor& to, double amount) {
  const auto blend = [amount](double a, double b) { return a + (b - a) * amount; };
  return QColor::fromRgbF(float(blend(from.redF(), to.redF())), float(blend(from.greenF(), to.greenF())),
                          float(blend(from.blueF(), to.blueF())), float(blend(from.alphaF(), to.alphaF())));
}

void ArticleReaderScreen::scheduleRebuild(bool page) {
  if (page)
    pagePending_ = true;
  else
    relatedPending_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] { rebuildNow(); });
}

void ArticleReaderScreen::rebuildNow() {
  scheduled_ = false;
  if (pagePending_) {
    pagePending_ = false;
    relatedPending_ = false;
    rebuildPage();
  } else if (relatedPending_) {
    relatedPending_ = false;
    rebuildRelated();
  }
}

void ArticleReaderScreen::rebuildPage() {
  const std::optional<ArticleModel>& article = state_->article();
  title_->setText(article ? article->title : ArticleReaderScreenState::kUntitled);
  const int keptScroll = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  const QString keptFor = scrollArticleId_;
  if (page_) page_->deleteLater();
  page_ = nullptr;
  scroll_ = nullptr;
  segmentsView_ = nullptr;
  related_ = nullptr;
  relatedCards_.clear();
  retry_ = nullptr;
  const AppTheme& theme = AppTheme::current();
  QWidget* body = body_->parentWidget();
  if (state_->isLoading()) {
    auto* spinner = new Spinner(Spinner::pageLook());
    spinner->setObjectName(QStringLiteral("ArticleReaderLoading"));
    page_ = centred(body, {spinner});
  } else if (state_->loadError()) {
    auto* icon = new ArticleGlyphView(article_glyphs::kArticle, 48, theme.inks.secondary);
    auto* message = new ToteText(*state_->loadError());
    message->setObjectName(QStringLiteral("ArticleReaderError"));
    message->setTextStyle(styled(theme.textTheme.bodyLarge, theme.inks.ink));
    message->setTextAlignment(Qt::AlignHCenter);
    retry_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Қайта жүктеу")));
    retry_->setObjectName(QStringLiteral("ArticleReaderRetry"));
    retry_->setProperty("buttonKind", QStringLiteral("outlined"));
    connect(retry_, &QPushButton::clicked, state_, &ArticleReaderScreenState::reload);
    page_ = centred(body, {icon, message, retry_});
  } else if (article) {
    scroll_ = new QScrollArea(body);
    scroll_->setObjectName(QStringLiteral("article_scroll_") + article->id);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The reading background is the screen's own gradient.
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget#ArticleReaderContent { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(buildContent(*article));
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, state_,
            [this](int value) { state_->setScrollOffset(value); });
    page_ = scroll_;
    scrollArticleId_ = article->id;
    // A rebuild of the same article keeps the reader where they were.
    if (keptFor == article->id && keptScroll > 0) {
      scroll_->widget()->adjustSize();
      scroll_->verticalScrollBar()->setValue(keptScroll);
    }
  }
  if (page_) body_->addWidget(page_);
}

QWidget* ArticleReaderScreen::buildContent(const ArticleModel& article) {
  const AppTheme& theme = AppTheme::current();
  const bool tote = toteOn();
  const bool dark = settings_ ? settings_->isDarkMode() : false;
  const QColor background = QColor::fromRgba(settings_ ? settings_->backgroundColor() : 0xFFFFFFFF);
  const QColor ink = QColor::fromRgba(settings_ ? settings_->textColor() : 0xFF000000);
  const double bodySize = std::clamp(settings_ ? settings_->fontSize() : 20.0, 12.0, 42.0);
  const double summarySize = std::clamp(bodySize * 0.88, 12.0, 36.0);
  const QColor boxFill = dark ? mix(background, Qt::black, 0.22) : mix(background, Qt::white, 0.3);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ArticleReaderContent"));
  content->setAttribute(Qt::WA_TranslucentBackground);
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 96);
  column->setSpacing(14);

  const QString author = article.author.value_or(QString()).trimmed();
  if (!author.isEmpty()) {
    auto* chip = new AuthorStoryChip(author, ArticleReaderScreenState::kAuthorChipLine, [this, author] {
      spawn(Routes::current().openAuthor(this, AuthorRoute{author, std::nullopt}), QStringLiteral("author page"));
    });
    column->addWidget(chip);
  }
  const QList<Segment>& shown = state_->shownSegments();
  if (ArticleReaderScreenState::shouldShowArticleSummary(article, shown)) {
    auto* summary =
        new ArticleTextBox(article.displaySummary().value_or(QString()), Qt::transparent, ink, summarySize, tote);
    summary->setObjectName(QStringLiteral("article_body_summary"));
    column->addWidget(summary);
  }
  const QString emergency = ArticleReaderScreenState::buildEmergencyReadableText(article, state_->segments());
  if (!emergency.isEmpty()) {
    auto* box = new ArticleTextBox(emergency, boxFill, ink, bodySize, tote);
    box->setObjectName(QStringLiteral("article_body_emergency_fallback"));
    column->addWidget(box);
  }
  if (state_->segments().isEmpty()) {
    const QString summary = article.displaySummary().value_or(QString());
    auto* box = new ArticleTextBox(summary.isEmpty() ? ArticleReaderScreenState::kEmptyFallbackText : summary, boxFill,
                                   ink, bodySize, tote);
    box->setObjectName(QStringLiteral("article_body_empty_fallback"));
    column->addWidget(box);
  }

  const QList<Segment> segments = ArticleReaderScreenState::withoutThumbnails(shown);
  if (segments.isEmpty()) {
    if (const std::optional<QString>& error = state_->segmentsError()) {
      auto* box = new ArticleTextBox(*error, QColor::fromRgba(article_colors::kSegmentsErrorBox),
                                     QColor::fromRgba(article_colors::kSegmentsErrorText), bodySize * 0.8, tote);
      box->setObjectName(QStringLiteral("ArticleReaderSegmentsError"));
      column->addWidget(box);
    } else {
      auto* none = new ToteText(ArticleReaderScreenState::kNoContentText);
      none->setTextStyle(styled(theme.textTheme.bodyMedium, ink));
      column->addWidget(none);
    }
  } else {
    ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    inputs.settingsController = settings_;
    inputs.textTransform = state_->activeTextTransform(tote);
    if (tote) inputs.textDirection = Qt::RightToLeft;
    QPointer<ArticleReaderScreen> self(this);
    inputs.onBookTap = [self](BookCardData card) -> QCoro::Task<void> {
      if (self) self->openBookCard(card);
      co_return;
    };
    segmentsView_ = new ArticleSegmentsView(std::move(inputs));
    segmentsView_->setObjectName(QStringLiteral("ArticleReaderSegments"));
    column->addWidget(segmentsView_);
  }

  auto* heading = new ToteText(ArticleReaderScreenState::kRelatedHeading);
  heading->setObjectName(QStringLiteral("ArticleRelatedHeading"));
  heading->setTextStyle(styled(theme.textTheme.titleMedium, ink));
  column->addSpacing(8);
  column->addWidget(heading);
  auto* relatedHolder = new QWidget;
  related_ = new QVBoxLayout(relatedHolder);
  related_->setContentsMargins(0, 0, 0, 0);
  related_->setSpacing(10);
  column->addWidget(relatedHolder);
  column->addStretch(1);
  rebuildRelated();
  return content;
}

void ArticleReaderScreen::rebuildRelated() {
  if (!related_) return;
  while (QLayoutItem* item = related_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  relatedCards_.clear();
  const AppTheme& theme = AppTheme::current();
  const QColor ink = QColor::fromRgba(settings_ ? settings_->textColor() : 0xFF000000);
  QWidget* holder = related_->parentWidget();
  const QList<ArticleModel>& related = state_->relatedArticles();
  if (state_->relatedLoading()) {
    auto* spinner = new Spinner(Spinner::smallLook(), holder);
    spinner->setObjectName(QStringLiteral("ArticleRelatedLoading"));
    related_->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (related.isEmpty()) {
    auto* message = new ToteText(state_->relatedMessage().value_or(ArticleReaderScreenState::kRelatedNoneText), holder);
    message->setObjectName(QStringLiteral("ArticleRelatedMessage"));
    message->setTextStyle(styled(theme.textTheme.bodyMedium, ink));
    related_->addWidget(message);
  } else {
    for (const ArticleModel& article : related.mid(0, 3)) {
      auto* card = new RelatedArticleCard(
          article, ArticleReaderScreenState::relatedTitle(article), ArticleReaderScreenState::relatedMeta(article),
          [this, article] { openRelated(article); }, holder);
      related_->addWidget(card);
      relatedCards_ << card;
    }
  }
}

void ArticleReaderScreen::openRelated(const ArticleModel& article) {
  RecommendationService::instance().trackArticleOpen(article, QStringLiteral("article_reader_related_open"));
  spawn(Routes::current().openArticle(this, ArticleRoute{article.id, article.title, article}),
        QStringLiteral("related article"));
}

void ArticleReaderScreen::openBookCard(const BookCardData& card) {
  QPointer<ArticleReaderScreen> self(this);
  const auto open = [](QPointer<ArticleReaderScreen> self, BookCardData card) -> QCoro::Task<void> {
    const std::optional<BookModel> book = co_await self->state_->openBookFromCard(card);
    if (!self || !book) co_return;
    co_await Routes::current().openBook(self, std::make_shared<BookModel>(*book));
  };
  spawn(open(self, card), QStringLiteral("book card"));
}

void ArticleReaderScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor c = QColor::fromRgba(settings_ ? settings_->backgroundColor() : 0xFFFFFFFF);
  const bool dark = settings_ && settings_->isDarkMode();
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, dark ? mix(c, Qt::white, 0.06) : mix(c, Qt::white, 0.22));
  gradient.setColorAt(0.5, c);
  gradient.setColorAt(1, dark ? mix(c, Qt::black, 0.2) : mix(c, Qt::black, 0.04));
  painter.fillRect(rect(), gradient);
}

}  // namespace maralen
