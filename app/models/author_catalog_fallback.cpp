#include "models/author_catalog_fallback.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace maralen {
namespace {

// The one form of a few classic authors whose names the catalogue spells in
// several ways. Matched exactly, after cleaning.
const QHash<QString, QString>& canonicalNames() {
  static const QHash<QString, QString> table{
      {QStringLiteral("Абай"), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("Абай Құнанбайұлы"), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("Ибраһим (Абай) Құнанбайұлы"), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("Мұхтар Омарханұлы Әуезов"), QStringLiteral("Мұхтар Әуезов")},
      {QStringLiteral("Мұхтар Әуезов"), QStringLiteral("Мұхтар Әуезов")},
      {QStringLiteral("Шәкәрім Құдайберді-ұлы"), QStringLiteral("Шәкәрім Құдайбердіұлы")},
      {QStringLiteral("Мағжан Жұмабаев"), QStringLiteral("Мағжан Жұмабайұлы")},
      {QStringLiteral("Жамбыл"), QStringLiteral("Жамбыл Жабаев")},
      {QStringLiteral("Ыбырай"), QStringLiteral("Ыбырай Алтынсарин")},
      {QStringLiteral("Ахмет"), QStringLiteral("Ахмет Байтұрсынұлы")},
  };
  return table;
}

// Texts that mark a field as something other than an author's name: notes
// of the catalogue, portals, collections and anonymous works.
const QStringList& rejectedFragments() {
  static const QStringList fragments{
      QStringLiteral("isbn"),          QStringLiteral("беттер саны"),
      QStringLiteral("жанр:"),         QStringLiteral("adebiet-alany"),
      QStringLiteral("rukhaniyat.kz"), QStringLiteral("әдеби қазына"),
      QStringLiteral("портал"),        QStringLiteral("ертегі"),
      QStringLiteral("бабалар сөзі"),  QStringLiteral("қазақ қаламгері"),
      QStringLiteral("белгісіз"),      QStringLiteral("unknown"),
      QStringLiteral("авторлар"),      QStringLiteral("жинақ"),
      QStringLiteral("антология"),     QStringLiteral("сөздік"),
      QStringLiteral("энциклопедия"),  QStringLiteral("фольклор"),
      QStringLiteral("халық ауыз"),    QStringLiteral("http://"),
      QStringLiteral("https://"),
  };
  return fragments;
}

bool isNameLetter(QChar c) {
  const char16_t u = c.unicode();
  if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) return true;
  if (u >= u'А' && u <= u'я') return true;
  return QStringView(u"ӘәІіҢңҒғҮүҰұҚқӨөҺһ").contains(c);
}

bool isStripped(QChar c) {
  return QStringView(u",;.\"«»").contains(c);
}

// The canonical form of a text whose white space is already single blanks.
QString canonicalOfSimple(const QString& simple) {
  qsizetype begin = 0;
  qsizetype end = simple.size();
  // Blanks inside the runs go with them ("« Абай »"), so that cleaning a
  // clean name changes nothing.
  const auto strip = [](QChar c) { return isStripped(c) || c.isSpace(); };
  while (begin < end && strip(simple.at(begin))) ++begin;
  while (end > begin && strip(simple.at(end - 1))) --end;
  const QString cleaned = begin == 0 && end == simple.size() ? simple : simple.mid(begin, end - begin);
  return canonicalNames().value(cleaned, cleaned);
}

// The name rule for a text whose white space is already single blanks.
bool isValidSimple(const QString& name) {
  if (name.size() < AuthorCatalogFallback::kMinNameLength || name.size() > AuthorCatalogFallback::kMaxNameLength)
    return false;
  bool letter = false;
  for (const QChar c : name) {
    if (c.isDigit() || c == u':' || c == u'/' || c == u'@') return false;
    letter = letter || isNameLetter(c);
  }
  if (!letter) return false;
  // One scan for all the fragments: names are checked for every book of the
  // catalogue each time the author row turns.
  static const QRegularExpression rejected = [] {
    QStringList escaped;
    for (const QString& fragment : rejectedFragments()) escaped << QRegularExpression::escape(fragment);
    return QRegularExpression(escaped.join(u'|'), QRegularExpression::CaseInsensitiveOption);
  }();
  return !rejected.match(name).hasMatch();
}

}  // namespace

QString AuthorCatalogFallback::canonicalize(const std::optional<QString>& text) {
  if (!text) return QString();
  return canonicalOfSimple(text->simplified());
}

bool AuthorCatalogFallback::isValidAuthorName(const QString& text) {
  return isValidSimple(text.simplified());
}

std::optional<QString> AuthorCatalogFallback::extractPrimaryAuthor(const QString& author) {
  if (QStringView(author).trimmed().isEmpty()) return std::nullopt;
  // A part counts only when its cleaned form is a name too, so that what
  // comes back always passes the same rules again.
  const auto accepted = [](QString part) -> std::optional<QString> {
    const QString simple = std::move(part).simplified();
    if (!isValidSimple(simple)) return std::nullopt;
    QString name = canonicalOfSimple(simple);
    if (name != simple && !isValidSimple(name)) return std::nullopt;
    return name;
  };
  // A web address would fall apart at its slashes into pieces that pass
  // for names ("kz", "books"); it is no part of any name.
  static const QRegularExpression addresses(QStringLiteral("(?:https?://|\\bwww\\.)\\S*"),
                                            QRegularExpression::CaseInsensitiveOption);
  QString field = author;
  if (field.contains(u"http", Qt::CaseInsensitive) || field.contains(u"www.", Qt::CaseInsensitive))
    field.remove(addresses);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= field.size(); ++i) {
    if (i < field.size() && !QStringView(u",;/&").contains(field.at(i))) continue;
    if (std::optional<QString> name = accepted(field.mid(start, i - start))) return name;
    start = i + 1;
  }
  return accepted(field);
}

std::optional<QString> AuthorCatalogFallback::extractPrimaryAuthor(const std::optional<QString>& author) {
  if (!author) return std::nullopt;
  return extractPrimaryAuthor(*author);
}

QString AuthorCatalogFallback::buildInitials(const QString& name) {
  static const QString kNone = QStringLiteral("А");
  const QString canonical = canonicalize(name);
  if (canonical.isEmpty()) return kNone;
  QStringList words;
  for (const QString& word : canonical.split(u' ')) {
    const QString trimmed = word.trimmed();
    if (!trimmed.isEmpty()) words << trimmed;
  }
  if (words.isEmpty()) return kNone;
  if (words.size() == 1) return words.first().left(2).toUpper();
  return (words.first().left(1) + words.last().left(1)).toUpper();
}

bool AuthorCatalogFallback::looksLikeKazakhAuthor(const QString& name) {
  for (const QChar c : name)
    if (QStringView(u"ӘәІіҢңҒғҮүҰұҚқӨөҺһ").contains(c)) return true;
  static const QStringList endings{
      QStringLiteral("ұлы"),    QStringLiteral("қызы"),  QStringLiteral("тегі"),  QStringLiteral("баев"),
      QStringLiteral("беков"),  QStringLiteral("ханов"), QStringLiteral("жанов"), QStringLiteral("құлов"),
      QStringLiteral("таев"),   QStringLiteral("сарин"), QStringLiteral("ова"),   QStringLiteral("ева"),
      QStringLiteral(" жырау"), QStringLiteral(" би"),   QStringLiteral(" ақын"),
  };
  for (const QString& ending : endings)
    if (name.endsWith(ending, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace maralen
