/*
 * Builds a screen out of four stacked views, of which one is in front at a time, and picks it from
 * what the state object reports. The constructor makes the views once. Each changed signal then
 * runs rebuild(), which copies the state into the model and the widgets. Taps and pulls go the
 * other way: a retry or a pull calls refresh() on the state, and a tapped card is turned into a
 * list position and opened as a route. When that route ends, the state is told, provided the
 * screen still exists.
 */
#include "screens/articles/featured_article_lists_screen.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/articles/featured_article_grid.h"
#include "widgets/model_list_view.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Takes the style by value, so the theme's shared text style keeps its own colour.
TextStyle styled(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// Equal stretches above and below keep the parts in the middle at any height. The holder starts
// without a parent; the stacked layout it is added to gives it one.
QWidget* centred(const QList<QWidget*>& parts) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  for (QWidget* part : parts) column->addWidget(part, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return holder;
}

}  // namespace

SpecialArticlesScreen::SpecialArticlesScreen(QList<ArticleModel> seed, QString family, SettingsController* settings,
                                             QWidget* parent)
    : QWidget(parent), state_(new SpecialArticlesScreenState(std::move(seed), std::move(family), this)) {
  setObjectName(QStringLiteral("SpecialArticlesScreen"));
  // Without a controller from the caller the existing one is used. That may be null too, and the
  // screen is then laid out left to right.
  if (!settings) settings = SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  // Script and direction are read here only. rebuild() doesn't touch them, so a screen already
  // built keeps the arrow and the side it started with.
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 16, 6);
  row->setSpacing(8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("SpecialArticlesBack"));
  back->setAutoRaise(true);
  back->setFixedSize(40, 40);
  back->setToolTip(ToteTextTransformer::transform(QStringLiteral("Артқа")));
  auto* arrow =
      new ArticleGlyphView(tote ? article_glyphs::kArrowForward : article_glyphs::kArrowBack, 24, theme.inks.ink, back);
  // (40 - 24) / 2 = 8 puts the 24 pixel glyph in the middle of the 40 pixel button.
  arrow->move(8, 8);
  connect(back, &QToolButton::clicked, this, [this] { AppNavigator::back(this); });
  row->addWidget(back);
  title_ = new ToteText(SpecialArticlesScreenState::kTitle, bar);
  title_->setObjectName(QStringLiteral("SpecialArticlesTitle"));
  title_->setTextStyle(styled(theme.textTheme.titleLarge, theme.inks.ink));
  row->addWidget(title_, 1);
  column->addWidget(bar);

  auto* stack = new QWidget(this);
  views_ = new QStackedLayout(stack);
  auto* spinner = new Spinner(Spinner::pageLook());
  spinner->setObjectName(QStringLiteral("SpecialArticlesLoading"));
  loadingView_ = centred({spinner});
  views_->addWidget(loadingView_);

  errorText_ = new ToteText(QString());
  errorText_->setObjectName(QStringLiteral("SpecialArticlesError"));
  errorText_->setTextStyle(styled(theme.textTheme.bodyLarge, theme.inks.ink));
  errorText_->setTextAlignment(Qt::AlignHCenter);
  auto* retry = new QPushButton(ToteTextTransformer::transform(SpecialArticlesScreenState::kRetryText));
  retry->setObjectName(QStringLiteral("SpecialArticlesRetry"));
  retry->setProperty("buttonKind", QStringLiteral("text"));
  connect(retry, &QPushButton::clicked, this, [this] { state_->refresh(true); });
  errorView_ = centred({new ArticleGlyphView(article_glyphs::kError, 48, theme.inks.error), errorText_, retry});
  views_->addWidget(errorView_);

  auto* emptyText = new ToteText(SpecialArticlesScreenState::kEmptyText);
  emptyText->setObjectName(QStringLiteral("SpecialArticlesEmpty"));
  emptyText->setTextStyle(styled(theme.textTheme.bodyLarge, theme.inks.secondary));
  emptyView_ = centred({new ArticleGlyphView(article_glyphs::kStarOutline, 48, theme.inks.secondary), emptyText});
  views_->addWidget(emptyView_);

  listView_ = new QWidget;
  auto* listColumn = new QVBoxLayout(listView_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  model_ = new SpecialArticleGridModel(this);
  // The delegate is deleted by hand in the destructor, while the model goes with the screen as its
  // child.
  delegate_ = new SpecialArticleGridDelegate(model_);
  list_ = new ModelListView(listView_);
  list_->setObjectName(QStringLiteral("SpecialArticlesGrid"));
  ModelListView::Spacing spacing;
  spacing.side = SpecialArticleGridDelegate::kSide;
  spacing.between = SpecialArticleGridDelegate::kGap;
  spacing.top = 8;
  spacing.bottom = 24;
  list_->setSpacing(spacing);
  list_->setModel(model_);
  list_->setDelegate(delegate_);
  connect(list_, &ModelListView::refreshPulled, this, [this] { state_->refresh(false); });
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int region) {
    // A row holds two cards, and regions 1 and 2 are its first and second: row 3, region 2 gives 3
    // * 2 + 2 - 1 = 7. Taps on other regions are ignored.
    if (region == 1 || region == 2) openArticleAt(row * 2 + region - 1);
  });
  listColumn->addWidget(list_, 1);
  moreSpinner_ = new Spinner(Spinner::smallLook(), listView_);
  moreSpinner_->setObjectName(QStringLiteral("SpecialArticlesLoadingMore"));
  listColumn->addWidget(moreSpinner_, 0, Qt::AlignHCenter);
  views_->addWidget(listView_);
  column->addWidget(stack, 1);

  connect(state_, &SpecialArticlesScreenState::changed, this, &SpecialArticlesScreen::rebuild);
  // The signal reports later changes only, so the first view has to be chosen by hand.
  rebuild();
}

SpecialArticlesScreen::~SpecialArticlesScreen() {
  // The order matters: the state is disposed first, then the list lets go of the model and the
  // delegate, and only then is the delegate deleted. The list is a child widget and outlives this
  // body, so it would otherwise hold a dangling delegate.
  state_->dispose();
  list_->setModel(nullptr);
  list_->setDelegate(nullptr);
  delete delegate_;
}

QString SpecialArticlesScreen::shownView() const {
  QWidget* current = views_->currentWidget();
  if (current == loadingView_) return QStringLiteral("loading");
  if (current == errorView_) return QStringLiteral("error");
  if (current == emptyView_) return QStringLiteral("empty");
  return QStringLiteral("list");
}

void SpecialArticlesScreen::rebuild() {
  const QList<ArticleModel>& shown = state_->shownArticles();
  // Many changes touch only flags such as isLoadingMore(). Comparing first spares the model a
  // reset when the articles are the same.
  if (model_->articles() != shown) model_->setArticles(shown);
  list_->setRefreshing(false);
  moreSpinner_->setVisible(state_->isLoadingMore());
  // Loading wins over everything else. An error is shown only when there are no articles: if a
  // refresh fails with 20 articles present, the list stays in front.
  if (state_->isLoading()) {
    views_->setCurrentWidget(loadingView_);
  } else if (shown.isEmpty() && state_->error()) {
    errorText_->setText(*state_->error());
    views_->setCurrentWidget(errorView_);
  } else if (shown.isEmpty()) {
    views_->setCurrentWidget(emptyView_);
  } else {
    views_->setCurrentWidget(listView_);
  }
}

void SpecialArticlesScreen::openArticleAt(int at) {
  const QList<ArticleModel>& shown = state_->shownArticles();
  // The second half of the last row can be empty: with 5 articles, row 2, region 2 asks for
  // position 5 and is turned away here.
  if (at < 0 || at >= shown.size()) return;
  const ArticleModel article = shown.at(at);
  // The reader may stay open longer than this screen lives, so the pointer is checked again after
  // the wait.
  QPointer<SpecialArticlesScreen> self(this);
  // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
  // coroutine's frame, while captures would die with the lambda when this method returns.
  const auto open = [](QPointer<SpecialArticlesScreen> self, ArticleModel article) -> QCoro::Task<void> {
    // Named, not temporaries of the awaited expression: GCC 12 can destroy
    // those twice, and the route's record shares its texts with the list.
    ArticleRoute route{article.id, article.title, article};
    QCoro::Task<void> reading = Routes::current().openArticle(self, std::move(route));
    co_await reading;
    if (self) self->state_->articleClosed();
  };
  spawn(open(self, article), QStringLiteral("article from the list"));
}

void SpecialArticlesScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::current().scaffoldBackground);
}

}  // namespace maralen
