#pragma once

#include "screens/root/home_tab_factories.h"

#include <QString>
#include <QWidget>

namespace maralen {

class ToteText;

// A root section that is not there yet: its name and a line saying it is
// coming, on the page ground. It keeps what it was made with, so the root's
// wiring can be seen.
class HomeSectionStandIn final : public QWidget {
  Q_OBJECT
 public:
  HomeSectionStandIn(const QString& title, const QString& line, QWidget* parent = nullptr);

  static QString comingLine();

  ToteText* titleView() const { return title_; }
  ToteText* lineView() const { return line_; }
  bool isActive() const { return active_; }
  void setActive(bool active) { active_ = active; }
  // The media section's arguments, or the AI section's key and inset.
  MediaTabArgs mediaArgs;
  QString hubKey;
  int bottomInset = 0;

 private:
  ToteText* title_;
  ToteText* line_;
  bool active_ = false;
};

}  // namespace maralen
