#pragma once

#include <QString>
#include <QWidget>

namespace maralen {

class ToteText;

// The page shown in place of a screen that is not there yet: a title, a
// line and a way back.
class PlaceholderPage final : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPage(const QString& title, const QString& line, QWidget* parent = nullptr);
  ToteText* titleView() const { return title_; }
  ToteText* lineView() const { return line_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ToteText* title_;
  ToteText* line_;
};

}  // namespace maralen
