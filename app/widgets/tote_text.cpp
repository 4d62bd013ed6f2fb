/*
 * Turns a text or span tree into what is shown, in two stages. The first cleans and converts the
 * source, picks the style from the result and keeps all three; the second hands them to the layout
 * with font, options and direction. Changes to text, span, style or script go through both, while
 * alignment, wrapping or line limits need the second alone. A script change heard out of sight
 * just marks the view stale, and the getters, measuring, showing and painting catch up before they
 * use the kept results.
 */
#include "widgets/tote_text.h"

#include "controllers/settings_controller.h"
#include "services/diagnostic_sanitizer.h"
#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/views_set_aside.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace maralen {

namespace {

// The cleaner of error-like texts, in the application context. Until another
// is installed, the user-visible cleaner of the error texts does the work.
struct SanitizerSlot {
  ToteText::Sanitizer sanitize;
};

}  // namespace

// This build, made on the empty text, sets built_, so later rebuilds can compare with what is
// already shown.
ToteText::ToteText(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  rebuild();
}

// An empty `text` equals text_ and setText returns at once; the delegated constructor has already
// built the empty view.
ToteText::ToteText(const QString& text, QWidget* parent) : ToteText(parent) {
  setText(text);
}

ToteText::~ToteText() = default;

void ToteText::setSanitizer(Sanitizer sanitizer) {
  AppContext::current().get<SanitizerSlot>().sanitize = std::move(sanitizer);
}

// An empty function in the slot counts as none installed, so setting one brings the default
// cleaner back. Without a context the default works too.
QString ToteText::sanitize(const QString& text) {
  AppContext* context = AppContext::currentOrNull();
  const SanitizerSlot* slot = context ? context->find<SanitizerSlot>() : nullptr;
  return slot && slot->sanitize ? slot->sanitize(text) : sanitizePotentialUserVisibleText(text);
}

// Cleaning comes first, so the cleaner sees the source wording and not converted letters or the
// isolates put around digits.
QString ToteText::transformText(const QString& text, bool toteOn) {
  if (text.isEmpty()) return text;
  return ToteTextTransformer::convertForScript(sanitize(text), toteOn);
}

// Works bottom up: each child is converted first, and a span takes the Kazakh face if its own text
// or anything below it came out in tote script. A span that isn't text passes through unchanged.
TextSpan ToteText::transformSpan(const TextSpan& span, bool toteOn) {
  if (!span.isText()) return span;
  TextSpan out;
  out.children.reserve(span.children.size());
  bool tote = false;
  for (const TextSpan& child : span.children) {
    out.children.push_back(transformSpan(child, toteOn));
    tote = tote || spanContainsToteScript(out.children.back());
  }
  if (span.text) {
    out.text = transformText(*span.text, toteOn);
    tote = tote || ToteTextTransformer::containsToteScript(*out.text);
  }
  out.style = resolveTextStyle(span.style, tote);
  return out;
}

bool ToteText::spanContainsToteScript(const TextSpan& span) {
  if (!span.isText()) return false;
  if (span.text && ToteTextTransformer::containsToteScript(*span.text)) return true;
  for (const TextSpan& child : span.children) {
    if (spanContainsToteScript(child)) return true;
  }
  return false;
}

// With tote script and no style given, the result is a new style that sets just the face; a face
// already named is kept.
std::optional<TextStyle> ToteText::resolveTextStyle(const std::optional<TextStyle>& style, bool hasTote) {
  if (!hasTote) return style;
  if (style && style->fontFamily) return style;
  TextStyle resolved = style.value_or(TextStyle{});
  resolved.fontFamily = AppTheme::kazakhTextFontFamily();
  return resolved;
}

// While a span is set, the new text is stored but not shown: rebuild finds the same result and
// stops there. It appears once setSpan gets nullopt.
void ToteText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  rebuild();
}

void ToteText::setSpan(std::optional<TextSpan> span) {
  if (span == span_) return;
  span_ = std::move(span);
  rebuild();
}

// Needs a full rebuild because the resolved style depends on whether the shown text holds tote
// script.
void ToteText::setTextStyle(std::optional<TextStyle> style) {
  if (style == style_) return;
  style_ = std::move(style);
  rebuild();
}

void ToteText::setTextAlignment(std::optional<Qt::Alignment> alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  updateLayoutContent();
}

void ToteText::setTextDirection(std::optional<Qt::LayoutDirection> direction) {
  if (direction == direction_) return;
  direction_ = direction;
  updateLayoutContent();
}

void ToteText::setSoftWrap(std::optional<bool> softWrap) {
  if (softWrap == softWrap_) return;
  softWrap_ = softWrap;
  updateLayoutContent();
}

void ToteText::setOverflow(std::optional<TextOverflow> overflow) {
  if (overflow == overflow_) return;
  overflow_ = overflow;
  updateLayoutContent();
}

void ToteText::setMaxLines(std::optional<int> maxLines) {
  if (maxLines == maxLines_) return;
  maxLines_ = maxLines;
  updateLayoutContent();
}

// Null is a choice too: explicitSettings_ keeps attachSettings from falling back to the process's
// settings, so the text stays unconverted.
void ToteText::setSettings(SettingsController* settings) {
  explicitSettings_ = true;
  if (settingsConnection_) disconnect(settingsConnection_);
  settings_ = settings;
  if (settings)
    settingsConnection_ = connect(settings, &SettingsController::scriptChanged, this, &ToteText::followScript);
  rebuild();
}

// Tried at every rebuild, so a view built before the settings existed finds them at its next one.
// settings_ turns null when its controller is destroyed, and the search then starts again.
void ToteText::attachSettings() {
  // The process's settings, once they exist.
  if (explicitSettings_ || settings_) return;
  SettingsController* settings = SettingsController::existing();
  if (!settings) return;
  settings_ = settings;
  settingsConnection_ = connect(settings, &SettingsController::scriptChanged, this, &ToteText::followScript);
}

void ToteText::followScript() {
  // Out of sight the conversion waits: a screen under another, or views
  // about to be deleted, may never show it.
  if (built_ && isOutOfSight(this)) {
    stale_ = true;
    // Views set aside are never measured again: a layout that measured
    // one would have it catch up.
    if (!isSetAside(this)) updateGeometry();
    return;
  }
  rebuild();
}

// `tellLayouts` is false when catching up: that often happens while a layout is measuring, and
// updateGeometry there would ask for another pass.
void ToteText::rebuild(bool tellLayouts) {
  // Cleared before anything else: updateLayoutContent asks shownDirection, whose catchUp would
  // otherwise enter rebuild again without end.
  stale_ = false;
  attachSettings();
  const bool toteOn = settings_ && settings_->useToteScript();
  std::optional<TextSpan> shownSpan;
  QString shownText;
  bool hasTote = false;
  if (span_) {
    shownSpan = transformSpan(*span_, toteOn);
    shownText = shownSpan->plainText();
    hasTote = spanContainsToteScript(*shownSpan);
  } else {
    shownText = transformText(text_, toteOn);
    hasTote = ToteTextTransformer::containsToteScript(shownText);
  }
  std::optional<TextStyle> resolvedStyle = resolveTextStyle(style_, hasTote);
  // A text the script leaves as it is (Latin, no digits) keeps its layout:
  // nothing around it is laid out or painted again.
  if (built_ && shownText == shownText_ && shownSpan == shownSpan_ && hasTote == hasTote_ &&
      resolvedStyle == resolvedStyle_)
    return;
  built_ = true;
  shownSpan_ = std::move(shownSpan);
  shownText_ = std::move(shownText);
  hasTote_ = hasTote;
  resolvedStyle_ = std::move(resolvedStyle);
  updateLayoutContent(tellLayouts);
}

// A Latin text with digits gains isolates under the tote setting, but those aren't tote letters,
// so it keeps the widget's own direction.
Qt::LayoutDirection ToteText::shownDirection() const {
  catchUp();
  if (direction_) return *direction_;
  return hasTote_ ? Qt::RightToLeft : layoutDirection();
}

TextLayoutOptions ToteText::layoutOptions() const {
  TextLayoutOptions options;
  options.alignment = alignment_;
  options.softWrap = softWrap_.value_or(true);
  options.maxLines = maxLines_;
  options.overflow = overflow_.value_or(TextOverflow::Clip);
  return options;
}

// Works from the results of the last rebuild and converts nothing. The resolved style sits at the
// root, around the span's own styles.
void ToteText::updateLayoutContent(bool tellLayouts) {
  TextSpan root =
      shownSpan_ ? TextSpan::group(resolvedStyle_, {*shownSpan_}) : TextSpan::plain(shownText_, resolvedStyle_);
  layout_.setContent(std::move(root), font());
  layout_.setOptions(layoutOptions());
  layout_.setDirection(shownDirection());
  if (tellLayouts) updateGeometry();
  update();
}

QString ToteText::displayedText() {
  catchUp();
  return layout_.shownText(width());
}

QSize ToteText::sizeHint() const {
  catchUp();
  const QSizeF natural = layout_.naturalSize();
  // Rounded up, since a width of 40.2 cut to 40 would be too narrow for its own line.
  return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

QSize ToteText::minimumSizeHint() const {
  // Wrapping or elided text may be narrower than its natural width; its
  // height then comes from heightForWidth.
  const bool shrinks = softWrap_.value_or(true) || overflow_.value_or(TextOverflow::Clip) != TextOverflow::Clip;
  const QSize natural = sizeHint();
  // A natural width of 180 may shrink to 24, while one of 15 stays 15.
  return shrinks ? QSize(std::min(natural.width(), 24), natural.height()) : natural;
}

int ToteText::heightForWidth(int width) const {
  catchUp();
  return int(std::ceil(layout_.sizeForWidth(width).height()));
}

bool ToteText::event(QEvent* event) {
  // Catches up before the view is first painted in sight.
  if (event->type() == QEvent::Show) catchUp();
  return QWidget::event(event);
}

void ToteText::paintEvent(QPaintEvent*) {
  catchUp();
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  layout_.paint(painter, QRectF(rect()), palette().color(foregroundRole()));
}

// The font and the fallback direction are handed to the layout, so it must get them again; the
// colour is read at painting.
void ToteText::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange: updateLayoutContent(); break;
    default: break;
  }
  QWidget::changeEvent(event);
}

}  // namespace maralen
