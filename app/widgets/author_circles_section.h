#pragma once

#include "models/author_profile_model.h"
#include "models/book_model.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>

class QPushButton;
class QVariantAnimation;

namespace maralen {

class AuthorCirclesState;
class AuthorService;
class DiscoveryGlass;
class ResilientNetworkImage;
class Spinner;
class ToteText;

// An author's round picture inside a gradient ring: the picture (the
// address resolved on the service first, then as given) covers the disc;
// the initials on a dark green disc stand while it loads, when it fails and
// when there is no address.
class AuthorAvatarView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRing = 3;

  AuthorAvatarView(const QString& initials, std::optional<QString> url, QWidget* parent = nullptr);
  void setAvatar(const QString& initials, std::optional<QString> url);
  const std::optional<QString>& url() const { return url_; }
  ResilientNetworkImage* image() const { return image_; }
  // The candidates of an address: resolved on the service, then unchanged.
  static QStringList candidates(const QString& url);
  // The initials disc (`_initialsAvatar`) inside `disc`.
  static void paintInitials(QPainter& painter, const QRectF& disc, const QString& initials, bool convert = true);
  // The face the initials are drawn in, on a disc of that height.
  static QFont initialsFont(QFont base, qreal discHeight);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  // The ring, and the disc the initials stand on, of every avatar of a size.
  static QPixmap ground(int side, qreal ratio, bool picture);
  static void paintInitialsDisc(QPainter& painter, const QRectF& disc);
  static void paintInitialsText(QPainter& painter, const QRectF& disc, const QString& shown);

  QString initials_;
  std::optional<QString> url_;
  ResilientNetworkImage* image_ = nullptr;
};

// One author of the row (`_AuthorCircleTile`): the picture, the name in at
// most two lines, and "<n> шығарма" when the tile is wide enough. An entry
// without a picture asks the encyclopedia for one; an answer for an author
// the tile no longer shows is dropped.
class AuthorCircleTile final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBadgeMinWidth = 70;
  static constexpr int kMaxAvatar = 64;
  // The faces of the name, of the count and of the initials on the widest
  // disc.
  static QFont nameFont(QFont base);
  static QFont badgeFont(QFont base);
  static QFont initialsFont(QFont base);

  AuthorCircleTile(const AuthorCircleItem& item, AuthorService* service, QWidget* parent = nullptr);

  const AuthorCircleItem& item() const { return item_; }
  // A changed name or address goes back to the entry's address.
  void setItem(const AuthorCircleItem& item);
  const std::optional<QString>& shownAvatar() const { return shown_; }
  AuthorAvatarView* avatar() const { return avatar_; }
  bool showsBadge() const;
  QString badgeText() const;
  int avatarDiameter() const;
  static int heightFor(int tileWidth);

 signals:
  void tapped(const maralen::AuthorCircleItem& item);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void lookupAvatar();
  QPixmap paintFace(const QString& name, const QString& badge, qreal ratio) const;

  AuthorCircleItem item_;
  AuthorService* service_;
  std::optional<QString> shown_;
  AuthorAvatarView* avatar_;
  // The name and the badge as last drawn, and what they were drawn for.
  QString faceKey_;
  QPixmap face_;
};

// The row of author pictures, six to a line, for a category scope: the
// server's row (else one chosen from the given books), swapped for the
// next every 30 s while it can be seen on a foreground window, or at once
// by "Алмастыру"; a tap opens the author's page.
class AuthorCirclesSection final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 6;
  static constexpr int kRowGap = 12;
  static constexpr int kFadeMs = 300;

  // `service` null: the process's; `startLoading` false leaves the load to
  // the caller (benchmarks, pictures).
  AuthorCirclesSection(std::optional<QString> categoryScope, const QList<BookModel>& localBooks, int padding = 16,
                       QWidget* parent = nullptr, AuthorService* service = nullptr, bool startLoading = true);
  ~AuthorCirclesSection() override;

  AuthorCirclesState* state() const { return state_; }
  // Loads the faces a row draws in (its icon's, its title's, its pool
  // line's and its tiles' names, counts and initials, with the letters of
  // the script shown), one part a call, ahead of making a row; true once
  // all are.
  static bool warmUpStep(int step);
  void setConfiguration(std::optional<QString> categoryScope, const QList<BookModel>& localBooks);
  // On screen now: shown, its window active and not minimised, on the
  // current page of every stack that holds it, and inside the window.
  bool isVisibleNow() const;
  QList<AuthorCircleTile*> tiles() const;
  QPushButton* swapButton() const { return swap_; }
  ToteText* titleView() const { return title_; }
  ToteText* poolView() const { return pool_; }
  QWidget* loadingView() const { return loading_; }
  bool isFading() const;

  static int gapFor(int rowWidth) { return rowWidth >= 420 ? 8 : 4; }
  static int tileWidthFor(int rowWidth) { return std::max(0, (rowWidth - 5 * gapFor(rowWidth)) / kColumns); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class Content;
  void sync();
  void restyle();
  void openAuthorProfile(const AuthorCircleItem& item);
  int contentHeightFor(int innerWidth) const;
  QMargins cardMargins() const;
  int widthForHint() const;

  AuthorCirclesState* state_;
  AuthorService* service_;
  int padding_;
  DiscoveryGlass* glass_;
  Content* content_;
  ToteText* title_;
  ToteText* pool_;
  QPushButton* swap_;
  Spinner* swapSpinner_;
  QWidget* loading_;
  ToteText* loadingText_;
  QHash<QString, AuthorCircleTile*> tiles_;
  QList<AuthorCircleTile*> order_;
  QPixmap fadeFrom_;
  QVariantAnimation* fade_;
  int lastHeight_ = -1;
  bool iconShown_ = false;
  bool iconRotating_ = false;
};

}  // namespace maralen
