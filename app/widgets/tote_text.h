#pragma once

#include "documents/text_style.h"
#include "widgets/text_span.h"
#include "widgets/text_span_layout.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace maralen {

class SettingsController;

// The text view of nearly every visible text: a plain string or a styled
// span tree, shown in Cyrillic or, with the tote setting on, converted to
// the tote script with digit runs kept in their order and laid out right to
// left in the Kazakh text face (unless its style names a face). Error-like
// texts are cleaned before they are shown, whatever the setting. It follows
// the script setting alone: a switch of the script rebuilds it (one out of
// sight, when it is next shown, measured or asked what it shows), other
// settings (sizes, colours, dark mode) leave it as it is.
//
// Texts are always plain text; nothing in them is read as markup.
class ToteText : public QWidget {
  Q_OBJECT

 public:
  explicit ToteText(QWidget* parent = nullptr);
  explicit ToteText(const QString& text, QWidget* parent = nullptr);
  ~ToteText() override;

  void setText(const QString& text);
  QString text() const { return text_; }
  // Shown instead of the text while set.
  void setSpan(std::optional<TextSpan> span);
  const std::optional<TextSpan>& span() const { return span_; }
  void setTextStyle(std::optional<TextStyle> style);
  void setTextAlignment(std::optional<Qt::Alignment> alignment);
  // An explicit direction always wins over the automatic one.
  void setTextDirection(std::optional<Qt::LayoutDirection> direction);
  void setSoftWrap(std::optional<bool> softWrap);
  void setOverflow(std::optional<TextOverflow> overflow);
  void setMaxLines(std::optional<int> maxLines);

  // Follows these settings instead of the process's; null follows none.
  void setSettings(SettingsController* settings);

  // What the view shows: the text after cleaning and conversion (before any
  // ellipsis), whether it holds tote script, its style and its direction.
  QString shownText() const {
    catchUp();
    return shownText_;
  }
  const std::optional<TextSpan>& shownSpan() const {
    catchUp();
    return shownSpan_;
  }
  bool hasToteScript() const {
    catchUp();
    return hasTote_;
  }
  const std::optional<TextStyle>& resolvedStyle() const {
    catchUp();
    return resolvedStyle_;
  }
  Qt::LayoutDirection shownDirection() const;
  // The text as laid out at the view's width, with its ellipsis.
  QString displayedText();

  // Cleans texts that look like error messages before they are shown.
  using Sanitizer = std::function<QString(const QString&)>;
  static void setSanitizer(Sanitizer sanitizer);
  static QString sanitize(const QString& text);

  // One string for the view: cleaned, then converted when tote is on.
  static QString transformText(const QString& text, bool toteOn);
  // The span tree for the view, each text converted as a string.
  static TextSpan transformSpan(const TextSpan& span, bool toteOn);
  static bool spanContainsToteScript(const TextSpan& span);
  // The style for text that holds tote script: the Kazakh face unless the
  // style names one.
  static std::optional<TextStyle> resolveTextStyle(const std::optional<TextStyle>& style, bool hasTote);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild(bool tellLayouts = true);
  void followScript();
  // Follows a change of the script heard while out of sight.
  // Its layouts were told when it went stale.
  void catchUp() const {
    if (stale_) const_cast<ToteText*>(this)->rebuild(false);
  }
  void attachSettings();
  TextLayoutOptions layoutOptions() const;
  void updateLayoutContent(bool tellLayouts = true);

  QString text_;
  std::optional<TextSpan> span_;
  std::optional<TextStyle> style_;
  std::optional<Qt::Alignment> alignment_;
  std::optional<Qt::LayoutDirection> direction_;
  std::optional<bool> softWrap_;
  std::optional<TextOverflow> overflow_;
  std::optional<int> maxLines_;

  bool explicitSettings_ = false;
  QPointer<SettingsController> settings_;
  QMetaObject::Connection settingsConnection_;

  // The first build always lays the text out.
  bool built_ = false;
  // A change of the script came while out of sight: the text follows it
  // when it is shown, measured or asked what it shows.
  bool stale_ = false;
  QString shownText_;
  std::optional<TextSpan> shownSpan_;
  bool hasTote_ = false;
  std::optional<TextStyle> resolvedStyle_;
  mutable TextSpanLayout layout_;
};

}  // namespace maralen
