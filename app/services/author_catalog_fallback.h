#pragma once

#include <QString>

#include <optional>

namespace maralen {

// Author names as the author pages take them. The catalogue and the
// encyclopedia fallback come with the profile; the name rule is here.
class AuthorCatalogFallback {
 public:
  AuthorCatalogFallback() = delete;

  // The first valid name among the parts of `author` split on ",", ";", "/"
  // and "&" (else the whole text when valid), with its white space made
  // single blanks; none when there is none. A valid name has a letter.
  static std::optional<QString> extractPrimaryAuthor(const QString& author);
};

}  // namespace maralen
