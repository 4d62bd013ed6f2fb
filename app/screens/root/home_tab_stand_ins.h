#pragma once

#include "screens/root/home_tab_factories.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

class QPushButton;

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
  // The AI section's key and inset.
  QString hubKey;
  int bottomInset = 0;

 private:
  ToteText* title_;
  ToteText* line_;
  bool active_ = false;
};

// The media tab until the songs screen arrives: the section's name and the
// line saying it is coming, and, where the songs screen's banner to the book
// summaries will be, that banner: a tap anywhere on it (or its "Өту"
// button, which takes the keys) opens the media hub as a page over the
// root, made with the tab's user and summary callback; Back returns.
class MediaTabStandIn final : public QWidget {
  Q_OBJECT
 public:
  explicit MediaTabStandIn(MediaTabArgs args, QWidget* parent = nullptr);

  const MediaTabArgs& mediaArgs() const { return args_; }
  QWidget* banner() const { return banner_; }
  QPushButton* openButton() const { return open_; }
  ToteText* titleView() const { return title_; }
  // Opens the hub; completes when it closes.
  QCoro::Task<void> openBookSummaries();

 private:
  void restyle();

  MediaTabArgs args_;
  ToteText* title_;
  ToteText* line_;
  QWidget* banner_;
  ToteText* bannerTitle_;
  ToteText* bannerLine_;
  QPushButton* open_;
};

}  // namespace maralen
