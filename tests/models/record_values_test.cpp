/*
 * Checks the basic value conversions for records: real numbers to text, ISO text to instants and
 * back, and decimal text to 64-bit integers. The instant test needs the virtual clock's zone for
 * texts without an offset; the other two depend on no shared state.
 */
#include "models/record_values.h"

#include "support/qt_printers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(RecordValuesTest, RealsAreWrittenAsTheServerWritesThem) {
  // Whole values keep a ".0", and zero keeps its sign. Plain digits are used up to 1e20 and down
  // to 0.000001; 1e21 and 1e-7 switch to an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0.0"},    {-0.0, "-0.0"},         {1.0, "1.0"},
               {0.25, "0.25"},  {-2.5, "-2.5"},         {1e20, "100000000000000000000.0"},
               {1e21, "1e+21"}, {1.5e21, "1.5e+21"},    {0.000001, "0.000001"},
               {1e-7, "1e-7"},  {-1.25e-9, "-1.25e-9"}, {123456.789, "123456.789"},
               {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(record_values::realText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(RecordValuesTest, IsoInstantsKeepMicrosecondsAndTheirZone) {
  ScopedVirtualClock clock;
  // Five hours east, so "2023-11-15 03:13:20" without a zone is 22:13:20 UTC on the day before.
  // Texts with an offset are written back in UTC with a Z, local ones without it.
  clock->setTimeZone(QTimeZone(5 * 3600));
  const struct {
    const char* text;
    std::optional<qint64> millis;
    const char* written;
  } cases[] = {
      {"2023-11-14T22:13:20Z", 1'700'000'000'000, "2023-11-14T22:13:20.000Z"},
      {"2023-11-14t22:13:20.123456z", 1'700'000'000'123, "2023-11-14T22:13:20.123456Z"},
      {"2023-11-15 03:13:20", 1'700'000'000'000, "2023-11-15T03:13:20.000"},
      {"20231115T031320.5", 1'700'000'000'500, "2023-11-15T03:13:20.500"},
      {"2023-11-14T23:13:20+01", 1'700'000'000'000, "2023-11-14T22:13:20.000Z"},
      {"2023-11-14T20:43:20-0130", 1'700'000'000'000, "2023-11-14T22:13:20.000Z"},
      {"1969-12-31T23:59:59.9995Z", -1, "1969-12-31T23:59:59.999500Z"},
      {"2023-11-15", 1'699'988'400'000, "2023-11-15T00:00:00.000"},
      {"2023-02-29", std::nullopt, ""},
      {"2023-11-14T24:00:00Z", std::nullopt, ""},
      {"2023-11-14T22:13:20+25:00", std::nullopt, ""},
      {"yesterday", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(QString::fromLatin1(c.text));
    ASSERT_EQ(parsed.has_value(), c.millis.has_value()) << c.text;
    if (!parsed) continue;
    // Milliseconds round down, also before the epoch: half a millisecond before 1970 is -500
    // microseconds and gives -1, not 0.
    EXPECT_EQ(parsed->millisSinceEpoch(), *c.millis) << c.text;
    EXPECT_EQ(parsed->toIso(), QString::fromLatin1(c.written)) << c.text;
    EXPECT_EQ(RecordDateTime::parseIso(parsed->toIso()), parsed) << c.text;
  }
}

TEST(RecordValuesTest, DecimalsTakeASignAndNothingElse) {
  EXPECT_EQ(record_values::parseDecimal(QStringLiteral(" +42 ")), std::optional<qint64>(42));
  EXPECT_EQ(record_values::parseDecimal(QStringLiteral("-7")), std::optional<qint64>(-7));
  // The long number is one above the largest qint64, so it must be refused instead of wrapping.
  // The last text has non-Latin digits, hence fromUtf8.
  for (const char* refused : {"", "+", "4.0", "1e3", "0x10", "9223372036854775808", "١٢"})
    EXPECT_FALSE(record_values::parseDecimal(QString::fromUtf8(refused)).has_value()) << refused;
}

}  // namespace
}  // namespace maralen::testing
