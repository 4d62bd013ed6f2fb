#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace maralen {

class ToteText;
enum class AppIcon;

// A labelled text input of the sign-in forms: a leading icon, an optional
// eye button that shows or hides the text, and the validation message below
// it. Label, hint and message follow the script setting.
class AuthTextField final : public QWidget {
  Q_OBJECT
 public:
  AuthTextField(const QString& label, const QString& hint, AppIcon icon, bool obscurable = false,
                QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  // Hidden text while obscured; the eye button flips it.
  bool isObscured() const { return obscured_; }
  void setObscured(bool obscured);
  QToolButton* eyeButton() const { return eye_; }

  // The validation message, or none.
  void setError(std::optional<QString> message);
  std::optional<QString> error() const { return error_; }
  ToteText* errorView() const { return errorView_; }

 private:
  void refresh();

  QString label_;
  QString hint_;
  ToteText* labelView_;
  QLineEdit* edit_;
  QToolButton* eye_ = nullptr;
  ToteText* errorView_;
  bool obscured_ = false;
  std::optional<QString> error_;
};

}  // namespace maralen
