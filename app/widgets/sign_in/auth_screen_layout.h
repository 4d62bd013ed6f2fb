#pragma once

#include "widgets/discovery_glass.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QScrollArea;

namespace maralen {

class AppBackdrop;
class AppIconBadge;

class ToteText;
class WrapRow;
enum class AppIcon;

// The frame of the sign-in and registration screens: a back button in the
// corner and, in a centred column at most 560 wide that scrolls as a whole,
// a header card (badge, title, subtitle, chips) above the form card.
class AuthScreenLayout final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxColumnWidth = 560;
  static constexpr int kHeaderSideBySideFrom = 420;
  static constexpr int kHeaderPadding = 24;

  // The badge stands beside the texts when the header card has this much
  // room inside it, above them otherwise.
  static bool headerSideBySide(qreal innerWidth) { return innerWidth >= kHeaderSideBySideFrom; }

  AuthScreenLayout(const QString& title, const QString& subtitle, QWidget* form, std::function<void()> onBack,
                   AppIcon backIcon, AppIconBadge* badge, std::vector<QWidget*> chips, QWidget* parent = nullptr);

  QWidget* backButton() const { return back_; }
  ToteText* titleView() const { return title_; }
  ToteText* subtitleView() const { return subtitle_; }
  AppIconBadge* badge() const { return badge_; }
  AppPanel* header() const { return header_; }
  AppPanel* formPanel() const { return formPanel_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The header's arrangement now.
  bool isHeaderSideBySide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The scrolled page is as tall as its column needs at the width it gets:
  // the scroll area alone would lay the column out at a height worked out
  // before the header chose its arrangement, squeezing the form's buttons
  // and fields below their own heights.
  void fitPage();
  void followScript();

  AppBackdrop* backdrop_;
  QWidget* back_;
  QScrollArea* scroll_;
  QWidget* column_;
  QWidget* page_ = nullptr;
  AppPanel* header_;
  QWidget* headerContent_;
  QBoxLayout* headerRow_;
  AppIconBadge* badge_;
  ToteText* title_;
  ToteText* subtitle_;
  AppPanel* formPanel_;
};

}  // namespace maralen
