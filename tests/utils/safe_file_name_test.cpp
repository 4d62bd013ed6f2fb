/*
 * Checks how a name from outside is turned into a single path component and how a long one is
 * shortened, using tables of input and expected output. The first test cleans each name, cleans
 * the result again, and compares isSafeFileNameComponent with what the table implies. The second
 * adds a byte limit and repeats the same second pass on the shortened name.
 */
#include "utils/safe_file_name.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(SafeFileName, OutsideNamesBecomeOneHarmlessComponent) {
  struct Case {
    QString in;
    QString out;
  };
  // Separators become underscores and leading dots go, so "../../etc/passwd" ends as
  // "_.._etc_passwd"; the inner dots may stay because no separator is left beside them. A device
  // name is matched whole, up to the extension: "com1.txt" gets its underscore, "CONSOLE" does
  // not.
  const Case cases[] = {
      {QStringLiteral("shot"), QStringLiteral("shot")},
      {QStringLiteral("Абай жолы 1.png"), QStringLiteral("Абай жолы 1.png")},
      {QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd")},
      {QStringLiteral("..\\..\\Windows\\win.ini"), QStringLiteral("_.._Windows_win.ini")},
      {QStringLiteral("/abs/path"), QStringLiteral("_abs_path")},
      {QStringLiteral("a\nb\tc"), QStringLiteral("a_b_c")},
      {QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"), QStringLiteral("nul_inside")},
      {QStringLiteral("nul"), QStringLiteral("_nul")},
      {QString::fromUtf16(u"c1\u0085x\u007F"), QStringLiteral("c1_x_")},
      {QStringLiteral("what?<>:\"|*"), QStringLiteral("what_______")},
      {QString::fromUtf16(u"photo\u202Egnp.exe"), QStringLiteral("photo_gnp.exe")},
      {QStringLiteral(".hidden"), QStringLiteral("hidden")},
      {QStringLiteral("trailing. . "), QStringLiteral("trailing")},
      {QStringLiteral("."), QString()},
      {QStringLiteral(".."), QString()},
      {QStringLiteral(""), QString()},
      {QStringLiteral(" . "), QString()},
      {QStringLiteral("CON"), QStringLiteral("_CON")},
      {QStringLiteral("com1.txt"), QStringLiteral("_com1.txt")},
      {QStringLiteral("Lpt9"), QStringLiteral("_Lpt9")},
      {QStringLiteral("COM0"), QStringLiteral("COM0")},
      {QStringLiteral("CONSOLE"), QStringLiteral("CONSOLE")},
      {QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("_x")},
      {QString::fromUtf16(u"emoji \U0001F600"), QString::fromUtf16(u"emoji \U0001F600")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    const QString safe = safeFileNameComponent(c.in);
    EXPECT_EQ(safe, c.out);
    EXPECT_EQ(safeFileNameComponent(safe), safe) << "a safe name stays as it is";
    // Safe means not empty and unchanged by the cleaning. The empty check is needed because an
    // empty name also comes back equal to itself.
    EXPECT_EQ(isSafeFileNameComponent(c.in), !c.in.isEmpty() && c.in == c.out);
  }
}

TEST(SafeFileName, LongNamesAreCutByUtf8BytesKeepingTheExtension) {
  struct Case {
    QString in;
    int limit;
    QString out;
  };
  const QString cyrillic(100, QChar(0x044F));  // "я", two bytes each
  // Eleven bytes hold five two-byte letters, as a sixth would need 12. With a limit of 20, ".mp4"
  // takes 4 and leaves 16 for the stem.
  const Case cases[] = {
      {QString(300, u'a'), 180, QString(180, u'a')},
      {cyrillic, 11, QString(5, QChar(0x044F))},
      {QString(300, u'a') + QStringLiteral(".mp4"), 20, QString(16, u'a') + QStringLiteral(".mp4")},
      // A pair is never split.
      {QString::fromUtf16(u"ab\U0001F600"), 5, QStringLiteral("ab")},
      // An extension too long to keep is cut with the rest.
      {QStringLiteral("x.") + QString(40, u'e'), 10, QStringLiteral("x.") + QString(8, u'e')},
      // A cut that ends on a dot or a space loses it.
      {QStringLiteral("abcd efgh"), 5, QStringLiteral("abcd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    const QString safe = safeFileNameComponent(c.in, c.limit);
    EXPECT_EQ(safe, c.out);
    EXPECT_LE(safe.toUtf8().size(), c.limit);
    EXPECT_EQ(safeFileNameComponent(safe, c.limit), safe);
  }
}

}  // namespace
}  // namespace maralen::testing
