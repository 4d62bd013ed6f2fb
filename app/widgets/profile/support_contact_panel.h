#pragma once

#include "models/user_model.h"

#include <QWidget>

namespace maralen {

class ToteText;

// The profile's support entry, for the signed-in user. Until the support
// chat arrives it is a card that says where help will be.
class SupportContactPanel final : public QWidget {
  Q_OBJECT
 public:
  explicit SupportContactPanel(const UserModel& user, QWidget* parent = nullptr);

  const UserModel& user() const { return user_; }
  ToteText* titleView() const { return title_; }

 private:
  UserModel user_;
  ToteText* title_;
};

}  // namespace maralen
