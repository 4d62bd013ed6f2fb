#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace maralen {

class AppInfoChip;
class AppPanel;
class ResilientNetworkImage;
class ToteText;

// The round picture of the header: the user's avatar on a white circle with
// a white ring, else a grey person; a pencil badge for a signed-in user.
class ProfileAvatar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRadius = 50;
  static constexpr int kRing = 3;

  explicit ProfileAvatar(QWidget* parent = nullptr);
  void setAvatar(const QString& url, bool badge);
  bool showsPicture() const { return picture_ != nullptr; }
  bool showsBadge() const { return badge_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect circle() const;

  QString url_;
  bool badge_ = false;
  ResilientNetworkImage* picture_ = nullptr;
};

// The chip with the user's id: a fingerprint, "ID: " and the id in a
// monospace face, and a copy mark. A click asks to copy the id.
class ProfileIdChip final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ProfileIdChip(const QString& id, QWidget* parent = nullptr);
  const QString& userId() const { return id_; }
  QString shownLabel() const { return shown_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  QFont labelFont() const;
  QFont idFont() const;

  QString id_;
  QString shown_;
};

// The profile's header card on the glass gradient: the avatar, the name,
// for a signed-in user the role and id chips, the e-mail and the version.
// Names and e-mails are the user's own text, shown as plain text.
class ProfileHeaderCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxContentWidth = 760;

  struct Content {
    bool signedIn = false;
    QString name;
    std::optional<QString> email;
    QString userId;
    QString avatarUrl;
    // Empty: no version chip.
    QString versionLabel;
    bool updateAvailable = false;

    bool operator==(const Content&) const = default;
  };

  explicit ProfileHeaderCard(QWidget* parent = nullptr);
  void setContent(const Content& content);
  const Content& content() const { return content_; }

  ProfileAvatar* avatar() const { return avatar_; }
  ToteText* nameView() const { return name_; }
  AppInfoChip* roleChip() const { return roleChip_; }
  ToteText* emailView() const { return email_; }
  ProfileIdChip* idChip() const { return idChip_; }
  AppInfoChip* versionChip() const { return versionChip_; }

 signals:
  void copyIdRequested(const QString& id);

 private:
  void applyContent(bool chips);
  void rebuildChips();

  Content content_;
  AppPanel* panel_;
  QVBoxLayout* column_;
  ProfileAvatar* avatar_;
  ToteText* name_;
  ToteText* email_;
  QWidget* roleLine_;
  QWidget* idLine_;
  QWidget* versionLine_;
  AppInfoChip* roleChip_ = nullptr;
  ProfileIdChip* idChip_ = nullptr;
  AppInfoChip* versionChip_ = nullptr;
};

}  // namespace maralen
