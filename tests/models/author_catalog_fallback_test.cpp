/*
 * Table-driven checks of how author names are picked out of free catalogue text, cleaned, mapped
 * to a canonical form, shortened to initials and judged by spelling. The loops use EXPECT, so one
 * failing row does not hide the rows after it, and they stream the input as the label. The
 * canonical mapping checked on its own also shows through in extraction and in initials, so a
 * changed mapping entry can move results in three tests. The tests share no state.
 */
#include "models/author_catalog_fallback.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An empty optional already typed for QString, so a row can tell an absent field from QString(),
// which fills the optional with a null string.
std::optional<QString> none() {
  return std::nullopt;
}

// Parts are separated by commas, semicolons, slashes or ampersands, and a refused part gives way
// to the next. "ISBN 978-601-7000-00-0, Мұхтар Әуезов" loses its first part and yields the second.
// The answer is canonical, so "Абай" comes back as "Абай Құнанбайұлы".
TEST(AuthorCatalogFallbackTest, ThePrimaryAuthorIsTheFirstValidNameOfTheField) {
  const struct {
    std::optional<QString> field;
    std::optional<QString> expected;
  } cases[] = {
      {QStringLiteral("ISBN 978-601-7000-00-0, Мұхтар Әуезов"), QStringLiteral("Мұхтар Әуезов")},
      {QStringLiteral("https://adebiet-alany.kz/kz/book/12"), none()},
      {QStringLiteral("Ілияс Есенберлин, http://kitap.example.invalid/kz/books"), QStringLiteral("Ілияс Есенберлин")},
      {QStringLiteral("www.kitap.example.invalid/authors"), none()},
      {QStringLiteral("Сәуле Бекжанқызы / Талғат Нұрбекұлы"), QStringLiteral("Сәуле Бекжанқызы")},
      {QStringLiteral("Ақ"), none()},
      {QStringLiteral("12, 34 / 56"), none()},
      {QStringLiteral("«Гүлнар Сейітова»."), QStringLiteral("Гүлнар Сейітова")},
      {QStringLiteral("Абай"), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("  Ибраһим (Абай)   Құнанбайұлы "), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("Мұхтар Омарханұлы Әуезов; Ғабит Мүсірепов"), QStringLiteral("Мұхтар Әуезов")},
      {QStringLiteral("Шәкәрім Құдайберді-ұлы"), QStringLiteral("Шәкәрім Құдайбердіұлы")},
      {QStringLiteral("Қазақ халық ауыз әдебиеті & Абай"), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral("Беттер саны: 120"), none()},
      {QStringLiteral("Белгісіз автор"), none()},
      {QStringLiteral("Ертегілер жинағы"), none()},
      {QStringLiteral("author@example.invalid"), none()},
      {QStringLiteral("   "), none()},
      {QString(), none()},
      {none(), none()},
      // A part that the cleaning shortens below three letters is no name.
      {QStringLiteral("«Ақ», Динара Әлімқызы"), QStringLiteral("Динара Әлімқызы")},
      {QStringLiteral("John Smith & Jane Doe"), QStringLiteral("John Smith")},
  };
  for (const auto& c : cases) {
    const std::optional<QString> got = AuthorCatalogFallback::extractPrimaryAuthor(c.field);
    EXPECT_EQ(got, c.expected) << c.field.value_or(QStringLiteral("(null)")).toStdString();
    // A found author has to be valid itself and come back unchanged from a second extraction, so a
    // mapping target must not be refused or mapped on to something else.
    if (got) {
      EXPECT_TRUE(AuthorCatalogFallback::isValidAuthorName(*got)) << got->toStdString();
      EXPECT_EQ(AuthorCatalogFallback::extractPrimaryAuthor(*got), got) << got->toStdString();
    }
  }
}

TEST(AuthorCatalogFallbackTest, AValidNameHasThreeToFiftyEightCharactersAndNoMarksOfSomethingElse) {
  // The limit counts QString characters, not UTF-8 bytes: 58 of these letters take 116 bytes and
  // still pass, while a 59th is refused.
  const QString fiftyEight = QStringLiteral("Ә").repeated(58);
  const struct {
    QString text;
    bool valid;
  } cases[] = {
      {fiftyEight, true},
      {fiftyEight + QStringLiteral("ә"), false},
      {QStringLiteral("Ақн"), true},
      {QStringLiteral("Ақ"), false},
      {QStringLiteral(" Ақ   н "), true},  // "Ақ н" once its blanks are single
      {QStringLiteral("Абай 2"), false},
      {QStringLiteral("Абай: өлеңдер"), false},
      {QStringLiteral("Абай/Шәкәрім"), false},
      {QStringLiteral("abai@mail"), false},
      {QStringLiteral("...---..."), false},
      {QStringLiteral("Ерлан ISBN"), false},
      {QStringLiteral("Жанр: роман"), false},
      {QStringLiteral("Қазақ қаламгері"), false},
      {QStringLiteral("UNKNOWN"), false},
      {QStringLiteral("Антология"), false},
      {QStringLiteral("Сөздік"), false},
      {QStringLiteral("Әлем авторлары"), false},
      {QStringLiteral("Бабалар сөзі"), false},
      {QStringLiteral("rukhaniyat.kz"), false},
      {QStringLiteral("Әдеби қазына"), false},
      {QStringLiteral("Jane Austen"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AuthorCatalogFallback::isValidAuthorName(c.text), c.valid) << c.text.toStdString();
}

// Cleaning comes before the lookup: ";,Мағжан Жұмабаев,;" matches the table only once its outer
// marks are gone. A full stop inside a name stays, as in "А.Байтұрсынұлы". Absent and empty input
// both give empty text.
TEST(AuthorCatalogFallbackTest, CanonicalFormsAreCleanedAndMapped) {
  const struct {
    std::optional<QString> text;
    QString expected;
  } cases[] = {
      {none(), QString()},
      {QStringLiteral(""), QString()},
      {QStringLiteral("  «Сәуле   Бекжанқызы».  "), QStringLiteral("Сәуле Бекжанқызы")},
      {QStringLiteral("\"Абай\""), QStringLiteral("Абай Құнанбайұлы")},
      {QStringLiteral(";,Мағжан Жұмабаев,;"), QStringLiteral("Мағжан Жұмабайұлы")},
      {QStringLiteral("Жамбыл"), QStringLiteral("Жамбыл Жабаев")},
      {QStringLiteral("жамбыл"), QStringLiteral("жамбыл")},  // the table is exact
      {QStringLiteral("Мұхтар Әуезов"), QStringLiteral("Мұхтар Әуезов")},
      {QStringLiteral("А.Байтұрсынұлы"), QStringLiteral("А.Байтұрсынұлы")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AuthorCatalogFallback::canonicalize(c.text), c.expected) << c.text.value_or("(null)").toStdString();
}

// Letters come from the canonical name, upper-cased: the first and last words supply one each, so
// three words ending in "Ақын" give СА, skipping the middle one. A single word gives its first two
// letters, or one if it has no more. When cleaning leaves nothing, the result is "А".
TEST(AuthorCatalogFallbackTest, InitialsAreOneOrTwoCapitals) {
  const struct {
    QString name;
    QString expected;
  } cases[] = {
      {QString(), QStringLiteral("А")},
      {QStringLiteral(" «» "), QStringLiteral("А")},
      {QStringLiteral("ғабит"), QStringLiteral("ҒА")},
      {QStringLiteral("ә"), QStringLiteral("Ә")},
      {QStringLiteral("Мұхтар Омарханұлы Әуезов"), QStringLiteral("МӘ")},  // canonical: Мұхтар Әуезов
      {QStringLiteral("ілияс есенберлин"), QStringLiteral("ІЕ")},
      {QStringLiteral("Абай"), QStringLiteral("АҚ")},
      {QStringLiteral("Сұлтанмахмұт Торайғыров Ақын"), QStringLiteral("СА")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AuthorCatalogFallback::buildInitials(c.name), c.expected) << c.name.toStdString();
}

// This judges spelling only. "Марина Петрова" has no letter peculiar to Kazakh, so its ending
// decides, while "Иван Петров" fails. "Бухар жырау" and "Бухаржырау" hold the same letters, so the
// title counts only as a separate word.
TEST(AuthorCatalogFallbackTest, KazakhAuthorsAreToldByLettersAndEndings) {
  const struct {
    QString name;
    bool kazakh;
  } cases[] = {
      {QStringLiteral("Ерлан Серікұлы"), true},    {QStringLiteral("Гүлнар Сейітова"), true},
      {QStringLiteral("Марина Петрова"), true},    {QStringLiteral("Зоя Сергеева"), true},
      {QStringLiteral("Бауыржан Момышұлы"), true}, {QStringLiteral("Бухар жырау"), true},
      {QStringLiteral("Бухаржырау"), false},       {QStringLiteral("Толе би"), true},
      {QStringLiteral("Сабит Муканов"), false},    {QStringLiteral("Иван Петров"), false},
      {QStringLiteral("Ыбырай Алтынсарин"), true}, {QStringLiteral("Асан Бектаев"), true},
      {QStringLiteral("АСАН БАЕВ"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AuthorCatalogFallback::looksLikeKazakhAuthor(c.name), c.kazakh) << c.name.toStdString();
}

}  // namespace
}  // namespace maralen::testing
