#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "widgets/profile/profile_icons.h"

namespace maralen {

// One row of the account menu: the icon in a square tinted with its colour,
// the title over the subtitle, a chevron at the end. The whole row is the
// button.
class ProfileMenuItem final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 68;
  static constexpr int kIconSquare = 44;
  static constexpr int kPadding = 16;

  ProfileMenuItem(ProfileIcon icon, const QString& title, const QString& subtitle, QColor iconColor,
                  QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  QString shownTitle() const { return shownTitle_; }
  QString shownSubtitle() const { return shownSubtitle_; }
  ProfileIcon icon() const { return icon_; }
  QColor iconColor() const { return iconColor_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh();

  ProfileIcon icon_;
  QString title_;
  QString subtitle_;
  QString shownTitle_;
  QString shownSubtitle_;
  QColor iconColor_;
  bool hovered_ = false;
};

// The thin grey line between two rows, starting after the icons.
class ProfileMenuDivider final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIndent = ProfileMenuItem::kPadding + ProfileMenuItem::kIconSquare + 14;
  explicit ProfileMenuDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(0, 1); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The account menu: a rounded card of rows with dividers between them.
class ProfileMenuSection final : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileMenuSection(QWidget* parent = nullptr);

  // Rows go in the order added, a divider before each but the first.
  ProfileMenuItem* addItem(ProfileIcon icon, const QString& title, const QString& subtitle, QColor iconColor);
  const QList<ProfileMenuItem*>& items() const { return items_; }
  int dividerCount() const { return dividers_; }

 private:
  QWidget* content_;
  QList<ProfileMenuItem*> items_;
  int dividers_ = 0;
};

}  // namespace maralen
