/*
 * Finds the first usable author in a credit line: the parts are tried in order, then the whole
 * text, and a part without a letter, such as "1940", is passed over.
 */
#include "services/author_catalog_fallback.h"

#include <QRegularExpression>

namespace maralen {
namespace {

std::optional<QString> canonical(const QString& text) {
  const QString name = text.simplified();
  for (const QChar c : name)
    if (c.isLetter()) return name;
  return std::nullopt;
}

}  // namespace

std::optional<QString> AuthorCatalogFallback::extractPrimaryAuthor(const QString& author) {
  static const QRegularExpression separators(QStringLiteral("[,;/&]"));
  for (const QString& part : author.split(separators))
    if (std::optional<QString> name = canonical(part)) return name;
  return canonical(author);
}

}  // namespace maralen
