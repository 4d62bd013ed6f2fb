/*
 * Supplies the pieces that watch screens share: the header texts, the scroll area and the
 * question-then-delete flow. The functions work on what the caller passes in and keep nothing
 * between calls. The delete flow waits twice, for the answer and for the deletion, and after each
 * wait checks that the screen still exists.
 */
#include "screens/media/watch_screen_parts.h"

#include "theme/app_theme.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/tote_text.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen {
namespace {

TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

}  // namespace

void addWatchHeader(QVBoxLayout* column, QWidget* parent, const QString& prefix, const QString& title,
                    const QString& subtitle, const std::optional<QString>& introduction) {
  const AppTheme& theme = AppTheme::current();
  auto* titleView = new ToteText(title, parent);
  titleView->setObjectName(prefix + QStringLiteral("Title"));
  TextStyle titleStyle = inked(theme.textTheme.headlineSmall, theme.inks.ink);
  titleStyle.fontWeight = 700;
  titleView->setTextStyle(titleStyle);
  column->addWidget(titleView);
  auto* subtitleView = new ToteText(subtitle, parent);
  subtitleView->setObjectName(prefix + QStringLiteral("Subtitle"));
  subtitleView->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
  column->addWidget(subtitleView);
  const QString shown = introduction.value_or(QString()).trimmed();
  // A missing or blank introduction adds no widget, so the column gets no extra gap.
  if (shown.isEmpty()) return;
  auto* intro = new ToteText(shown, parent);
  intro->setObjectName(prefix + QStringLiteral("Introduction"));
  intro->setTextStyle(inked(theme.textTheme.bodyLarge, theme.inks.ink));
  column->addWidget(intro);
}

QScrollArea* makeWatchScroll(QWidget* body) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  // The scroll area takes ownership of the body.
  scroll->setWidget(body);
  // The backdrop shows through: setWidget turns the fill on.
  body->setAutoFillBackground(false);
  return scroll;
}

QCoro::Task<bool> confirmWatchDelete(QWidget* screen, WatchScreenState* state, QString title, QString text) {
  // A second request during a running deletion ends here, before any question appears.
  if (state->isDeleting()) co_return false;
  const QPointer<QWidget> self(screen);
  const QPointer<WatchScreenState> guard(state);
  ConfirmDialog::Options options;
  options.title = std::move(title);
  options.text = std::move(text);
  options.yesLabel = QStringLiteral("Өшіру");
  options.noLabel = QStringLiteral("Бас тарту");
  options.destructive = true;
  const bool yes = co_await ConfirmDialog::ask(screen, options);
  // The screen or its state may be destroyed while the dialog is open.
  if (!yes || !self || !guard) co_return false;
  const bool deleted = co_await guard->deleteItem();
  // A failed deletion leaves the screen open. The state is not used past this point, so checking
  // the screen is enough.
  if (!self || !deleted) co_return false;
  // The true result tells the opener that the item is gone.
  AppNavigator::pop(self, QVariant(true));
  co_return true;
}

}  // namespace maralen
