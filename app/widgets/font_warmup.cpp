#include "widgets/font_warmup.h"

#include "theme/app_theme.h"
#include "widgets/author_circles_section.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home_discovery_view.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/material_glyph.h"
#include "widgets/text_span_layout.h"

#include <QTextLayout>

#include <optional>

namespace maralen {

namespace {

// The fonts of the views, as they measure and draw with them.
struct Fonts {
  // The faces do not change with the mode.
  const AppTheme theme = AppTheme::light();
  const AppTheme::TextTheme text = theme.textTheme;
  const QFont base = theme.font();
  QList<QFont> list;
  const QList<QFont>* before = nullptr;

  void add(const QFont& font) {
    if (!list.contains(font) && !(before && before->contains(font))) list << font;
  }
  void styled(TextStyle style, std::optional<int> weight = std::nullopt) {
    if (weight) style.fontWeight = *weight;
    add(TextSpanLayout::fontFor(style, base));
  }
  // What a view draws with its painter takes the view's font for what it
  // leaves unset.
  void drawn(const QFont& font) { add(font.resolve(base)); }
};

}  // namespace

QList<QFont> FontWarmup::firstScreenFonts() {
  // The home: its header, the day's pick, the shelves' and summaries'
  // tiles, the navigation bar.
  Fonts f;
  f.add(f.base);
  f.styled(f.text.bodyLarge);
  f.styled(f.text.bodyMedium);
  f.styled(f.text.bodyMedium, 700);
  f.styled(f.text.bodyMedium, 600);
  f.styled(f.text.bodySmall);
  f.styled(f.text.bodySmall, 600);
  f.styled(f.text.labelLarge);
  f.styled(f.text.labelMedium);
  f.styled(f.text.titleMedium);
  f.styled(f.text.headlineLarge);
  f.drawn(DiscoveryWordmark::wordmarkFont());
  for (const bool tote : {false, true}) f.drawn(DiscoveryScriptToggle::faceFont(tote));
  for (const int size : {24, 22, 18, 20, 16, 34}) f.drawn(material_glyphs::font(size));
  for (const bool selected : {true, false}) f.add(HomeRootNavItem::labelFont(f.base, false, selected));
  return f.list;
}

QList<QFont> FontWarmup::laterFonts() {
  const QList<QFont> first = firstScreenFonts();
  Fonts f;
  f.before = &first;
  f.styled(f.text.bodySmall, 700);
  f.styled(f.text.titleSmall);
  f.styled(f.text.titleLarge);
  f.styled(f.text.titleLarge, 700);
  f.styled(f.text.headlineSmall);
  f.styled(f.text.headlineSmall, 700);
  f.styled(f.text.headlineMedium);
  // Texts in the Kazakh face at the sizes and weights the profile, the
  // shelves and the sign-in draw them, as a style and as a plain face.
  const QString family = AppTheme::kazakhTextFontFamily();
  for (const int weight : {600, 700, 400})
    for (const int size : {12, 13, 14, 15, 16, 18}) {
      TextStyle style = f.text.bodyMedium;
      style.fontSize = size;
      f.styled(style, weight);
      QFont plain(family);
      plain.setPixelSize(size);
      plain.setWeight(QFont::Weight(weight));
      f.add(plain);
    }
  for (const int size : {24, 34}) {
    QFont plain(family);
    plain.setPixelSize(size);
    plain.setWeight(QFont::Bold);
    f.add(plain);
  }
  // The shelf's author row: its title and pool line, and the names, counts
  // and initials its tiles draw with their painter, eleven in a frame.
  TextStyle rowTitle = f.text.titleMedium;
  rowTitle.fontSize = 17;
  f.styled(rowTitle, 700);
  TextStyle rowPool = f.text.bodySmall;
  rowPool.fontSize = 12;
  f.styled(rowPool);
  f.add(AuthorCircleTile::nameFont(f.base));
  f.add(AuthorCircleTile::badgeFont(f.base));
  f.add(AuthorCircleTile::initialsFont(f.base));
  return f.list;
}

void FontWarmup::load(const QFont& font) {
  const bool glyphs = font.styleStrategy() & QFont::NoFontMerging;
  // Each script of the text is shaped in the face that has its letters:
  // the font's own, or the fallback it names.
  const QString sample = glyphs ? QString(QChar(0xE88F)) : QStringLiteral(u"Қазақ әдебиеті Ғылым 2026 Abc قازاق ٴتىلى");
  QTextLayout layout(sample, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
}

FontWarmup::FontWarmup(QList<QFont> first, QList<QFont> later, QObject* parent)
    : QObject(parent), fonts_(std::move(first)), first_(fonts_.size()) {
  fonts_ << later;
  // A face a turn: whatever else comes (a frame, a click, the home being
  // made) goes between two of them.
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &FontWarmup::step);
  timer_.start();
  if (first_ == 0)
    firstLoaded_.complete();
  else
    cap_.start(kFirstCapMs, [done = firstLoaded_]() mutable { done.complete(); });
}

FontWarmup::~FontWarmup() {
  firstLoaded_.complete();
}

void FontWarmup::pause() {
  timer_.stop();
}

void FontWarmup::resume() {
  if (next_ < fonts_.size()) timer_.start();
}

void FontWarmup::step() {
  if (next_ < fonts_.size()) load(fonts_[next_++]);
  if (next_ >= first_) {
    cap_.cancel();
    firstLoaded_.complete();
  }
  if (next_ < fonts_.size()) return;
  // The fonts stay: the toolkit's cache lets go of a face no font holds
  // once it has grown, and a screen would load it again.
  timer_.stop();
}

}  // namespace maralen
