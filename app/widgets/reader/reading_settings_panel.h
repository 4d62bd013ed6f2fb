#pragma once

#include "documents/text_style.h"
#include "theme/reader_colors.h"

#include <QDialog>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QFrame;
class QSlider;

namespace maralen {

class SettingsController;
class ToteText;

// The small panel through which the reader changes font size, line
// spacing, dark mode, the page-turn sound and the background. Every control
// acts at once; the panel follows the controller's values.
class ReadingSettingsPanel final : public QWidget {
  Q_OBJECT
 public:
  struct Swatch {
    QRgb color;
    QString name;  // the tooltip
  };
  static const std::vector<Swatch>& swatches();

  static constexpr double kMinFont = 12;
  static constexpr double kMaxFont = 36;
  static constexpr double kMinLine = 1.5;
  static constexpr double kMaxLine = 2.5;
  static constexpr int kLineSteps = 15;
  static constexpr QRgb kAccent = ReaderColors::kSettingsAccent;
  static constexpr int kMaxWidth = 320;

  // The number beside the font slider: the size's whole part.
  static QString fontSizeLabel(double size);
  // The number beside the line slider: one decimal.
  static QString lineHeightLabel(double value);
  // Slider positions (the font slider moves in tenths) and back.
  static int fontSliderPosition(double size);
  static double fontSizeAt(int position);
  static int lineSliderPosition(double value);
  static double lineHeightAt(int position);

  explicit ReadingSettingsPanel(SettingsController* settings, QWidget* parent = nullptr);

  QSlider* fontSlider() const { return fontSlider_; }
  QSlider* lineSlider() const { return lineSlider_; }
  QAbstractButton* darkSwitch() const { return darkSwitch_; }
  QAbstractButton* soundSwitch() const { return soundSwitch_; }
  QAbstractButton* closeButton() const { return close_; }
  const std::vector<QAbstractButton*>& swatchButtons() const { return swatchButtons_; }
  ToteText* fontSizeValue() const { return fontValue_; }
  ToteText* lineHeightValue() const { return lineValue_; }
  // Every text view of the panel.
  std::vector<ToteText*> texts() const;

  // Installs the panel as the controller's settings dialog.
  static void install();
  // Opens the dialog over `parent`.
  static QDialog* showDialog(SettingsController& settings, QWidget* parent);

 signals:
  void closeRequested();

 private:
  void rebuild();

  QPointer<SettingsController> settings_;
  QSlider* fontSlider_;
  QSlider* lineSlider_;
  QAbstractButton* darkSwitch_;
  QAbstractButton* soundSwitch_;
  QFrame* divider_;
  QAbstractButton* close_;
  std::vector<QAbstractButton*> swatchButtons_;
  ToteText* fontValue_;
  ToteText* lineValue_;
  std::vector<ToteText*> texts_;
  std::vector<TextStyle> styles_;
  bool rebuilding_ = false;
};

// The modal dialog around the panel: rounded, filled with the reading
// background, at most 320 wide.
class ReadingSettingsDialog final : public QDialog {
  Q_OBJECT
 public:
  ReadingSettingsDialog(SettingsController& settings, QWidget* parent);
  ReadingSettingsPanel* panel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<SettingsController> settings_;
  ReadingSettingsPanel* panel_;
};

}  // namespace maralen
