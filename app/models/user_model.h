#pragma once

#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The signed-in user: identity, contact data, counters, roles and the
// account's tote-script preference. Read tolerantly from the server's answers
// and from the stored copy ("user_data"); a plain value.
//
// The role predicates decide what the interface offers (editing, exports,
// staff tools). They are read from answers and from unverified token claims,
// so they never grant anything: the server decides every request, and every
// caller handles its 401 and 403 answers.
class UserModel {
 public:
  std::optional<QString> id;
  std::optional<QString> username;
  std::optional<QString> email;
  // Already passed through the URL sanitizer: absolute, or none.
  std::optional<QString> avatar;
  std::optional<QString> phone;
  std::optional<QDateTime> createdAt;
  qint64 purchasedCoursesCount = 0;
  qint64 purchasedBooksCount = 0;
  qint64 likedCount = 0;
  qint64 favoritedCount = 0;
  std::optional<bool> useToteScript;

  // Never fails. Unknown keys are ignored; odd values are absorbed (texts
  // from any scalar, unreadable dates and booleans as none, counters that
  // cannot be read as 0), so a cosmetic field never blocks a sign-in.
  static UserModel fromJson(const Json& object);
  Json toJson() const;

  // Trimmed, without blanks, one per normalised form (the first one kept),
  // in order of first appearance.
  const QStringList& roles() const { return roles_; }
  // Cleans `roles` as above.
  void setRoles(const QStringList& roles);

  bool isAdmin() const;
  bool isEditor() const;
  bool isLoggedIn() const;
  // The avatar against the primary server; the empty text when there is none.
  QString avatarUrl() const;

  // Trimmed, lower-cased, "-" as "_", without white space.
  static QString normalizeRole(const QString& role);
  // Every role the object names: "roles", "role", "userRoles", "userroles",
  // then every key containing "role", in the object's order; cleaned as
  // roles() is.
  static QStringList extractRoles(const Json& object);
  // Appends the role texts of one value, uncleaned: arrays element by
  // element (nested arrays too), anything else by its text form split at
  // ",". Iterative, so a deeply nested array cannot exhaust the stack.
  static void collectRoleTexts(const Json& value, QStringList& out);
  // Strings unchanged, numbers and booleans written out, arrays and objects
  // as compact JSON; none for null.
  static std::optional<QString> textForm(const Json& value);
  // A JSON boolean, a number (true unless 0), or the texts true/1/yes and
  // false/0/no in any case; none otherwise.
  static std::optional<bool> readBool(const Json& value);
  // Integers as they are, reals truncated, texts that hold a number read the
  // same way; anything else 0. Out-of-range values are clamped.
  static qint64 readCounter(const Json& value);
  // ISO-8601 date or date-time; a zone gives a UTC instant, none local time.
  static std::optional<QDateTime> readInstant(const QString& text);
  // With milliseconds; "Z" for a UTC instant.
  static QString instantText(const QDateTime& instant);

  bool operator==(const UserModel& other) const;

 private:
  QStringList roles_;
};

}  // namespace maralen
