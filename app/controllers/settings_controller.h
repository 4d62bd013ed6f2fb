#pragma once

#include "controllers/settings_account.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace maralen {

// The reading settings of the whole application: font size, line height,
// the tote script, dark mode with its colours, and the page-turn sound. They
// are kept in the preferences store and, all but the sound, synchronised
// with the signed-in user's account. Until the user or the server chooses a
// script, the script follows the region and is not stored.
//
// One controller serves the process (instance()). Views follow only the
// signal of what they show: scriptChanged (texts and their direction),
// readingLookChanged (the reader's size, line height and colours),
// themeChanged (dark mode) or navigationSoundChanged (the page-turn and tab
// sounds), so that a switch of the script rebuilds the texts and nothing
// else. changed() still goes out after every change, the loading included,
// for views that follow everything. Everything runs on the UI thread.
class SettingsController final : public QObject {
  Q_OBJECT

 public:
  // The country of the user's network, looked up afresh when asked to.
  using CountryLookup = std::function<QCoro::Task<std::optional<QString>>(bool forceRefresh)>;

  enum class Source { None, Local, Remote };

  // The values the controller holds, with their defaults.
  struct Values {
    double fontSize = kDefaultFontSize;  // stored size; fontSize() gives the effective one
    Source fontSizeSource = Source::None;
    double lineHeight = kDefaultLineHeight;
    Source lineHeightSource = Source::None;
    bool useToteScript = false;
    bool toteChosen = false;  // the user or the server chose the script
    bool isDarkMode = false;
    QRgb backgroundColor = kLightBackground;
    QRgb textColor = kLightText;
    bool navigationSoundEnabled = true;
    double lineHeightSliderValue = kDefaultLineHeight;

    bool operator==(const Values&) const = default;
  };

  // What the server's preferences asked of the local values.
  struct Merge {
    Values values;
    bool heldToteValue = false;
    bool changed = false;
    bool fontSizeChanged = false;
    bool lineHeightChanged = false;
  };

  static constexpr double kDefaultFontSize = 20;
  static constexpr double kToteFontSize = 18;
  static constexpr double kMinFontSize = 12;
  static constexpr double kMaxFontSize = 48;
  static constexpr double kDefaultLineHeight = 1.7;
  static constexpr double kMinLineHeight = 1.5;
  static constexpr QRgb kDarkBackground = 0xFF111827;
  static constexpr QRgb kLightBackground = 0xFFFFFFFF;
  static constexpr QRgb kDarkText = 0xFFFFFFFF;
  static constexpr QRgb kLightText = 0xFF000000;
  static constexpr qint64 kUploadDebounceMs = 650;
  static constexpr qint64 kRemoteLoadLimitMs = 4'000;
  static constexpr qint64 kRemoteRefreshIntervalMs = 20'000;

  // Starts loading at once, without waiting.
  SettingsController(std::shared_ptr<SettingsAccount> account, CountryLookup lookup);
  ~SettingsController() override;

  // The process's controller, made on first use with the account the
  // session provides and the network region service.
  static SettingsController& instance();
  // The process's controller when one has been made; views placed before
  // (or without) one show texts as they are.
  static SettingsController* existing();
  // Tests only (defined in the test support library): the process's
  // controller is this one.
  static void useInstanceForTests(std::unique_ptr<SettingsController> controller);

  // Joins a load that is running.
  QCoro::Task<void> loadSettings();
  bool isLoaded() const { return loaded_; }
  bool isLoading() const { return load_.isRunning(); }
  bool isDisposed() const { return disposed_; }

  // The effective size: 18 with the tote script on while no size was
  // chosen, or while the server's 16 stands; otherwise the stored one.
  double fontSize() const { return effectiveFontSize(values_); }
  double storedFontSize() const { return values_.fontSize; }
  Source fontSizeSource() const { return values_.fontSizeSource; }
  double lineHeight() const { return values_.lineHeight; }
  Source lineHeightSource() const { return values_.lineHeightSource; }
  double lineHeightSliderValue() const { return values_.lineHeightSliderValue; }
  bool useToteScript() const { return values_.useToteScript; }
  bool isToteChosen() const { return values_.toteChosen; }
  bool isDarkMode() const { return values_.isDarkMode; }
  QRgb backgroundColor() const { return values_.backgroundColor; }
  QRgb textColor() const { return values_.textColor; }
  bool navigationSoundEnabled() const { return values_.navigationSoundEnabled; }
  const Values& values() const { return values_; }
  // Numbers the announced changes: a view that follows several of the
  // signals of one change does its work once for it.
  quint64 announcements() const { return announcements_; }
  // Whether the signals of a change are going out now.
  bool isAnnouncing() const { return announcing_ > 0; }
  // A user change waits for its upload.
  bool hasLocalChange() const { return localChangeAtMs_.has_value(); }

  QCoro::Task<void> setFontSize(double value);
  QCoro::Task<void> setLineHeight(double value);
  QCoro::Task<void> setUseToteScript(bool value);
  QCoro::Task<void> setDarkMode(bool value);
  QCoro::Task<void> setBackgroundColor(QRgb color);
  QCoro::Task<void> setNavigationSoundEnabled(bool value);
  // Moves the slider ahead of the stored line height while it is dragged.
  void setLineHeightSliderValue(double value);

  // Joins a refresh that is running; without `force` does nothing within
  // 20 s of the end of the last one. A failure reaches the caller.
  QCoro::Task<void> refreshFromRemotePreferences(bool force = false);
  QCoro::Task<void> refreshRegionDefault(bool forceRefresh = false);

  // Opens the reading-settings panel over `parent`, through the opener
  // that the panel installs; nothing happens without one.
  using DialogOpener = std::function<void(SettingsController& settings, QWidget* parent)>;
  static void setSettingsDialogOpener(DialogOpener opener);
  void showSettingsDialog(QWidget* parent);

  // Stops timers and notifications and closes the account and the region
  // look-up; the values stay readable.
  void dispose();

  // Server values, read tolerantly.
  static std::optional<bool> parseBool(const Json& value);
  static std::optional<double> parseDouble(const Json& value);
  static std::optional<qint64> parseInt(const Json& value);
  static std::optional<QRgb> parseColor(const Json& value);
  // Relative luminance of an sRGB colour (0 black to 1 white).
  static double relativeLuminance(QRgb color);
  // Dark mode follows a dark background, a light background leaves dark
  // mode, and the text colour follows dark mode.
  static void normalizeVisualState(Values& values);
  static double effectiveFontSize(const Values& values);

  // The server's preferences applied to `current`, with the values that
  // the user's own changes protect left alone.
  static Merge mergeRemote(const Values& current, const Json& answer, bool localChangePending);

 signals:
  // After any change, the end of the load included; the finer signals of
  // the same change go out before it.
  void changed();
  // The tote script was turned on or off.
  void scriptChanged(bool useToteScript);
  // The reading look: the effective font size, the line height or its
  // slider, the page or text colour, dark mode.
  void readingLookChanged();
  // Dark mode was turned on or off.
  void themeChanged(bool dark);
  // The navigation sound was turned on or off.
  void navigationSoundChanged(bool enabled);

 private:
  // The application context's slot of the process's controller.
  struct Instance {
    std::unique_ptr<SettingsController> controller;
  };
  QCoro::Task<void> loadSettingsInternal();
  QCoro::Task<bool> loadRemotePreferences();
  QCoro::Task<void> runRemoteRefresh();
  QCoro::Task<void> saveSettings(bool includeFontSize, bool includeLineHeight);
  // Writes a number the user set here, with its "local" source mark.
  QCoro::Task<void> storeLocalNumber(QString key, double value, QString sourceKey);
  QCoro::Task<void> syncPreferencesToBackend();
  QCoro::Task<std::optional<Json>> fetchPreferencesWithinLimit();
  QCoro::Task<std::optional<QString>> lookUpCountry(bool forceRefresh);
  bool applyRegionDefault(const std::optional<QString>& countryCode);
  void schedulePreferencesSync(bool immediate = false);
  void markLocalChange();
  // Dark mode, the page colour and the text colour that goes with them.
  QCoro::Task<void> applyPageColours(bool dark, QRgb background);
  void notify();

  std::shared_ptr<SettingsAccount> account_;
  CountryLookup lookup_;
  Values values_;
  // The values the signals last announced: a change is told by comparing.
  Values announced_;
  quint64 announcements_ = 0;
  int announcing_ = 0;
  bool loaded_ = false;
  bool disposed_ = false;
  SingleFlight<void> load_;
  std::optional<qint64> localChangeAtMs_;
  quint64 localChangeSerial_ = 0;  // counts user changes
  bool uploadRunning_ = false;
  bool uploadAgain_ = false;
  SingleShotTimer uploadTimer_;
  SingleFlight<void> refresh_;
  std::optional<qint64> lastRefreshEndMs_;
  bool remoteApplied_ = false;
};

}  // namespace maralen
