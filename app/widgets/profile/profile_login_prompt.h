#pragma once

#include <QWidget>

class QPushButton;

namespace maralen {

class GradientButton;
class ToteText;

// The guest's card: a sign-in icon, why signing in is worth it, and the
// ways to the sign-in and registration screens.
class ProfileLoginPrompt final : public QWidget {
  Q_OBJECT
 public:
  static QString heading() { return QStringLiteral("Кіргеннен кейін көбірек мазмұн"); }
  static QString explanation();

  explicit ProfileLoginPrompt(QWidget* parent = nullptr);

  ToteText* headingView() const { return heading_; }
  ToteText* textView() const { return text_; }
  GradientButton* loginButton() const { return login_; }
  QPushButton* registerButton() const { return register_; }

 signals:
  void loginRequested();
  void registerRequested();

 protected:
  bool event(QEvent* event) override;

 private:
  void follow();

  QWidget* icon_;
  ToteText* heading_;
  ToteText* text_;
  GradientButton* login_;
  QPushButton* register_;
};

}  // namespace maralen
