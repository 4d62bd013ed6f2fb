/*
 * Reduces lesson HTML to plain text and cuts it into headings and body paragraphs. paragraphs()
 * runs processRichText(), splits the result at blank lines and hands the non-empty parts to
 * paragraph(). A heading travels between these steps as text: processRichText() writes "## " and
 * paragraph() recognises and strips it, so both must agree on the mark. Tags are removed before
 * entities are decoded, so an escaped angle bracket survives as text and is not taken for a tag.
 */
#include "controllers/courses/lesson_rich_text.h"

#include <QRegularExpression>

#include <array>

namespace maralen {
namespace {

using Pattern = QRegularExpression;
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// Built once and shared by every thread that reads a lesson.
struct Patterns {
  Pattern lineBreak{QStringLiteral("<br\\s*/?>"), kUnicode};
  Pattern headingOpen{QStringLiteral("<h[1-6]>")};
  Pattern headingClose{QStringLiteral("</h[1-6]>")};
  Pattern anyTag{QStringLiteral("<[^>]*>")};
  // Needs at least three line breaks; the white space parts also take in further ones, so a run of
  // five folds in one match.
  Pattern blankLines{QStringLiteral("\\n\\s*\\n\\s*\\n"), kUnicode};
  // ASCII digits only, as the references are written.
  Pattern decimal{QStringLiteral("&#([0-9]+);")};
  Pattern hexadecimal{QStringLiteral("&#x([0-9a-fA-F]+);")};
  // Without the multiline option the caret matches just at the start of the text, while the second
  // branch matches anywhere: "## **Intro** one" becomes "Intro one".
  Pattern headingMarks{QStringLiteral("^#+\\s*|\\*\\*"), kUnicode};

  Patterns() {
    // optimize() compiles a pattern at once instead of at its first match.
    for (Pattern* p :
         {&lineBreak, &headingOpen, &headingClose, &anyTag, &blankLines, &decimal, &hexadecimal, &headingMarks})
      p->optimize();
  }
};

const Patterns& patterns() {
  // The language runs this initialisation once even when several threads arrive together; the
  // others wait for it.
  static const Patterns built;
  return built;
}

struct NamedEntity {
  QLatin1StringView name;
  QString character;
};

const std::array<NamedEntity, 13>& namedEntities() {
  static const std::array<NamedEntity, 13> table{{
      {QLatin1StringView("&nbsp;"), QStringLiteral(" ")},
      {QLatin1StringView("&lt;"), QStringLiteral("<")},
      {QLatin1StringView("&gt;"), QStringLiteral(">")},
      {QLatin1StringView("&amp;"), QStringLiteral("&")},
      {QLatin1StringView("&quot;"), QStringLiteral("\"")},
      {QLatin1StringView("&apos;"), QStringLiteral("'")},
      {QLatin1StringView("&ldquo;"), QStringLiteral("\"")},
      {QLatin1StringView("&rdquo;"), QStringLiteral("\"")},
      {QLatin1StringView("&lsquo;"), QStringLiteral("'")},
      {QLatin1StringView("&rsquo;"), QStringLiteral("'")},
      {QLatin1StringView("&ndash;"), QString(QChar(0x2013))},
      {QLatin1StringView("&mdash;"), QString(QChar(0x2014))},
      {QLatin1StringView("&hellip;"), QString(QChar(0x2026))},
  }};
  return table;
}

// Every match of `pattern` replaced by the character its first group names
// in `base`; references that name no character are kept.
QString replaceReferences(const QString& text, const Pattern& pattern, int base) {
  QString out;
  // End of the last reference replaced. A skipped reference does not move it, so its text is
  // copied with the next stretch.
  qsizetype last = 0;
  bool any = false;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const QStringView digits = match.capturedView(1);
    // Past six hex or seven decimal digits (leading zeros aside) the value
    // is above U+10FFFF; the count keeps the reading from overflowing.
    qsizetype start = 0;
    while (start + 1 < digits.size() && digits[start] == u'0') ++start;
    // The loop leaves at least one digit: "0000065" becomes "65", and "0" stays "0".
    const QStringView significant = digits.mid(start);
    bool ok = significant.size() <= (base == 16 ? 6 : 7);
    const uint code = ok ? significant.toUInt(&ok, base) : 0;
    if (!ok || code > 0x10FFFF || QChar::isSurrogate(code)) continue;
    any = true;
    out += QStringView(text).mid(last, match.capturedStart() - last);
    const char32_t character = code;
    // Above U+FFFF this appends two UTF-16 units: 128512 (0x1F600) becomes a surrogate pair.
    out += QString::fromUcs4(&character, 1);
    last = match.capturedEnd();
  }
  if (!any) return text;
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

QString LessonRichText::decodeHtmlEntities(const QString& text) {
  if (!text.contains(u'&')) return text;
  QString out = text;
  for (const NamedEntity& entity : namedEntities()) out.replace(entity.name, entity.character);
  out = replaceReferences(out, patterns().decimal, 10);
  return replaceReferences(out, patterns().hexadecimal, 16);
}

QString LessonRichText::processRichText(const QString& text) {
  const Patterns& p = patterns();
  QString out = text;
  if (out.contains(u'<')) {
    out.replace(p.lineBreak, QStringLiteral("\n"));
    for (const QLatin1StringView tag :
         {QLatin1StringView("<p>"), QLatin1StringView("</p>"), QLatin1StringView("<div>"), QLatin1StringView("</div>")})
      out.replace(tag, QStringLiteral("\n"));
    out.replace(p.headingOpen, QStringLiteral("\n## "));
    out.replace(p.headingClose, QStringLiteral("\n"));
    // Has to come last, since it would delete the tags that the steps above turn into line breaks.
    out.replace(p.anyTag, QString());
  }
  out = decodeHtmlEntities(out);
  // Folding follows decoding because a reference such as "&#10;" can add a line break.
  out.replace(p.blankLines, QStringLiteral("\n\n"));
  return out.trimmed();
}

LessonParagraph LessonRichText::paragraph(const QString& part) {
  LessonParagraph paragraph;
  // Tests the very first characters, so leading blanks would hide a mark; paragraphs() trims
  // before calling.
  if (part.startsWith(u'#') || part.startsWith(QLatin1StringView("**"))) {
    paragraph.heading = true;
    QString text = part;
    text.replace(patterns().headingMarks, QString());
    paragraph.text = text.trimmed();
  } else {
    paragraph.text = part;
  }
  return paragraph;
}

QList<LessonParagraph> LessonRichText::paragraphs(const QString& text) {
  QList<LessonParagraph> out;
  const QString processed = processRichText(text);
  // The parts are views into `processed`, which has to live until the loop ends.
  for (const QStringView part : QStringView(processed).split(QStringLiteral("\n\n"))) {
    const QStringView trimmed = part.trimmed();
    if (trimmed.isEmpty()) continue;
    out.append(paragraph(trimmed.toString()));
  }
  return out;
}

}  // namespace maralen
