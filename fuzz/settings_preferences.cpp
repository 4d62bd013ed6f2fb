// The server's reading preferences merged into the local settings, for any
// answer: nothing raises; a size that changes is one of the server's within
// 12 to 48, a line height that changes is at least 1.5, both marked as the
// server's; values the user protects stay; dark mode, background and text
// colour always agree; every number stays finite; and merging the same
// answer again changes no value.
//
// Input: one byte of local state, one byte choosing the background, then the
// answer as JSON text. Text that is not JSON is offered as the value of
// every preference key.
#include "controllers/settings_controller.h"
#include "fuzz_support.h"

#include <cmath>

using namespace maralen;
using Values = SettingsController::Values;
using Source = SettingsController::Source;

namespace {

std::string describe(const Values& v) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "size %g (source %d) line %g (source %d, slider %g) tote %d chosen %d dark %d background %08X text "
                "%08X",
                v.fontSize, int(v.fontSizeSource), v.lineHeight, int(v.lineHeightSource), v.lineHeightSliderValue,
                v.useToteScript, v.toteChosen, v.isDarkMode, v.backgroundColor, v.textColor);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  fuzz::ByteReader reader(data, size);
  const uint8_t state = reader.byte();
  static constexpr QRgb kBackgrounds[] = {0xFFFFFFFF, 0xFFF8F3E6, 0xFFE6F3E6, 0xFFE6E6F3, 0xFF111827, 0xFF000000};
  const QRgb background = kBackgrounds[reader.byte() % std::size(kBackgrounds)];
  const size_t offset = std::min<size_t>(size, 2);
  const QByteArray text = fuzz::bytesOf(data + offset, size - offset);

  Json answer;
  if (std::optional<Json> parsed = tryParseJson(text)) {
    answer = std::move(*parsed);
  } else {
    const Json value = QString::fromUtf8(text).toStdString();
    answer = {{"useToteScript", value},
              {"fontSize", value},
              {"lineHeight", value},
              {"isDarkMode", value},
              {"backgroundColor", value}};
  }

  Values current;
  current.useToteScript = state & 0x04;
  current.toteChosen = state & 0x02;
  current.fontSizeSource = (state & 0x08) ? Source::Local : Source::None;
  current.lineHeightSource = (state & 0x10) ? Source::Local : Source::None;
  current.isDarkMode = state & 0x20;
  current.backgroundColor = background;
  current.fontSize = (state & 0x40) ? 16 : 20;
  SettingsController::normalizeVisualState(current);
  const bool pending = state & 0x01;

  SettingsController::Merge merge;
  try {
    merge = SettingsController::mergeRemote(current, answer, pending);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the merge raises nothing", std::string("raised: ") + error.what());
  }
  const Values& v = merge.values;
  const std::string seen = "\nbefore " + describe(current) + "\nafter  " + describe(v) + "\nanswer " +
                           answer.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 400);

  FUZZ_CHECK(std::isfinite(v.fontSize) && std::isfinite(v.lineHeight) && std::isfinite(v.lineHeightSliderValue),
             "a value is not finite" + seen);
  if (v.fontSize != current.fontSize) {
    FUZZ_CHECK(v.fontSize >= 12 && v.fontSize <= 48 && v.fontSizeSource == Source::Remote, "a bad size came in" + seen);
    FUZZ_CHECK(!pending && current.fontSizeSource != Source::Local, "a protected size changed" + seen);
  }
  if (v.lineHeight != current.lineHeight) {
    FUZZ_CHECK(v.lineHeight >= 1.5 && v.lineHeightSource == Source::Remote && v.lineHeightSliderValue == v.lineHeight,
               "a bad line height came in" + seen);
    FUZZ_CHECK(!pending && current.lineHeightSource != Source::Local, "a protected line height changed" + seen);
  }
  if (pending)
    FUZZ_CHECK(v.isDarkMode == current.isDarkMode && v.backgroundColor == current.backgroundColor,
               "a pending change was overwritten" + seen);
  if (current.toteChosen)
    FUZZ_CHECK(v.useToteScript == current.useToteScript && v.toteChosen, "a chosen script moved" + seen);
  FUZZ_CHECK(v.textColor == (v.isDarkMode ? SettingsController::kDarkText : SettingsController::kLightText),
             "the text colour does not follow dark mode" + seen);
  const double luminance = SettingsController::relativeLuminance(v.backgroundColor);
  FUZZ_CHECK(v.isDarkMode ? luminance <= 0.5 : luminance >= 0.18, "dark mode and background disagree" + seen);
  FUZZ_CHECK(merge.changed || v == current, "a change went unreported" + seen);

  const SettingsController::Merge again = SettingsController::mergeRemote(v, answer, pending);
  FUZZ_CHECK(again.values == v, "merging the same answer again changed " + describe(again.values) + seen);
  return 0;
}
