/*
 * Checks the forgiving date reader, which takes ISO text, numbers and numeric text and returns an
 * instant in microseconds together with a UTC flag. Each row is JSON text that is parsed first, so
 * the reader sees real JSON types. The virtual clock supplies the local zone, which keeps the
 * results independent of the machine.
 */
#include "models/record_date_lenient.h"

#include "support/qt_printers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

constexpr qint64 kMay1 = 1'714'521'600'000;  // 2024-05-01T00:00:00Z in milliseconds

TEST(RecordDateLenientTest, TextsNumbersAndLocalTimes) {
  ScopedVirtualClock clock;
  clock->setTimeZone(QTimeZone(6 * 3600));
  // Size decides the unit of a number: 9999999999 is still seconds, while 10000000000 is
  // milliseconds and so a much earlier instant. Fractions of a second in numbers are dropped. In
  // text, nine fraction digits are cut to microseconds, but ten are refused.
  const struct {
    const char* json;
    std::optional<qint64> micros;
    bool utc;
  } cases[] = {
      {R"("2024-05-01T00:00:00Z")", kMay1 * 1000, true},
      {R"("  2024-05-01 00:00:00z ")", kMay1 * 1000, true},
      {R"("2024-05-01T06:00:00+06:00")", kMay1 * 1000, true},
      {R"("2024-05-01T00:00:00.Z")", kMay1 * 1000, true},
      {R"("2024-05-01T00:00:00.123456789Z")", kMay1 * 1000 + 123'456, true},
      {R"("2024-05-01T00:00:00.1234567890Z")", std::nullopt, true},
      // Without a zone the time is local: six hours east.
      {R"("2024-05-01T06:00:00")", kMay1 * 1000, false},
      {R"("2024-05-01")", (kMay1 - 6 * 3'600'000) * 1000, false},
      {"1714521600", kMay1 * 1000, true},
      {"1714521600.9", kMay1 * 1000, true},
      {R"("1714521600")", kMay1 * 1000, true},
      {"9999999999", 9'999'999'999'000'000, true},
      {"10000000000", 10'000'000'000'000, true},
      {"1714521600000", kMay1 * 1000, true},
      {"-60", -60'000'000, true},
      {R"("2024-02-30")", std::nullopt, true},
      {R"("soon")", std::nullopt, true},
      {R"("")", std::nullopt, true},
      {"true", std::nullopt, true},
      {"null", std::nullopt, true},
      {"[1]", std::nullopt, true},
      {"1e300", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const std::optional<RecordDateTime> read = parseLenientDateTime(parseJson(QByteArray(c.json)));
    ASSERT_EQ(read.has_value(), c.micros.has_value()) << c.json;
    // Rows without an expected value end here, so their utc column has no meaning.
    if (!read) continue;
    EXPECT_EQ(read->microsSinceEpoch, *c.micros) << c.json;
    EXPECT_EQ(read->isUtc, c.utc) << c.json;
  }
  // Each caller picks its own fallback.
  const RecordDateTime epoch{};
  EXPECT_EQ(parseLenientDateTime(QStringLiteral("x")).value_or(epoch), epoch);
  // The strict reader keeps its own rules.
  EXPECT_FALSE(RecordDateTime::parseIso(QStringLiteral(" 2024-05-01")));
  EXPECT_FALSE(RecordDateTime::parseIso(QStringLiteral("2024-05-01T00:00:00.Z")));
}

}  // namespace
}  // namespace maralen::testing
