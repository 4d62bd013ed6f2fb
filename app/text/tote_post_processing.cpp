#include "text/tote_post_processing.h"

#include "text/tote_letters.h"
#include "text/tote_scan.h"
#include "text/tote_text_builder.h"
#include "text/trie_replacer.h"

#include <vector>

namespace maralen::tote {

using namespace Qt::StringLiterals;

namespace {

// Marks that join digits in numbers, times and thousands: "3.14", "12:30".
bool joinsDigits(char16_t u) {
  return u == u'.' || u == u':' || u == u'\'';
}

bool isArabicScript(char16_t u) {
  return (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0x08A0 && u <= 0x08FF);
}

// Length of the tote year word at pos, or 0.
qsizetype tryReadToteYearWord(QStringView text, qsizetype pos) {
  static constexpr const char16_t* kYearWords[] = {u"\u062C\u0649\u0644\u0649", u"\u062C\u0649\u0644"};
  for (const char16_t* word : kYearWords) {
    const QStringView w(word);
    if (!startsWithAt(text, pos, w)) continue;
    const qsizetype after = pos + w.size();
    if (after == text.size()) return w.size();
    const char16_t next = text[after].unicode();
    if (!isAsciiDigit(next) && !isArabicScript(next)) return w.size();
  }
  return 0;
}

// Every occurrence of from, left to right and without overlap, replaced by
// to. Candidates are found through one code unit of from by a vectorised
// search; the general substring search is several times slower on long
// texts. Spaces and the hamza are common in tote text, so another unit of
// from anchors the search when it has one.
bool replaceAllInto(const QString& text, QString& storage, QStringView from, QStringView to) {
  qsizetype anchor = from.size() - 1;
  while (anchor > 0 && (from[anchor] == u' ' || from[anchor] == QChar(kHamza))) --anchor;
  const QStringView view(text);
  const QChar key = from[anchor];
  qsizetype found = view.indexOf(key, anchor);
  if (found < 0) return false;
  LazyText out(text, storage);
  while (found >= 0) {
    const qsizetype start = found - anchor;
    if (start + from.size() > view.size()) break;
    if (view.sliced(start, from.size()) == from) {
      out.replace(start, start + from.size(), to);
      found = view.indexOf(key, start + from.size() + anchor);
    } else {
      found = view.indexOf(key, found + 1);
    }
  }
  return out.finishInto();
}

bool containsText(QStringView text, QStringView needle) {
  const QChar first = needle.front();
  for (qsizetype i = text.indexOf(first); i >= 0 && i + needle.size() <= text.size(); i = text.indexOf(first, i + 1)) {
    if (text.sliced(i, needle.size()) == needle) return true;
  }
  return false;
}

}  // namespace

bool hasGuillemet(const QString& text) {
  return text.contains(kOpenGuillemet) || text.contains(kCloseGuillemet);
}

bool collapseAdjacentQuotesInto(const QString& text, QString& storage) {
  if (!hasGuillemet(text)) return false;
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  char16_t lastQuote = 0;  // 0 once anything but whitespace followed it
  qsizetype dropFrom = 0;  // source position after which only whitespace was written
  qsizetype i = 0;
  while (i < n) {
    const char16_t u = s[i];
    if (u == u'<') {
      i = markupEnd(view, i);
      lastQuote = 0;
      continue;
    }
    if (u == kOpenGuillemet || u == kCloseGuillemet) {
      if (u == lastQuote) out.remove(dropFrom, i + 1);  // with the whitespace before it
      lastQuote = u;
      dropFrom = i + 1;
    } else if (!isW2(u)) {
      lastQuote = 0;
      // Nothing matters until the next guillemet or markup.
      i = findUnit<false, u'<', kOpenGuillemet, kCloseGuillemet>(s, i + 1, n);
      continue;
    }
    ++i;
  }
  return out.finishInto();
}

QString collapseAdjacentQuotes(const QString& text) {
  return applyPass(text, collapseAdjacentQuotesInto);
}

// The pairing itself, on text whose adjacent equal guillemets are already
// collapsed.
bool pairQuotesInto(const QString& collapsed, QString& storage) {
  if (!hasGuillemet(collapsed)) return false;
  const QStringView view(collapsed);
  const char16_t* s = units(collapsed);
  const qsizetype n = collapsed.size();
  Utf16Writer out(n, storage);
  std::vector<qsizetype> open;  // output positions of unclosed opening guillemets
  bool content = false;
  qsizetype i = 0;
  while (i < n) {
    const char16_t u = s[i];
    if (u != u'<' && u != kOpenGuillemet && u != kCloseGuillemet) {
      // Copy the run up to the next mark or markup at once.
      const qsizetype end = findUnit<false, u'<', kOpenGuillemet, kCloseGuillemet>(s, i + 1, n);
      for (qsizetype k = i; !content && k < end; ++k) content = !isW2(s[k]);
      out.put(view.sliced(i, end - i));
      i = end;
      continue;
    }
    if (u == u'<') {
      const qsizetype end = markupEnd(view, i);
      out.put(view.sliced(i, end - i));
      i = end;
      continue;
    }
    // A closing guillemet before any content can only be meant as opening.
    if (u == kOpenGuillemet || (u == kCloseGuillemet && open.empty() && !content)) {
      out.put(kOpenGuillemet);
      open.push_back(out.size() - 1);
      content = true;
      ++i;
      while (i < n && isW2(s[i])) ++i;
      continue;
    }
    if (u == kCloseGuillemet) {
      if (!open.empty()) {
        qsizetype keep = out.size();
        while (keep > 0 && isW2(out.at(keep - 1))) --keep;
        out.truncate(keep);
        out.put(kCloseGuillemet);
        open.pop_back();
        content = true;
      }  // else it closes nothing and is dropped
      ++i;
      continue;
    }
  }
  if (!open.empty()) {
    // An opening guillemet left as the last visible mark was meant to close.
    qsizetype last = out.size() - 1;
    while (last >= 0 && isW2(out.at(last))) --last;
    if (last >= 0 && last == open.back()) {
      out.data()[last] = kCloseGuillemet;
      open.pop_back();
    }
  }
  if (!open.empty()) {
    // Every other unclosed one goes, in one pass.
    char16_t* d = out.data();
    qsizetype written = open.front();
    for (std::size_t k = 0; k < open.size(); ++k) {
      const qsizetype from = open[k] + 1;
      const qsizetype to = k + 1 < open.size() ? open[k + 1] : out.size();
      std::copy(d + from, d + to, d + written);
      written += to - from;
    }
    out.truncate(written);
  }
  out.finish();
  return true;
}

QString normalizeQuotePairsAndSpacing(const QString& text) {
  if (!hasGuillemet(text)) return text;
  QString first;
  QString second;
  PassChain chain(text, first, second);
  chain.run(collapseAdjacentQuotesInto);
  chain.run(pairQuotesInto);
  return chain.current();
}

bool normalizePunctuationSpacingInto(const QString& text, QString& storage) {
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  for (qsizetype i = 0; i < n; ++i) {
    // The marks that take a space after them and none before.
    i = findUnit<false, 0x002E, 0x060C, 0x061B, 0x061F, 0x00BB, 0x0021, 0x003F, 0x003A, 0x003B, 0x0029, 0x0027>(s, i,
                                                                                                                n);
    if (i == n) break;
    const char16_t u = s[i];
    out.chopSpacesBefore(i);
    if (u == kCloseGuillemet || i == n - 1) continue;
    const char16_t next = s[i + 1];
    if (isW1(next)) continue;
    if (joinsDigits(u) && i > 0 && isAsciiDigit(s[i - 1]) && isAsciiDigit(next)) continue;
    out.insert(i + 1, u" ");
  }
  return out.finishInto();
}

QString normalizePunctuationSpacing(const QString& text) {
  return applyPass(text, normalizePunctuationSpacingInto);
}

bool reorderPercentAndDegreeInto(const QString& text, QString& storage) {
  if (!text.contains(u'%') && !text.contains(u'\u00B0')) return false;
  // Only a digit run followed by a degree sign moves, and moving never eats
  // a digit, so each degree sign can be looked at on its own: the run before
  // it is the same one a scan from the start would meet.
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  for (qsizetype degree = view.indexOf(u'\u00B0'); degree >= 0; degree = view.indexOf(u'\u00B0', degree + 1)) {
    qsizetype start = degree;
    while (start > 0 && isAsciiDigit(s[start - 1])) --start;
    if (start == degree) continue;
    const char16_t after = degree + 1 < n ? s[degree + 1] : 0;
    const bool celsius = after == u'C' || after == u'c' || after == 0x0421 || after == 0x0441;
    QString moved = celsius ? u"\u00B0C"_s : u"\u00B0"_s;
    moved.append(view.sliced(start, degree - start));
    const qsizetype end = degree + (celsius ? 2 : 1);
    out.replace(start, end, moved);
    degree = end - 1;
  }
  return out.finishInto();
}

QString reorderPercentAndDegree(const QString& text) {
  return applyPass(text, reorderPercentAndDegreeInto);
}

bool normalizeNumberYearHyphenInto(const QString& text, QString& storage) {
  if (!containsText(text, u"\u062C\u0649\u0644")) return false;
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  qsizetype i = 0;
  while (i < n) {
    i = findUnit<true, u'<'>(s, i, n);
    if (i == n) break;
    if (s[i] == u'<') {
      i = markupEnd(view, i);
      continue;
    }
    const qsizetype start = i;
    while (i < n && isAsciiDigit(s[i])) ++i;
    const qsizetype runEnd = i;
    qsizetype candidate = runEnd;
    if (candidate < n && s[candidate] == u'-') {
      ++candidate;
    } else {
      while (candidate < n && isW2(s[candidate])) ++candidate;
    }
    if (candidate > runEnd) {
      if (const qsizetype length = tryReadToteYearWord(view, candidate)) {
        out.replace(runEnd, candidate, runEnd - start == 4 ? u"-" : u" ");
        i = candidate + length;
        continue;
      }
    }
    i = candidate;
  }
  return out.finishInto();
}

QString normalizeNumberYearHyphen(const QString& text) {
  return applyPass(text, normalizeNumberYearHyphenInto);
}

void postProcessInto(PassChain& chain) {
  chain.run([](const QString& in, QString& out) { return replaceAllInto(in, out, u"\u0439\u0439", u"\u0439"); });
  if (chain.current().contains(kHamza)) {
    chain.run(
        [](const QString& in, QString& out) { return replaceAllInto(in, out, u"\u0621\u00AB", u"\u00AB\u0621"); });
    chain.run([](const QString& in, QString& out) { return replaceAllInto(in, out, u"\u0621[", u"[\u0621"); });
    chain.run([](const QString& in, QString& out) { return replaceAllInto(in, out, u"\u0621(", u"(\u0621"); });
  }
  chain.run([](const QString& in, QString& out) { return replaceAllInto(in, out, u" \u061B ", u"\u061B"); });
  chain.run([](const QString& in, QString& out) { return postFixReplacer().replaceInto(in, out); });
  chain.run(collapseAdjacentQuotesInto);
  chain.run(pairQuotesInto);
  chain.run(normalizePunctuationSpacingInto);
  chain.run(reorderPercentAndDegreeInto);
  chain.run(normalizeNumberYearHyphenInto);
}

QString postProcessFast(const QString& text) {
  QString first;
  QString second;
  PassChain chain(text, first, second);
  postProcessInto(chain);
  return chain.current();
}

const TrieReplacer& postFixReplacer() {
  static const TrieReplacer replacer(
      QMap<QString, QString>{
          {u"قىتايدىڭ"_s, u"جۇڭگونىڭ"_s},
          {u"قىتاي"_s, u"جۇڭگو"_s},
          {u"قىتاي ءتىل"_s, u"حانزۋ ءتىل"_s},
          {u"پروۆينتسيا"_s, u"ولكە"_s},
          {u"ءقوناقۇي"_s, u"قوناق ءۇي"_s},
          {u"تسيفر"_s, u"سيفر"_s},
          {u"كوپمىندەت"_s, u"كوپ مىندەت"_s},
          {u"بۇلشىقەت"_s, u"بۇلشىق ەت"_s},
          {u"ءتۇپنۇسقا"_s, u"ءتۇپ نۇسقا"_s},
          {u"رەاكتسيا"_s, u"رەاكسيا"_s},
          {u"تولىقمەتراج"_s, u"تولىق مەتراج"_s},
          {u"ەكىجۇز"_s, u"ەكى ءجۇز"_s},
          {u"اياقكيىم"_s, u"اياق كيىم"_s},
          {u"اقش "_s, u"ا ق ش "_s},
          {u"پوميدور"_s, u"پاميدور"_s},
          {u"ماقتانسۇي"_s, u"ماقتان سۇي"_s},
          // Begins with the Cyrillic ә, which survives only where it was not converted.
          {u"ә دەگەن"_s, u"ءا دەگەن"_s},
          {u"ۇزاقمەرزىم"_s, u"ۇزاق مەرزىم"_s},
          {u"ءقاۋپ"_s, u"قاۋپ"_s},
          {u"ءمۇعالىم"_s, u"مۇعالىم"_s},
          {u"ءمۋعالىم"_s, u"مۇعالىم"_s},
          // A doubled yeh alone, before alef and before ve.
          {u"يي"_s, u"ي"_s},
          {u"ييا"_s, u"يا"_s},
          {u"ييۋ"_s, u"يۋ"_s},
      },
      // The tote forms of the whole words of the Cyrillic table.
      QSet<QString>{u"قىتايدىڭ"_s, u"قىتاي"_s, u"قىتاي ءتىل"_s});
  return replacer;
}

}  // namespace maralen::tote
