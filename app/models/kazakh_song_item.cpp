/*
 * Works out the song type, rhythm, instrument and accompaniment labels of a song. Each method
 * returns the stored attribute when it is not blank; otherwise it runs through rules on the
 * category code and on words in the song's texts, and ends in a general label. The rules are tried
 * from top to bottom and the first match wins, so their order is part of the result. The
 * accompaniment also depends on the instrument label.
 */
#include "models/kazakh_song_item.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

namespace maralen {
namespace {

// The kobyz players and the folk ensemble the instrument rule knows by
// name, and the poet whose songs march.
const char16_t* const kKobyzNames[] = {u"қорқыт", u"ықылас"};
const char16_t kFolkEnsembleName[] = u"құрманғазы";
const char16_t kMarchPoetName[] = u"махамбет";

// Normalised so that " kui " matches the upper-case codes in the rules.
QString code(const KazakhSongItem& song) {
  return song.categoryCode.trimmed().toUpper();
}

bool isOneOf(const QString& value, std::initializer_list<const char16_t*> options) {
  for (const char16_t* option : options)
    if (value == QStringView(option)) return true;
  return false;
}

// Finds parts of words too, and is case-sensitive. Callers pass lower-cased text, so the words
// listed must be in lower case as well.
bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
  for (const char16_t* word : words)
    if (text.contains(QStringView(word))) return true;
  return false;
}

// The stored attribute when it is set.
bool stored(const QString& value, QString& out) {
  // A value of blanks alone counts as unset. The output is overwritten in either case, and is
  // empty when the result is false.
  out = value.trimmed();
  return !out.isEmpty();
}

}  // namespace

QString KazakhSongItem::effectiveSongType() const {
  QString out;
  if (stored(songType, out)) return out;
  const QString c = code(*this);
  static constexpr std::pair<const char16_t*, const char16_t*> byCode[] = {
      {u"KUI", u"Аспаптық күй"},           {u"RET", u"Ретро классика"},
      {u"TER", u"Жыр-терме / Толғау"},     {u"DAS", u"Дәстүрлі халық әні"},
      {u"EPO", u"Батырлар жыры / Дастан"}, {u"ARC", u"Тарихи дауыс мұрағаты"},
      {u"TOI", u"Салт-дәстүр / Той әні"},  {u"BAL", u"Бесік жыры / Балалар әні"},
      {u"POP", u"Эстрадалық вокал"},       {u"RAP", u"Рэп / Хип-хоп / Урбан вокал"},
      {u"OST", u"Кино саундтрегі"},
  };
  for (const auto& [key, value] : byCode)
    if (c == QStringView(key)) return QString::fromUtf16(value);
  // Reached when the code is not in the table: the song's own genre is shown, and the general
  // label only if that is blank too.
  const QString trimmedGenre = genre.trimmed();
  return trimmedGenre.isEmpty() ? QStringLiteral("Қазақ әні") : trimmedGenre;
}

QString KazakhSongItem::effectiveRhythm() const {
  QString out;
  if (stored(rhythm, out)) return out;
  const QString c = code(*this);
  const QString s = style.toLower();
  const QString m = mood.toLower();
  const QString t = title.toLower();
  // Tested first, so a TOI song gets the dance label even if its title would match the march rule
  // below.
  if (c == u"TOI" || containsAny(s, {u"би", u"той"}) || containsAny(m, {u"көңілді", u"би"}))
    return QStringLiteral("Би ырғақты / Жылдам");
  if (c == u"RAP" || s.contains(u"урбан")) return QStringLiteral("Урбан грув / Речитатив бит");
  // Comes before the code test for TER and EPO, so an EPO song with the mood "ерлік" is a march
  // and not a recitation.
  if (containsAny(m, {u"рухты", u"ерлік"}) || containsAny(t, {u"адай", u"сарыарқа", kMarchPoetName}))
    return QStringLiteral("Екпінді / Рухты марш");
  if (isOneOf(c, {u"TER", u"EPO"}) || s.contains(u"жыршылық") || m.contains(u"терме"))
    return QStringLiteral("Терме-жыр екпіні / Желдірме");
  if (c == u"BAL" || containsAny(s, {u"баллада", u"лирикалық"}) || containsAny(m, {u"сағыныш", u"мұңды", u"бесік"}))
    return QStringLiteral("Баяу / Лирикалық-толғау");
  return QStringLiteral("Қоңыр ырғақ / Орташа");
}

QString KazakhSongItem::effectiveInstrument() const {
  QString out;
  if (stored(instrument, out)) return out;
  const QString c = code(*this);
  // The spaces keep the end of one field and the start of the next from forming a word that
  // neither contains.
  const QString j = QStringList{title, performer, composer, style}.join(u' ').toLower();
  // Instruments named in the texts go before the category codes: a KUI with "қобыз" in its title
  // would otherwise end at the dombra rule.
  if (j.contains(u"қобыз") || containsAny(j, {kKobyzNames[0], kKobyzNames[1]}))
    return QStringLiteral("Қобыз / Қылқобыз");
  if (containsAny(j, {u"сыбызғы", u"сазсырнай"})) return QStringLiteral("Сыбызғы / Сазсырнай");
  if (containsAny(j, {u"жетіген", u"шертер"})) return QStringLiteral("Жетіген / Шертер");
  if (containsAny(j, {u"оркестр", kFolkEnsembleName})) return QStringLiteral("Халық аспаптар оркестрі");
  if (isOneOf(c, {u"KUI", u"TER", u"DAS", u"EPO"}) || j.contains(u"домбыра")) return QStringLiteral("Домбыра");
  if (c == u"RAP" || containsAny(j, {u"урбан", u"бит"})) return QStringLiteral("Электронды бит / Драм-машина");
  // An ARC song whose texts mention "домбыра" has already been given the plain dombra label above.
  if (c == u"ARC") return QStringLiteral("Табиғи дауыс / Домбыра");
  if (containsAny(j, {u"гитара", u"акустикалық"})) return QStringLiteral("Гитара / Акустикалық аспаптар");
  if (c == u"RET" || containsAny(j, {u"академиялық", u"фортепиано"}))
    return QStringLiteral("Фортепиано / Пернелі аспаптар");
  return QStringLiteral("Синтезатор және эстрадалық аспаптар");
}

QString KazakhSongItem::effectiveAccompaniment() const {
  QString out;
  if (stored(accompaniment, out)) return out;
  const QString c = code(*this);
  const QString s = style.toLower();
  // Placed before the instrument test, so a KUI stays solo even when its instrument label is the
  // orchestra, unless the style itself mentions one.
  if (c == u"KUI" && !s.contains(u"оркестр")) return QStringLiteral("Жеке аспаптық (Соло)");
  // Relies on the wording of the label: "Халық аспаптар оркестрі" contains the searched word.
  // Rewording it in effectiveInstrument would change the result here. A stored instrument is
  // tested in the same way, with case respected.
  if (effectiveInstrument().contains(u"оркестр") || s.contains(u"оркестр"))
    return QStringLiteral("Халық аспаптар оркестрі / Фольклорлық ансамбль");
  if (isOneOf(c, {u"DAS", u"TER", u"EPO"}) || s.contains(u"домбырамен"))
    return QStringLiteral("Домбыра сүйемелімен (Дәстүрлі)");
  if (c == u"ARC" || s.contains(u"деректі")) return QStringLiteral("Тарихи-деректі жазба / Табиғи дауыс");
  if (c == u"RET" || s.contains(u"ретро")) return QStringLiteral("Эстрадалық-симфониялық / Ретро оркестр");
  if (c == u"RAP" || containsAny(s, {u"урбан", u"бит"})) return QStringLiteral("Заманауи электронды / Бит сүйемелі");
  if (containsAny(s, {u"акустикалық", u"баллада"})) return QStringLiteral("Акустикалық / Камералық сүйемел");
  return QStringLiteral("Эстрадалық-заманауи аранжировка");
}

}  // namespace maralen
