#include "widgets/tote_text_transformer.h"

#include "controllers/settings_controller.h"
#include "utils/script_white_space.h"
#include "widgets/tote_cache.h"

namespace maralen {

namespace {

bool isDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}

// End of the number that starts at `start` (a digit with no digit before
// it): one to three digits followed by groups of a white-space unit and
// three digits, the last group not followed by a digit; otherwise the whole
// digit run.
qsizetype numberEnd(const char16_t* s, qsizetype n, qsizetype start) {
  qsizetype runEnd = start;
  while (runEnd < n && isDigit(s[runEnd])) ++runEnd;
  if (runEnd - start > 3) return runEnd;
  qsizetype grouped = -1;
  qsizetype at = runEnd;
  while (at + 3 < n && isScriptWhiteSpace(s[at]) && isDigit(s[at + 1]) && isDigit(s[at + 2]) && isDigit(s[at + 3])) {
    at += 4;
    if (at == n || !isDigit(s[at])) grouped = at;
  }
  return grouped > 0 ? grouped : runEnd;
}

// Marks that join two numbers into one: a time, a decimal, a date, a range.
// Bidirectional layout keeps such a number in one piece by itself; isolating
// its parts one by one would show "12:30" as "30:12" in right-to-left text.
bool joinsNumbers(char16_t u) {
  return u == u':' || u == u'.' || u == u',' || u == u'/' || u == u'-';
}

// End of the number at `start`, with the numbers joined to it.
qsizetype joinedNumberEnd(const char16_t* s, qsizetype n, qsizetype start) {
  qsizetype end = numberEnd(s, n, start);
  while (end + 1 < n && joinsNumbers(s[end]) && isDigit(s[end + 1])) end = numberEnd(s, n, end + 1);
  return end;
}

}  // namespace

QString ToteTextTransformer::transform(const QString& text) {
  return transform(SettingsController::existing(), text);
}

QString ToteTextTransformer::transform(const SettingsController* settings, const QString& text) {
  if (!settings || !settings->useToteScript()) return text;
  return convertForScript(text, true);
}

QString ToteTextTransformer::convertForScript(const QString& text, bool toteOn) {
  if (!toteOn || text.isEmpty()) return text;
  const QString converted = containsCyrillic(text) ? ToteCache::convert(text) : text;
  return preserveNumberOrderInRtl(converted);
}

bool ToteTextTransformer::containsCyrillic(QStringView text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  }
  return false;
}

bool ToteTextTransformer::containsToteScript(QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0x08A0 && u <= 0x08FF) ||
        (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
      return true;
  }
  return false;
}

QString ToteTextTransformer::preserveNumberOrderInRtl(const QString& text) {
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype first = 0;
  while (first < n && !isDigit(s[first])) ++first;
  if (first == n) return text;
  QString out;
  out.reserve(n + 8);
  out.append(QStringView(s, first));
  qsizetype i = first;
  while (i < n) {
    if (!isDigit(s[i])) {
      qsizetype next = i + 1;
      while (next < n && !isDigit(s[next])) ++next;
      out.append(QStringView(s + i, next - i));
      i = next;
      continue;
    }
    const qsizetype end = joinedNumberEnd(s, n, i);
    out.append(QChar(kLeftToRightIsolate));
    for (qsizetype k = i; k < end; ++k) {
      const char16_t u = s[k];
      out.append(isDigit(u) || joinsNumbers(u) ? QChar(u) : QChar(0x00A0));
    }
    out.append(QChar(kPopDirectionalIsolate));
    i = end;
  }
  return out;
}

}  // namespace maralen
