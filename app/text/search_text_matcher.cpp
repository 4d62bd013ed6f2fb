#include "text/search_text_matcher.h"

#include "text/kz2tote_service.h"
#include "utils/app_context.h"
#include "utils/script_white_space.h"

#include <QHash>

#include <algorithm>

namespace maralen {

namespace {

bool isSeparator(char16_t u) {
  switch (u) {
    case u'-':
    case u'_':
    case u'/':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'!':
    case u'?':
    case 0x060C:
    case 0x061B:
    case 0x061F:
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'"':
    case u'\'':
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case u'`':
    case u'~':
    case u'@':
    case u'#':
    case u'$':
    case u'%':
    case u'^':
    case u'&':
    case u'*':
    case u'+':
    case u'=':
    case u'<':
    case u'>':
    case u'|':
    case u'\\': return true;
    default: return false;
  }
}

bool isBlank(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The last query's token lists. A search filters a whole list with one
// query, and while the cache has not been emptied since, the query's lookup
// would find the same variants again.
struct LastQuery {
  QString query;
  quint64 generation = 0;
  QList<QStringList> tokens;
  bool valid = false;
};

// The matcher's caches, in the application context (UI thread only).
struct Caches {
  QHash<QString, QStringList> variants;
  // Counts the times the variant cache was emptied; see tokenizeVariants.
  quint64 generation = 0;
  LastQuery lastQuery;
};

Caches& caches() {
  return AppContext::current().get<Caches>();
}

// Whether a normalised text equals a phrase. Normalising keeps one space
// for a trailing separator ("L." gives "l "), which leaves the words as
// they are; a leading one is kept apart, so "«Абай»" is no exact title.
bool equalsPhrase(const QString& variant, const QString& phrase) {
  if (variant.size() == phrase.size() + 1 && variant.back() == u' ') return QStringView(variant).chopped(1) == phrase;
  return variant == phrase;
}

// QString::contains for the short texts and tokens of a search, without
// the set-up that pays off only on long texts.
bool containsUnits(const QString& text, const QString& token) {
  const qsizetype n = text.size();
  const qsizetype m = token.size();
  if (m == 0) return true;
  if (m > n) return false;
  const char16_t* h = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* p = reinterpret_cast<const char16_t*>(token.utf16());
  const char16_t first = p[0];
  for (qsizetype i = 0, last = n - m; i <= last; ++i) {
    if (h[i] != first) continue;
    qsizetype k = 1;
    while (k < m && h[i + k] == p[k]) ++k;
    if (k == m) return true;
  }
  return false;
}

bool containsAll(const QString& text, const QStringList& tokens) {
  return std::all_of(tokens.begin(), tokens.end(),
                     [&text](const QString& token) { return containsUnits(text, token); });
}

}  // namespace

QString SearchTextMatcher::normalize(const QString& text) {
  const QString lowered = text.trimmed().toLower();
  QString out;
  out.reserve(lowered.size());
  // A run of separators becomes one space and a run of white space becomes
  // one space; together that is one space for every mixed run.
  bool inRun = false;
  for (const QChar c : lowered) {
    if (isSeparator(c.unicode()) || isScriptWhiteSpace(c.unicode())) {
      if (!inRun) out.append(u' ');
      inRun = true;
    } else {
      out.append(c);
      inRun = false;
    }
  }
  return out;
}

QString SearchTextMatcher::joinPresent(const QList<std::optional<QString>>& fields) {
  QString joined;
  for (const std::optional<QString>& field : fields) {
    if (!field || isBlank(*field)) continue;
    if (!joined.isEmpty()) joined.append(u' ');
    joined.append(*field);
  }
  return joined;
}

QStringList SearchTextMatcher::computeVariants(const QString& text) {
  const QString trimmed = text.trimmed();
  QStringList variants;
  if (trimmed.isEmpty()) return variants;
  const QString plain = normalize(trimmed);
  if (!plain.isEmpty()) variants.append(plain);
  const QString tote = normalize(Kz2ToteService::kz2tote(trimmed));
  if (!tote.isEmpty() && !variants.contains(tote)) variants.append(tote);
  return variants;
}

QStringList SearchTextMatcher::buildVariants(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  Caches& state = caches();
  QHash<QString, QStringList>& cache = state.variants;
  if (const auto it = cache.constFind(trimmed); it != cache.cend()) return *it;

  QStringList variants = computeVariants(trimmed);

  // Emptied wholesale rather than evicted one by one: cheap, and a search
  // list refills it on the next keystroke.
  if (cache.size() > kVariantCacheLimit) {
    cache.clear();
    ++state.generation;
  }
  cache.insert(trimmed, variants);
  return variants;
}

QList<QStringList> SearchTextMatcher::tokenizeVariants(const QString& query) {
  Caches& state = caches();
  LastQuery& lastQuery = state.lastQuery;
  if (lastQuery.valid && lastQuery.generation == state.generation && lastQuery.query == query) return lastQuery.tokens;
  QList<QStringList> lists;
  for (const QString& variant : buildVariants(query)) {
    QStringList tokens = variant.split(u' ', Qt::SkipEmptyParts);
    if (!tokens.isEmpty()) lists.append(std::move(tokens));
  }
  // Only a query that is in the cache now may be answered from here later.
  if (!query.trimmed().isEmpty()) lastQuery = {query, state.generation, lists, true};
  return lists;
}

SearchTextMatcher::TokenLists SearchTextMatcher::queryTokens(const QString& query) {
  return tokenizeVariants(query);
}

bool SearchTextMatcher::matchesTokens(const TokenLists& tokenLists, const QStringList& variants) {
  for (const QStringList& tokens : tokenLists) {
    for (const QString& variant : variants) {
      if (containsAll(variant, tokens)) return true;
    }
  }
  return false;
}

int SearchTextMatcher::rankTokens(const TokenLists& tokenLists, const QStringList& titleVariants,
                                  const QStringList& otherVariants, const QStringList& bothVariants) {
  auto any = [](const QStringList& variants, auto test) { return std::any_of(variants.begin(), variants.end(), test); };
  int rank = 6;
  for (const QStringList& tokens : tokenLists) {
    const QString phrase = tokens.join(u' ');
    if (any(titleVariants, [&](const QString& v) { return equalsPhrase(v, phrase); })) {
      rank = 0;
      continue;
    }
    if (any(titleVariants, [&](const QString& v) { return v.startsWith(phrase); })) rank = std::min(rank, 1);
    if (any(titleVariants, [&](const QString& v) { return v.contains(phrase); })) rank = std::min(rank, 2);
    if (any(otherVariants, [&](const QString& v) { return v.startsWith(phrase); })) rank = std::min(rank, 3);
    if (any(otherVariants, [&](const QString& v) { return v.contains(phrase); })) rank = std::min(rank, 4);
    if (any(bothVariants, [&](const QString& v) { return v.contains(phrase); })) rank = std::min(rank, 5);
  }
  return rank;
}

bool SearchTextMatcher::matchesQuery(const QString& query, const QList<std::optional<QString>>& fields) {
  const TokenLists tokenLists = tokenizeVariants(query);
  if (tokenLists.isEmpty()) return false;
  return matchesTokens(tokenLists, buildVariants(joinPresent(fields)));
}

int SearchTextMatcher::matchRank(const QString& query, const QString& title,
                                 const QList<std::optional<QString>>& otherFields) {
  const TokenLists tokenLists = tokenizeVariants(query);
  if (tokenLists.isEmpty()) return 6;
  const QString others = joinPresent(otherFields);
  return rankTokens(tokenLists, buildVariants(title), buildVariants(others), buildVariants(title + u' ' + others));
}

int SearchTextMatcher::variantCacheSize() {
  return int(caches().variants.size());
}

}  // namespace maralen
