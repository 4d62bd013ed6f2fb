#include "screens/root/home_rows_list.h"

#include "controllers/home/home_page_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/tote_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace maralen {

namespace {

// Titles a line shows before it ends; the rest would not fit anyway.
constexpr int kTitlesPerRow = 8;

template <typename Record, typename Title>
QStringList titlesOf(const QList<Record>& records, Title title) {
  QStringList out;
  for (const Record& record : records) {
    const QString text = title(record).simplified();
    if (!text.isEmpty()) out << text;
    if (out.size() == kTitlesPerRow) break;
  }
  return out;
}

}  // namespace

HomeRowsList::HomeRowsList(HomePageState* state, SettingsController* settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings) {
  setObjectName(QStringLiteral("HomeRowsList"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 14, 20, 14);
  column_->setSpacing(4);
  if (state_) connect(state_, &HomePageState::changed, this, &HomeRowsList::scheduleRebuild);
  if (settings_) connect(settings_, &SettingsController::themeChanged, this, &HomeRowsList::rebuild);
  rebuild();
}

QList<HomeRowsList::Row> HomeRowsList::rowsOf(const HomePageState& state) {
  const auto bookTitle = [](const BookModel& book) { return book.title; };
  const auto articleTitle = [](const ArticleModel& article) { return article.displayTitle(); };
  const QList<Row> all = {
      {QStringLiteral("books"), QStringLiteral("Кітаптар"), titlesOf(state.books(), bookTitle)},
      {QStringLiteral("categories"), QStringLiteral("Санаттар"),
       titlesOf(state.categories(), [](const BookCategory& category) { return category.name; })},
      {QStringLiteral("banners"), QStringLiteral("Ұсыныстар"),
       titlesOf(state.banners(), [](const BannerItem& banner) { return banner.title; })},
      {QStringLiteral("continueReading"), QStringLiteral("Оқуды жалғастыру"),
       titlesOf(state.continueReading(), [](const ContinueReadingItem& item) { return item.title; })},
      {QStringLiteral("articles"), QStringLiteral("Мақалалар"), titlesOf(state.articles(), articleTitle)},
      {QStringLiteral("authorArticles"), QStringLiteral("Авторлар мен кітаптар"),
       titlesOf(state.authorArticles(), articleTitle)},
      {QStringLiteral("storyArticles"), QStringLiteral("Әңгімелер"), titlesOf(state.storyArticles(), articleTitle)},
      {QStringLiteral("currentAffairsArticles"), QStringLiteral("Өзекті"),
       titlesOf(state.currentAffairsArticles(), articleTitle)},
  };
  QList<Row> shown;
  for (const Row& row : all)
    if (!row.titles.isEmpty()) shown << row;
  return shown;
}

void HomeRowsList::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    rebuild();
  });
}

void HomeRowsList::rebuild() {
  rows_ = state_ ? rowsOf(*state_) : QList<Row>();
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  TextStyle nameStyle = theme.textTheme.titleSmall;
  nameStyle.fontWeight = 700;
  nameStyle.color = theme.inks.ink.rgba();
  TextStyle titlesStyle = theme.textTheme.bodyMedium;
  titlesStyle.color = theme.inks.secondary.rgba();
  for (const Row& row : std::as_const(rows_)) {
    auto* name = new ToteText(row.name, this);
    name->setObjectName(QStringLiteral("HomeRowName"));
    name->setProperty("rowKey", row.key);
    name->setSettings(settings_);
    name->setTextStyle(nameStyle);
    column_->addWidget(name);
    // Server titles: shown as the plain text they are.
    auto* titles = new ToteText(row.titles.join(QStringLiteral(" · ")), this);
    titles->setObjectName(QStringLiteral("HomeRowTitles"));
    titles->setProperty("rowKey", row.key);
    titles->setSettings(settings_);
    titles->setTextStyle(titlesStyle);
    titles->setMaxLines(2);
    titles->setOverflow(TextOverflow::Ellipsis);
    column_->addWidget(titles);
    column_->addSpacing(8);
  }
  setVisible(!rows_.isEmpty());
  updateGeometry();
  update();
}

void HomeRowsList::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::forMode(settings_ && settings_->isDarkMode());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(card, theme.surfaces.card);
  painter.setPen(QPen(theme.inks.divider, 1));
  painter.drawPath(card);
}

}  // namespace maralen
