/*
 * Makes the shared pieces of the profile's cards: styled text, the rounded panel around a card's
 * content, and rows of metric pills that follow the script.
 */
#include "widgets/profile/profile_card_parts.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/discovery_glass.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/profile/reader_metric_pill.h"
#include "widgets/tote_text.h"
#include "widgets/wrap_row.h"

#include <QPointer>
#include <QVBoxLayout>

namespace maralen::profile_parts {

ToteText* text(const QString& value, int pixels, int weight, QColor color, QWidget* parent) {
  auto* view = new ToteText(value, parent);
  TextStyle style = AppTheme::current().textTheme.bodyMedium;
  style.fontSize = pixels;
  style.fontWeight = weight;
  style.color = color.rgba();
  view->setTextStyle(style);
  view->setSoftWrap(true);
  return view;
}

// `self` must have no layout yet, since Qt does not install a second one on a widget.
void wrapInCard(QWidget* self, QWidget* content) {
  AppPanel::Style style;
  style.cornerRadius = 20;
  style.padding = QMargins(0, 0, 0, 0);
  style.color = AppTheme::current().components.cardFill;
  auto* panel = new AppPanel(content, style, self);
  auto* outer = new QVBoxLayout(self);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
}

WrapRow* metricPillRow(std::initializer_list<PillSpec> specs, QWidget* owner, QWidget* parent,
                       QList<ReaderMetricPill*>& pills) {
  auto* row = new WrapRow(8, parent);
  // Guarded pointers turn null when a pill is deleted, so a later script change skips it.
  QList<QPointer<ReaderMetricPill>> made;
  for (const PillSpec& spec : specs) {
    auto* pill = new ReaderMetricPill(spec.icon, QString::fromUtf8(spec.label), 0, row);
    row->addWidget(pill);
    pills << pill;
    made << pill;
  }
  // Run once below and again at each script change, so the first layout and later ones take the
  // same path. Each pill has a fixed size and must be given its new hint here to change width.
  // `row` is held by a plain pointer and has to live as long as the connection, which ends with
  // `owner`.
  const auto follow = [row, made] {
    row->setLayoutDirection(profile_paint::direction());
    for (ReaderMetricPill* pill : made) {
      if (!pill) continue;
      pill->setFixedSize(pill->sizeHint());
      pill->update();
    }
  };
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::scriptChanged, owner, follow);
  follow();
  return row;
}

}  // namespace maralen::profile_parts
