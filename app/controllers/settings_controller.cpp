/*
 * Keeps the reading settings in memory and reconciles them with local storage, the account's
 * server copy and a script default taken from the country. Loading reads the stored values first,
 * then merges the server's, and uses the country only while no script has been chosen. A setter
 * changes values_, announces it through notify(), stores it and, for all but the navigation sound
 * and the slider position, schedules an upload. Coroutines hold a QPointer to the controller and
 * test it after a wait, since the controller may be destroyed meanwhile. Local changes stay marked
 * as pending until an upload that contains them succeeds, which keeps server values from
 * overwriting them.
 */
#include "controllers/settings_controller.h"

#include "controllers/user_settings_account.h"
#include "services/network_region_service.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"

#include <QScopeGuard>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

namespace maralen {
namespace {

const QString kFontSizeKey = QStringLiteral("global_fontSize");
// Records who set the number stored beside it: "local", "remote", or no entry when nobody did.
const QString kFontSizeSourceKey = QStringLiteral("global_fontSize_source");
const QString kLineHeightKey = QStringLiteral("global_lineHeight");
const QString kLineHeightSourceKey = QStringLiteral("global_lineHeight_source");
const QString kUseToteScriptKey = QStringLiteral("global_useToteScript");
const QString kDarkModeKey = QStringLiteral("global_isDarkMode");
const QString kBackgroundColorKey = QStringLiteral("global_backgroundColor");
const QString kNavigationSoundKey = QStringLiteral("navigation_sound_enabled");

// A stored size is taken for the user's own when it differs from the value
// older builds wrote by themselves.
constexpr double kUnchosenFontSize = 18;
constexpr double kUnchosenLineHeight = 1.5;
// Tolerance for comparing stored doubles: 18.0005 still counts as 18.
constexpr double kSameValue = 0.001;

// None gives an empty text, which saveSettings takes as the order to remove the key.
QString sourceText(SettingsController::Source source) {
  switch (source) {
    case SettingsController::Source::Local: return QStringLiteral("local");
    case SettingsController::Source::Remote: return QStringLiteral("remote");
    case SettingsController::Source::None: break;
  }
  return {};
}

// An explicit mark decides. Without one the value is the only evidence: a stored size of 22 counts
// as Local, while 18 or no value at all gives None.
SettingsController::Source resolveSource(const std::optional<QString>& stored, const std::optional<double>& value,
                                         double unchosen) {
  if (stored == u"local") return SettingsController::Source::Local;
  if (stored == u"remote") return SettingsController::Source::Remote;
  if (value && std::abs(*value - unchosen) > kSameValue) return SettingsController::Source::Local;
  return SettingsController::Source::None;
}

// The first key of `keys` that `object` holds decides; a null there gives
// nothing.
std::optional<const Json*> pickIn(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (const std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    if (it == object.end()) continue;
    // A null pointer inside the optional means "found, but null" and ends the search; nullopt
    // means "not found", and lets pick() go on to the nested object.
    return it->is_null() ? nullptr : &*it;
  }
  return std::nullopt;
}

// The top-level object first, then its "settings" object.
const Json* pick(const Json& answer, const Json* settings, std::initializer_list<std::string_view> keys) {
  // A null at the top level hides the nested value: {"fontSize": null, "settings": {"fontSize":
  // 20}} yields nothing. All alternative names are tried at the top before any is tried in
  // "settings".
  if (const auto found = pickIn(answer, keys)) return *found;
  if (settings) {
    if (const auto found = pickIn(*settings, keys)) return *found;
  }
  return nullptr;
}

// Turns an 8-bit sRGB component into linear light: 0 gives 0, 255 gives 1 and 128 gives about
// 0.216.
double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct DialogOpenerSlot {
  SettingsController::DialogOpener open;
};

// The signed-in user's preferences on the server.
std::shared_ptr<SettingsAccount> makeSessionAccount() {
  return std::make_shared<UserSettingsAccount>();
}

// The service is taken by value, so the coroutine keeps it alive until the detection has ended.
QCoro::Task<std::optional<QString>> detectWith(std::shared_ptr<NetworkRegionService> service, bool forceRefresh) {
  auto detection = service->detectCountryCode(forceRefresh);
  co_return co_await detection;
}

SettingsController::CountryLookup networkCountryLookup() {
  // Created once and held by the returned closure, so all lookups use the same service.
  auto service = std::make_shared<NetworkRegionService>();
  return [service](bool forceRefresh) { return detectWith(service, forceRefresh); };
}

// Nobody awaits this task itself, so its outcome has to go through `done` on either path; a
// failure arrives there as "no preferences". Its own copy of `account` keeps the object alive if
// the controller lets go of it meanwhile.
QCoro::Task<void> askAccount(std::shared_ptr<SettingsAccount> account, Completion<std::optional<Json>> done) {
  try {
    auto request = account->getPreferences();
    std::optional<Json> answer = co_await request;
    done.complete(std::move(answer));
  } catch (...) {
    done.complete(std::nullopt);
  }
}

// Like askAccount: a failed lookup arrives as an unknown country. `lookup` is a copy because
// dispose() clears the controller's own.
QCoro::Task<void> askCountry(SettingsController::CountryLookup lookup, Completion<std::optional<QString>> done) {
  try {
    auto detection = lookup(false);
    std::optional<QString> code = co_await detection;
    done.complete(std::move(code));
  } catch (...) {
    done.complete(std::nullopt);
  }
}

}  // namespace

SettingsController::SettingsController(std::shared_ptr<SettingsAccount> account, CountryLookup lookup)
    : account_(std::move(account)), lookup_(std::move(lookup)) {
  // Loading begins with construction, so the account and the lookup must already be in place.
  spawn(loadSettings(), QStringLiteral("settings load"));
}

SettingsController::~SettingsController() {
  dispose();
}

SettingsController& SettingsController::instance() {
  // The controller belongs to the current AppContext and is created on the first request in it.
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.controller)
    slot.controller = std::make_unique<SettingsController>(makeSessionAccount(), networkCountryLookup());
  return *slot.controller;
}

// Never creates a controller: without a context, or before instance() has made one, the result is
// null.
SettingsController* SettingsController::existing() {
  AppContext* context = AppContext::currentOrNull();
  if (!context) return nullptr;
  Instance* slot = context->find<Instance>();
  return slot ? slot->controller.get() : nullptr;
}

// ---- reading server values

std::optional<bool> SettingsController::parseBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<qint64>() != 0;
  if (value.is_number_unsigned()) return value.get<quint64>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0;
  if (!value.is_string()) return std::nullopt;
  // Strings are compared trimmed and in lower case, so " Yes " is true; an unlisted word such as
  // "on" gives no value rather than false.
  const QString text = fromStd(value.get<std::string>()).trimmed().toLower();
  if (text == u"true" || text == u"1" || text == u"yes") return true;
  if (text == u"false" || text == u"0" || text == u"no") return false;
  return std::nullopt;
}

std::optional<double> SettingsController::parseDouble(const Json& value) {
  std::optional<double> parsed;
  if (value.is_number()) {
    parsed = value.get<double>();
  } else if (value.is_string()) {
    QString text = fromStd(value.get<std::string>()).trimmed();
    // A decimal comma is accepted, so "1,8" reads as 1.8. A text with both signs, such as
    // "1,234.5", becomes "1.234.5" and is refused.
    text.replace(u',', u'.');
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok) parsed = number;
  }
  // "inf" and "nan" parse as numbers but are no size.
  if (parsed && !std::isfinite(*parsed)) return std::nullopt;
  return parsed;
}

std::optional<qint64> SettingsController::parseInt(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
  // Above the signed range only the low bits are of use (colours).
  if (value.is_number_unsigned()) return static_cast<qint64>(value.get<quint64>());
  if (value.is_number_float()) {
    // Fractions are cut off toward zero, so 12.9 gives 12. The upper test uses >= because the
    // largest qint64 rounds up to 2^63 as a double, and casting that value would already overflow.
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || number < double(std::numeric_limits<qint64>::min()) ||
        number >= double(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return static_cast<qint64>(number);
  }
  if (!value.is_string()) return std::nullopt;
  bool ok = false;
  // Base 10 only, so "0x10" is refused here and parseColor can go on to read it as hexadecimal.
  const qint64 number = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return number;
}

std::optional<QRgb> SettingsController::parseColor(const Json& value) {
  if (value.is_null()) return std::nullopt;
  // Numbers and decimal strings keep their low 32 bits, so -1 and 4294967295 both give 0xFFFFFFFF.
  if (const auto number = parseInt(value)) return static_cast<QRgb>(static_cast<quint64>(*number) & 0xFFFFFFFFu);
  if (!value.is_string()) return std::nullopt;
  const QString text = fromStd(value.get<std::string>()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QString digits;
  if (text.startsWith(u'#')) {
    digits = text.mid(1);
    // Six digits carry no alpha and are made opaque: "#1A2B3C" becomes 0xFF1A2B3C. Eight digits
    // are taken as ARGB, and other lengths are refused.
    if (digits.size() == 6)
      digits.prepend(QStringLiteral("FF"));
    else if (digits.size() != 8)
      return std::nullopt;
  } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
    digits = text.mid(2);
  } else {
    return std::nullopt;
  }
  // Hexadecimal digits only: no sign, no space, no second prefix.
  if (digits.isEmpty() || digits.size() > 16) return std::nullopt;
  for (const QChar c : digits) {
    // The ASCII test must come first, since the cast to unsigned char would otherwise fold other
    // characters onto hexadecimal digits.
    if (c.unicode() > 0x7F || !std::isxdigit(static_cast<unsigned char>(c.unicode()))) return std::nullopt;
  }
  bool ok = false;
  const quint64 number = digits.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  // Up to 16 digits fit into the quint64; of a longer number only the last eight digits remain.
  return static_cast<QRgb>(number & 0xFFFFFFFFu);
}

// The weights add up to 1, so the result runs from 0 for black to 1 for white. Alpha plays no
// part.
double SettingsController::relativeLuminance(QRgb color) {
  return 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
}

// Brings mode, background and text colour into agreement. A light-mode page with a black
// background (luminance 0) switches to dark mode, and a dark-mode page with a white one (luminance
// 1) gets kDarkBackground. Mid-grey 0x808080, at about 0.216, lies between the limits and is kept
// in either mode. The text colour comes last because it follows the mode settled above.
void SettingsController::normalizeVisualState(Values& values) {
  const double luminance = relativeLuminance(values.backgroundColor);
  if (!values.isDarkMode && luminance < 0.18) values.isDarkMode = true;
  if (values.isDarkMode && luminance > 0.5) values.backgroundColor = kDarkBackground;
  values.textColor = values.isDarkMode ? kDarkText : kLightText;
}

// With the tote script on, a size nobody chose is replaced by kToteFontSize, and a remote size of
// exactly 16 is treated as not chosen either. A local 16 is kept.
double SettingsController::effectiveFontSize(const Values& values) {
  if (values.useToteScript &&
      (values.fontSizeSource == Source::None || (values.fontSizeSource == Source::Remote && values.fontSize == 16)))
    return kToteFontSize;
  return values.fontSize;
}

// Works on a copy and stores nothing; the caller takes over merge.values and uses the flags to
// decide what to save. An answer that is not an object counts as an empty one.
SettingsController::Merge SettingsController::mergeRemote(const Values& current, const Json& answer,
                                                          bool localChangePending) {
  Merge merge;
  merge.values = current;
  Values& v = merge.values;
  // Static, because `top` is a reference and needs an object that outlives the expression choosing
  // it.
  static const Json kEmpty = Json::object();
  const Json& top = answer.is_object() ? answer : kEmpty;
  const auto settingsIt = top.find("settings");
  const Json* settings = settingsIt != top.end() && settingsIt->is_object() ? &*settingsIt : nullptr;

  std::optional<bool> tote;
  if (const Json* found = pick(top, settings, {"useToteScript", "toteScript", "tote_script"})) tote = parseBool(*found);
  std::optional<double> fontSize;
  if (const Json* found = pick(top, settings, {"fontSize", "global_fontSize", "readerFontSize"}))
    fontSize = parseDouble(*found);
  std::optional<double> lineHeight;
  if (const Json* found = pick(top, settings, {"lineHeight", "global_lineHeight", "readerLineHeight"}))
    lineHeight = parseDouble(*found);
  std::optional<bool> darkMode;
  if (const Json* found = pick(top, settings, {"isDarkMode", "darkMode", "global_isDarkMode"}))
    darkMode = parseBool(*found);
  std::optional<QRgb> background;
  if (const Json* found =
          pick(top, settings, {"backgroundColor", "background", "global_backgroundColor", "readerBackgroundColor"}))
    background = parseColor(*found);

  // The user's own changes win: all four until their upload succeeds, a
  // size or line height set on this machine for good.
  const bool ignoreProtected = localChangePending;
  const bool ignoreFontSize = localChangePending || current.fontSizeSource == Source::Local;
  const bool ignoreLineHeight = localChangePending || current.lineHeightSource == Source::Local;

  // Tells whether the answer carried a readable script value, even if the test below does not
  // apply it.
  merge.heldToteValue = tote.has_value();
  // The server's script is taken only while none has been chosen, and taking it counts as a
  // choice, so the region default no longer applies.
  if (tote && !v.toteChosen) {
    v.useToteScript = *tote;
    v.toteChosen = true;
    merge.changed = true;
  }
  // A size outside the limits is ignored, not clamped. A size equal to the current one leaves its
  // source as it was.
  if (fontSize && *fontSize >= kMinFontSize && *fontSize <= kMaxFontSize && !ignoreFontSize &&
      *fontSize != v.fontSize) {
    v.fontSize = *fontSize;
    v.fontSizeSource = Source::Remote;
    merge.fontSizeChanged = merge.changed = true;
  }
  if (lineHeight) {
    // Unlike a font size, a line height that is too small is raised to the minimum and then used.
    const double value = std::max(*lineHeight, kMinLineHeight);
    if (!ignoreLineHeight && value != v.lineHeight) {
      v.lineHeight = value;
      v.lineHeightSliderValue = value;
      v.lineHeightSource = Source::Remote;
      merge.lineHeightChanged = merge.changed = true;
    }
  }
  if (darkMode && !ignoreProtected && *darkMode != v.isDarkMode) {
    v.isDarkMode = *darkMode;
    merge.changed = true;
  }
  if (background && !ignoreProtected && *background != v.backgroundColor) {
    v.backgroundColor = *background;
    merge.changed = true;
  }
  normalizeVisualState(v);
  return merge;
}

// ---- loading

QCoro::Task<void> SettingsController::loadSettings() {
  const std::function<QCoro::Task<void>()> start = [this] { return loadSettingsInternal(); };
  auto load = load_.run(start);
  co_await load;
}

// Loads in stages: stored values, the server's preferences, then the region default. A stored
// script lets the controller report itself loaded after the first stage; otherwise that waits for
// the end.
QCoro::Task<void> SettingsController::loadSettingsInternal() {
  QPointer<SettingsController> self(this);
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    if (!self) co_return;
    // Filled and normalised aside, so values_ changes in one assignment and is never seen half
    // read.
    Values read;
    const std::optional<double> storedSize = prefs.getDouble(kFontSizeKey);
    read.fontSizeSource = resolveSource(prefs.getString(kFontSizeSourceKey), storedSize, kUnchosenFontSize);
    read.fontSize = storedSize.value_or(kDefaultFontSize);
    const std::optional<double> storedLineHeight = prefs.getDouble(kLineHeightKey);
    read.lineHeightSource = resolveSource(prefs.getString(kLineHeightSourceKey), storedLineHeight, kUnchosenLineHeight);
    // A stored height below the minimum gives way to the default instead of being raised to the
    // minimum.
    read.lineHeight = storedLineHeight && *storedLineHeight >= kMinLineHeight ? *storedLineHeight : kDefaultLineHeight;
    const std::optional<bool> storedTote = prefs.getBool(kUseToteScriptKey);
    read.toteChosen = storedTote.has_value();
    read.useToteScript = storedTote.value_or(false);
    read.navigationSoundEnabled = prefs.getBool(kNavigationSoundKey).value_or(true);
    read.isDarkMode = prefs.getBool(kDarkModeKey).value_or(false);
    // Storage holds a signed 64-bit number; the mask keeps its 32 colour bits.
    read.backgroundColor = static_cast<QRgb>(
        static_cast<quint64>(prefs.getInt(kBackgroundColorKey).value_or(kLightBackground)) & 0xFFFFFFFFu);
    normalizeVisualState(read);
    read.lineHeightSliderValue = read.lineHeight;
    values_ = read;

    // A stored script is all the first screen waits for.
    if (values_.toteChosen) {
      loaded_ = true;
      notify();
    }

    std::optional<Completion<std::optional<QString>>> country;
    if (!values_.toteChosen && lookup_) {
      // The lookup is started before the server is asked, so both waits overlap. Its answer is
      // used only after the merge, which lets a script from the server win over the country.
      country.emplace(Resume::FromEventLoop);
      askCountry(lookup_, *country);
    }
    co_await loadRemotePreferences();
    if (!self) co_return;
    std::optional<QString> code;
    if (country) {
      code = co_await *country;
      if (!self) co_return;
    }
    // The result can be ignored because notify() below announces every difference at once.
    applyRegionDefault(code);
  } catch (...) {
    if (!self) co_return;
    if (disposed_) {
      loaded_ = true;
      co_return;
    }
    // After a failure the defaults apply, except for the sound setting, which keeps the value it
    // has in memory.
    const bool sound = values_.navigationSoundEnabled;
    values_ = Values{};
    values_.navigationSoundEnabled = sound;
  }
  if (!self) co_return;
  loaded_ = true;
  notify();
}

// The account's answer and a timer race for one Completion, and the wait goes on with whichever
// completes it first. Running out of time looks like having no preferences.
QCoro::Task<std::optional<Json>> SettingsController::fetchPreferencesWithinLimit() {
  Completion<std::optional<Json>> answer(Resume::FromEventLoop);
  askAccount(account_, answer);
  Clock* clock = &Clock::current();
  const Clock::TimerId limit =
      clock->callLater(kRemoteLoadLimitMs, nullptr, [answer]() mutable { answer.complete(std::nullopt); });
  std::optional<Json> result = co_await answer;
  // The clock may have gone away during the wait, so it is tested before the timer is cancelled.
  if (Clock::isLive(clock)) clock->cancel(limit);
  co_return result;
}

QCoro::Task<bool> SettingsController::loadRemotePreferences() {
  QPointer<SettingsController> self(this);
  remoteApplied_ = false;
  try {
    const std::shared_ptr<SettingsAccount> account = account_;
    if (!account) co_return false;
    auto signedIn = account->isLoggedIn();
    const bool loggedIn = co_await signedIn;
    // account_ is tested again because dispose() may have released it during the wait, even though
    // the local copy is still valid.
    if (!self || !loggedIn || !account_) co_return false;
    const std::optional<Json> answer = co_await fetchPreferencesWithinLimit();
    if (!self) co_return false;
    // Merged with values_ as they are now, not as they were before the request, so a change made
    // during the wait takes part and is protected as pending.
    const Merge merge = mergeRemote(values_, answer.value_or(Json::object()), hasLocalChange());
    values_ = merge.values;
    if (merge.changed) {
      // Size and line height are stored only if the server changed them; the other values are
      // written regardless.
      auto save = saveSettings(merge.fontSizeChanged, merge.lineHeightChanged);
      co_await save;
      if (!self) co_return false;
    }
    remoteApplied_ = true;
    co_return merge.heldToteValue;
  } catch (...) {
    if (self) remoteApplied_ = false;
    co_return false;
  }
}

// ---- region

QCoro::Task<std::optional<QString>> SettingsController::lookUpCountry(bool forceRefresh) {
  // A copy, because dispose() may clear lookup_ while the detection is still running.
  const CountryLookup lookup = lookup_;
  if (!lookup) co_return std::nullopt;
  try {
    auto detection = lookup(forceRefresh);
    co_return co_await detection;
  } catch (...) {
    co_return std::nullopt;
  }
}

// "CN" turns the tote script on and every other known country turns it off. toteChosen stays
// false, so this remains a default: it is not stored, and a later lookup or the server can still
// replace it. The result is true only if the script changed.
bool SettingsController::applyRegionDefault(const std::optional<QString>& countryCode) {
  // An unknown country leaves the script as it is.
  if (values_.toteChosen || disposed_ || !countryCode) return false;
  const bool tote = *countryCode == u"CN";
  if (tote == values_.useToteScript) return false;
  values_.useToteScript = tote;
  return true;
}

QCoro::Task<void> SettingsController::refreshRegionDefault(bool forceRefresh) {
  if (values_.toteChosen || disposed_) co_return;
  QPointer<SettingsController> self(this);
  const std::optional<QString> code = co_await lookUpCountry(forceRefresh);
  if (!self) co_return;
  if (applyRegionDefault(code)) notify();
}

// ---- remote refresh

QCoro::Task<void> SettingsController::refreshFromRemotePreferences(bool force) {
  const std::function<QCoro::Task<void>()> start = [this] { return runRemoteRefresh(); };
  // Tested before the interval, so a caller that arrives during a refresh waits for it whatever
  // `force` says.
  if (refresh_.isRunning()) {
    auto running = refresh_.run(start);
    co_await running;
    co_return;
  }
  // The interval counts from the end of the last refresh; the first refresh and a forced one skip
  // this test.
  if (!force && lastRefreshEndMs_ && Clock::current().nowMs() - *lastRefreshEndMs_ < kRemoteRefreshIntervalMs)
    co_return;
  auto refresh = refresh_.run(start);
  co_await refresh;
}

QCoro::Task<void> SettingsController::runRemoteRefresh() {
  QPointer<SettingsController> self(this);
  try {
    co_await loadRemotePreferences();
    if (!self) co_return;
    // Runs after the merge, so a script the server supplied ends it at once without a country
    // lookup.
    auto region = refreshRegionDefault(false);
    co_await region;
    if (!self) co_return;
    if (remoteApplied_) notify();
  } catch (...) {
    // A failed refresh also starts the interval, so the next unforced call does not try again at
    // once.
    if (self) lastRefreshEndMs_ = Clock::current().nowMs();
    throw;
  }
  lastRefreshEndMs_ = Clock::current().nowMs();
}

// ---- saving and setters

QCoro::Task<void> SettingsController::saveSettings(bool includeFontSize, bool includeLineHeight) {
  // Taken before the first wait, so all keys are written from the same state even if a setter runs
  // in between.
  const Values v = values_;
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    auto writeSource = [&prefs](const QString& key, Source source) {
      const QString text = sourceText(source);
      return text.isEmpty() ? prefs.remove(key) : prefs.setString(key, text);
    };
    // Written only on request, together with its source. A size stored without a mark and
    // different from 18 would be taken for the user's own by resolveSource at the next start.
    if (includeFontSize) {
      auto size = prefs.setDouble(kFontSizeKey, v.fontSize);
      co_await size;
      auto source = writeSource(kFontSizeSourceKey, v.fontSizeSource);
      co_await source;
    }
    if (includeLineHeight) {
      auto height = prefs.setDouble(kLineHeightKey, v.lineHeight);
      co_await height;
      auto source = writeSource(kLineHeightSourceKey, v.lineHeightSource);
      co_await source;
    }
    auto dark = prefs.setBool(kDarkModeKey, v.isDarkMode);
    co_await dark;
    auto background = prefs.setInt(kBackgroundColorKey, qint64(v.backgroundColor));
    co_await background;
    // At loading, the mere presence of this key means that a script was chosen, so a region
    // default must not be written.
    if (v.toteChosen) {
      auto tote = prefs.setBool(kUseToteScriptKey, v.useToteScript);
      co_await tote;
    }
  } catch (...) {
    // The values in memory stand; the next change writes them again.
  }
}

// The time marks a change as waiting for its upload. The serial lets a running upload notice that
// another change came after its values were taken.
void SettingsController::markLocalChange() {
  localChangeAtMs_ = Clock::current().nowMs();
  ++localChangeSerial_;
}

// Compares the values last announced with the current ones and emits a signal for each group that
// differs, then `changed` in any case.
void SettingsController::notify() {
  if (disposed_) return;
  // Replaced before any signal goes out, so a slot that changes a setting and causes another
  // notify() is compared with the right state.
  const Values before = std::exchange(announced_, values_);
  const Values& now = values_;
  ++announcements_;
  ++announcing_;
  // Lowers the count on every way out, including an exception from a slot.
  const auto done = qScopeGuard([this] { --announcing_; });
  if (before.useToteScript != now.useToteScript) emit scriptChanged(now.useToteScript);
  // The effective size follows the script while no size was chosen.
  if (effectiveFontSize(before) != effectiveFontSize(now) || before.lineHeight != now.lineHeight ||
      before.lineHeightSliderValue != now.lineHeightSliderValue || before.backgroundColor != now.backgroundColor ||
      before.textColor != now.textColor || before.isDarkMode != now.isDarkMode)
    emit readingLookChanged();
  if (before.isDarkMode != now.isDarkMode) emit themeChanged(now.isDarkMode);
  if (before.navigationSoundEnabled != now.navigationSoundEnabled)
    emit navigationSoundChanged(now.navigationSoundEnabled);
  emit changed();
}

// The keys are taken by value because the coroutine outlives its caller's arguments. The number is
// written first and its "local" mark second.
QCoro::Task<void> SettingsController::storeLocalNumber(QString key, double value, QString sourceKey) {
  // The value in memory is what counts for this run; a failed write only
  // loses it at the next start, so it is logged and not passed on.
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    auto write = prefs.setDouble(key, value);
    const bool written = co_await write;
    auto source = prefs.setString(sourceKey, sourceText(Source::Local));
    const bool marked = co_await source;
    if (!written || !marked) qWarning("settings: %s not stored", qPrintable(key));
  } catch (const std::exception& error) {
    qWarning("settings: %s not stored: %s", qPrintable(key), error.what());
  }
}

QCoro::Task<void> SettingsController::setFontSize(double value) {
  // clamp would let a NaN through, so it is refused first.
  if (std::isnan(value)) co_return;
  const double size = std::clamp(value, kMinFontSize, kMaxFontSize);
  // An equal size is not enough to stop here. If the server sent 16 and the tote script shows
  // kToteFontSize, setting 16 must still mark it Local, after which 16 is the effective size.
  if (size == values_.fontSize && size == fontSize() && values_.fontSizeSource == Source::Local) co_return;
  values_.fontSize = size;
  values_.fontSizeSource = Source::Local;
  markLocalChange();
  // Announced before it is stored, so the screen does not wait for the write.
  notify();
  QPointer<SettingsController> self(this);
  auto store = storeLocalNumber(kFontSizeKey, size, kFontSizeSourceKey);
  co_await store;
  if (self) schedulePreferencesSync();
}

QCoro::Task<void> SettingsController::setLineHeight(double value) {
  if (std::isnan(value)) co_return;
  // Only a lower limit applies; greater heights are accepted as given.
  const double height = std::max(value, kMinLineHeight);
  // The slider's value is compared too, since it can be moved without the line height following.
  if (height == values_.lineHeight && height == values_.lineHeightSliderValue) co_return;
  values_.lineHeight = height;
  values_.lineHeightSliderValue = height;
  values_.lineHeightSource = Source::Local;
  markLocalChange();
  notify();
  QPointer<SettingsController> self(this);
  auto store = storeLocalNumber(kLineHeightKey, height, kLineHeightSourceKey);
  co_await store;
  if (self) schedulePreferencesSync();
}

// Moves the slider's value alone: the line height stays, and nothing is stored or uploaded until
// setLineHeight is called.
void SettingsController::setLineHeightSliderValue(double value) {
  if (std::isnan(value) || value == values_.lineHeightSliderValue) return;
  values_.lineHeightSliderValue = value;
  notify();
}

QCoro::Task<void> SettingsController::setUseToteScript(bool value) {
  // Picking the script already in use still counts as a choice while it was only a default; from
  // then on the region cannot change it.
  if (value == values_.useToteScript && values_.toteChosen) co_return;
  values_.useToteScript = value;
  values_.toteChosen = true;
  markLocalChange();
  notify();
  QPointer<SettingsController> self(this);
  auto save = saveSettings(false, false);
  co_await save;
  // The script is uploaded at once, without the delay the other settings use.
  if (self) schedulePreferencesSync(true);
}

// Switching the mode also replaces the background with that mode's standard one.
QCoro::Task<void> SettingsController::setDarkMode(bool value) {
  return applyPageColours(value, value ? kDarkBackground : kLightBackground);
}

QCoro::Task<void> SettingsController::setBackgroundColor(QRgb color) {
  return applyPageColours(color == kDarkBackground, color);
}

QCoro::Task<void> SettingsController::applyPageColours(bool dark, QRgb background) {
  const QRgb text = dark ? kDarkText : kLightText;
  // All three colours are compared, so a text colour that does not fit the mode is still
  // corrected.
  if (values_.isDarkMode == dark && values_.backgroundColor == background && values_.textColor == text) co_return;
  values_.isDarkMode = dark;
  values_.backgroundColor = background;
  values_.textColor = text;
  markLocalChange();
  notify();
  QPointer<SettingsController> self(this);
  auto save = saveSettings(false, false);
  co_await save;
  if (self) schedulePreferencesSync();
}

// The sound is kept on this machine only: PreferencesUpload has no field for it, so no local
// change is marked and no upload scheduled. If the write fails, the value still holds for this
// run.
QCoro::Task<void> SettingsController::setNavigationSoundEnabled(bool value) {
  if (value == values_.navigationSoundEnabled) co_return;
  values_.navigationSoundEnabled = value;
  notify();
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    auto write = prefs.setBool(kNavigationSoundKey, value);
    co_await write;
  } catch (...) {
  }
}

// ---- uploads

void SettingsController::schedulePreferencesSync(bool immediate) {
  if (disposed_) return;
  // Each call restarts the delay, so a quick series of changes leads to one upload after the last
  // of them. An immediate upload also replaces a waiting one.
  uploadTimer_.cancel();
  if (immediate) {
    spawn(syncPreferencesToBackend(), QStringLiteral("settings upload"));
    return;
  }
  uploadTimer_.start(kUploadDebounceMs,
                     [this] { spawn(syncPreferencesToBackend(), QStringLiteral("settings upload")); });
}

// Only one upload runs at a time. A call made meanwhile leaves a note in uploadAgain_ and returns,
// and the running one then goes round again with the newest values.
QCoro::Task<void> SettingsController::syncPreferencesToBackend() {
  if (uploadRunning_) {
    uploadAgain_ = true;
    co_return;
  }
  uploadRunning_ = true;
  QPointer<SettingsController> self(this);
  // Keeps the account alive through the waits, even after dispose() has released the controller's
  // reference.
  const std::shared_ptr<SettingsAccount> account = account_;
  try {
    do {
      // Cleared before the values are read, so a request that comes in while they are being sent
      // is not lost.
      uploadAgain_ = false;
      if (!account) break;
      auto signedIn = account->isLoggedIn();
      const bool loggedIn = co_await signedIn;
      if (!self) co_return;
      if (!loggedIn) break;
      // Filled after the sign-in check, so changes made during that wait are included.
      PreferencesUpload upload;
      upload.backgroundColor = values_.backgroundColor;
      upload.isDarkMode = values_.isDarkMode;
      if (values_.toteChosen) upload.useToteScript = values_.useToteScript;
      upload.fontSize = values_.fontSize;
      upload.lineHeight = values_.lineHeight;
      // If serial 7 is sent and a change raises it to 8 on the way, the success of 7 does not
      // clear the pending mark, and the server's values stay shut out.
      const quint64 sentSerial = localChangeSerial_;
      auto update = account->updatePreferences(upload);
      const bool stored = co_await update;
      if (!self) co_return;
      // A change made while this one was on its way still waits for its own.
      if (stored && localChangeSerial_ == sentSerial) localChangeAtMs_.reset();
    } while (uploadAgain_);
  } catch (...) {
    // Nothing retries by itself: the next change schedules a new upload.
  }
  // Reached after success, an early break or an exception alike; left set, it would block all
  // later uploads.
  if (self) uploadRunning_ = false;
}

// ---- the panel and the end

void SettingsController::setSettingsDialogOpener(DialogOpener opener) {
  AppContext::current().get<DialogOpenerSlot>().open = std::move(opener);
}

void SettingsController::showSettingsDialog(QWidget* parent) {
  // Copied out of the slot, so the opener stays valid while it runs even if another one is set.
  const DialogOpener open = AppContext::current().get<DialogOpenerSlot>().open;
  if (open) open(*this, parent);
}

void SettingsController::dispose() {
  if (disposed_) return;
  // Set first, so notify(), applyRegionDefault() and schedulePreferencesSync() already do nothing
  // while the rest is taken down.
  disposed_ = true;
  uploadTimer_.cancel();
  lookup_ = nullptr;
  if (account_) {
    account_->dispose();
    // Drops only this reference; a coroutine still waiting on the account holds its own.
    account_.reset();
  }
}

}  // namespace maralen
