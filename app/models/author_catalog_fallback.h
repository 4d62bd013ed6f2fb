#pragma once

#include <QString>

#include <optional>

namespace maralen {

// The name rules of catalogue author fields, which name their authors
// loosely: one field may hold several names, a compiler, a portal, a page
// count or a web address. Stateless; never fails.
class AuthorCatalogFallback {
 public:
  AuthorCatalogFallback() = delete;

  // Names shorter or longer than these are no names.
  static constexpr int kMinNameLength = 3;
  static constexpr int kMaxNameLength = 58;

  // The first part of `author` split at ",", ";", "/" and "&" that is a
  // valid name, canonicalised; else the whole text when it is one; else
  // none. Web addresses are left out first. A result is itself valid and
  // gives itself back.
  static std::optional<QString> extractPrimaryAuthor(const QString& author);
  static std::optional<QString> extractPrimaryAuthor(const std::optional<QString>& author);

  // 3 to 58 characters once its white space is single blanks, no digit,
  // ":", "/" or "@", none of the catalogue's non-name fragments, and at least
  // one Cyrillic or Latin letter.
  static bool isValidAuthorName(const QString& text);

  // Trimmed, white space made single blanks, leading and trailing runs of
  // ",", ";", ".", '"', "«" and "»" removed, then the one form of a classic
  // author's name when it is one of the known variants. None gives "".
  static QString canonicalize(const std::optional<QString>& text);

  // One or two capital letters: the first two letters of a one-word name,
  // the first letters of the first and last words of a longer one; "А" for
  // no name.
  static QString buildInitials(const QString& name);

  // Whether the name reads as a Kazakh author's: a Kazakh-specific letter,
  // or one of the Kazakh name endings.
  static bool looksLikeKazakhAuthor(const QString& name);
};

}  // namespace maralen
