#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace maralen {

// The few line icons of the shell and the sign-in screens, drawn as vector
// strokes so that they stay sharp at every scale and need no icon font.
enum class AppIcon {
  Close,
  ArrowBack,
  Login,
  PersonAdd,
  Shield,
  Hub,
  Bolt,
  Person,
  Lock,
  LockPerson,
  Eye,
  EyeOff,
  Explore,
  AlternateEmail,
  Google,
  Apple,
  ErrorOutline,
  InfoOutline,
  CheckCircle,
  Check,
  VerifiedUser,
  CloudDone,
  Premium,
};

// Draws `icon` inside `box` (a square is best) in `color`.
void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color);
// The icon as a QIcon for buttons and fields.
QIcon appIcon(AppIcon icon, const QColor& color, int size = 24);

}  // namespace maralen
