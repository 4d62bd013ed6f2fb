/*
 * Checks how a song's displayed type, rhythm, instrument and accompaniment are worked out. A
 * stored attribute wins once trimmed; otherwise ordered rules look at the category code and at
 * words in the other fields, and the last rule is a general default. The tables list one song per
 * row with the text expected from it. Since a song may fit several rules, their order is part of
 * the behaviour being tested.
 */
#include "models/kazakh_song_item.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Fills only fields the rules read and leaves the four stored attributes unset. A stored value
// would win and hide the rule under test.
KazakhSongItem song(const QString& code, const QString& style = {}, const QString& title = {},
                    const QString& mood = {}) {
  KazakhSongItem out;
  out.categoryCode = code;
  out.style = style;
  out.title = title;
  out.mood = mood;
  return out;
}

TEST(KazakhSongItemTest, StoredAttributesWinTrimmed) {
  // The code KUI has derived values of its own, such as "Аспаптық күй" for the type, so a pass
  // shows that the stored text really takes precedence. Spaces and tabs around it are removed.
  KazakhSongItem s = song("KUI");
  s.songType = " Өз түрі ";
  s.rhythm = " Өз ырғағы";
  s.instrument = "Өз аспабы ";
  s.accompaniment = "\tӨз сүйемелі";
  EXPECT_EQ(s.effectiveSongType(), "Өз түрі");
  EXPECT_EQ(s.effectiveRhythm(), "Өз ырғағы");
  EXPECT_EQ(s.effectiveInstrument(), "Өз аспабы");
  EXPECT_EQ(s.effectiveAccompaniment(), "Өз сүйемелі");
}

// The code is matched trimmed and without regard to case, as " ret " and "das" show. The genre
// counts only when the code is unknown: POP ignores its genre "Поп", XYZ returns the trimmed
// "Джаз", and with both empty the general default applies.
TEST(KazakhSongItemTest, TheSongTypeFollowsTheCategoryCodeElseTheGenre) {
  const struct {
    const char* code;
    const char* genre;
    const char* type;
  } cases[] = {
      {"KUI", "", "Аспаптық күй"},
      {" ret ", "", "Ретро классика"},
      {"TER", "", "Жыр-терме / Толғау"},
      {"das", "", "Дәстүрлі халық әні"},
      {"EPO", "", "Батырлар жыры / Дастан"},
      {"ARC", "", "Тарихи дауыс мұрағаты"},
      {"TOI", "", "Салт-дәстүр / Той әні"},
      {"BAL", "", "Бесік жыры / Балалар әні"},
      {"POP", "Поп", "Эстрадалық вокал"},
      {"RAP", "", "Рэп / Хип-хоп / Урбан вокал"},
      {"OST", "", "Кино саундтрегі"},
      {"XYZ", "  Джаз ", "Джаз"},
      {"", "", "Қазақ әні"},
  };
  for (const auto& c : cases) {
    KazakhSongItem s = song(c.code);
    s.genre = c.genre;
    EXPECT_EQ(s.effectiveSongType(), c.type) << c.code;
  }
}

// Most rows use POP, which on its own ends at the medium default in the last row, so the style,
// title or mood given beside it must be what triggers the rule.
TEST(KazakhSongItemTest, TheRhythmTakesTheFirstMatchingRule) {
  const struct {
    KazakhSongItem song;
    const char* rhythm;
  } cases[] = {
      {song("TOI"), "Би ырғақты / Жылдам"},
      {song("POP", "Бит"), "Би ырғақты / Жылдам"},  // "би" is found inside "бит"
      {song("POP", {}, {}, "Көңілді"), "Би ырғақты / Жылдам"},
      {song("RAP"), "Урбан грув / Речитатив бит"},
      {song("POP", "урбан"), "Урбан грув / Речитатив бит"},
      {song("POP", {}, {}, "Ерлік"), "Екпінді / Рухты марш"},
      {song("POP", {}, "Адай"), "Екпінді / Рухты марш"},
      {song("POP", {}, "Махамбет толғауы"), "Екпінді / Рухты марш"},
      {song("EPO"), "Терме-жыр екпіні / Желдірме"},
      {song("POP", {}, {}, "терме"), "Терме-жыр екпіні / Желдірме"},
      {song("BAL"), "Баяу / Лирикалық-толғау"},
      {song("POP", "Лирикалық"), "Баяу / Лирикалық-толғау"},
      {song("POP", {}, {}, "мұңды"), "Баяу / Лирикалық-толғау"},
      {song("POP"), "Қоңыр ырғақ / Орташа"},
  };
  // The mood is not printed, so rows that differ only by mood all show as "POP//" and must be told
  // apart by the expected text.
  for (const auto& c : cases)
    EXPECT_EQ(c.song.effectiveRhythm(), c.rhythm)
        << c.song.categoryCode.toStdString() << "/" << c.song.style.toStdString() << "/" << c.song.title.toStdString();
}

// The two attributes have separate rule lists, so one hint can move them differently. The code RET
// gives keyboard instruments, but the style "ретро" leaves the instrument at its default while
// both get the retro accompaniment. For KUI the orchestra word is checked before the solo rule:
// "оркестр" changes the accompaniment, "Сыбызғы" does not.
TEST(KazakhSongItemTest, TheInstrumentAndAccompanimentTakeTheFirstMatchingRule) {
  // A word in the title is enough to pick the instrument, and the accompaniment keeps its default.
  KazakhSongItem kobyz = song("POP", {}, "Ықылас күйі");
  KazakhSongItem composerOrchestra = song("POP");
  // The composer field is searched as well; nothing else in this song mentions an orchestra.
  composerOrchestra.composer = "Оркестр";
  const struct {
    KazakhSongItem song;
    const char* instrument;
    const char* accompaniment;
  } cases[] = {
      {kobyz, "Қобыз / Қылқобыз", "Эстрадалық-заманауи аранжировка"},
      {song("KUI", "Сыбызғы"), "Сыбызғы / Сазсырнай", "Жеке аспаптық (Соло)"},
      {song("POP", "жетіген"), "Жетіген / Шертер", "Эстрадалық-заманауи аранжировка"},
      {composerOrchestra, "Халық аспаптар оркестрі", "Халық аспаптар оркестрі / Фольклорлық ансамбль"},
      {song("KUI", "оркестр"), "Халық аспаптар оркестрі", "Халық аспаптар оркестрі / Фольклорлық ансамбль"},
      {song("DAS"), "Домбыра", "Домбыра сүйемелімен (Дәстүрлі)"},
      {song("POP", "домбырамен"), "Домбыра", "Домбыра сүйемелімен (Дәстүрлі)"},
      {song("RAP"), "Электронды бит / Драм-машина", "Заманауи электронды / Бит сүйемелі"},
      {song("ARC"), "Табиғи дауыс / Домбыра", "Тарихи-деректі жазба / Табиғи дауыс"},
      {song("POP", "Акустикалық"), "Гитара / Акустикалық аспаптар", "Акустикалық / Камералық сүйемел"},
      {song("RET"), "Фортепиано / Пернелі аспаптар", "Эстрадалық-симфониялық / Ретро оркестр"},
      {song("POP", "ретро"), "Синтезатор және эстрадалық аспаптар", "Эстрадалық-симфониялық / Ретро оркестр"},
      {song("POP", "баллада"), "Синтезатор және эстрадалық аспаптар", "Акустикалық / Камералық сүйемел"},
      {song("POP"), "Синтезатор және эстрадалық аспаптар", "Эстрадалық-заманауи аранжировка"},
  };
  for (const auto& c : cases) {
    // The composer is not part of the trace, so this row and the plain POP row both show as
    // "POP//".
    SCOPED_TRACE(c.song.categoryCode.toStdString() + "/" + c.song.style.toStdString() + "/" +
                 c.song.title.toStdString());
    EXPECT_EQ(c.song.effectiveInstrument(), c.instrument);
    EXPECT_EQ(c.song.effectiveAccompaniment(), c.accompaniment);
  }
}

}  // namespace
}  // namespace maralen::testing
