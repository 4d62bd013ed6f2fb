#pragma once

// Shared by the kill test and the writer program it starts and kills: what
// the writer writes, so that the test can tell which values must have
// survived.

#include "storage/kv_store.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen::testing::kill {

// The stores the writer can write to, by the name given on its command line.
inline const QStringList& targets() {
  static const QStringList names = {QStringLiteral("app_cache"), QStringLiteral("local_store_v1"),
                                    QStringLiteral("preferences"), QStringLiteral("content_cache"),
                                    QStringLiteral("tokens")};
  return names;
}

// The writer's keys cycle through a few slots, so values are overwritten
// and removed over and over.
constexpr int kSlots = 6;

inline quint64 mix(quint64 x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline QString keyFor(const QString& target, int slot) {
  if (target == u"content_cache") return QStringLiteral("article.cache.kill/%1").arg(slot);
  return QStringLiteral("kill.slot.%1").arg(slot);
}

// What operation `op` does: 't' a text, 'i' an integer, 'l' a list of texts,
// 'r' a removal; for the tokens 'w' a write and 'd' a delete.
inline char kindOf(const QString& target, qint64 op) {
  const quint64 h = mix(quint64(op) * 3 + 1);
  if (target == u"tokens") return h % 5 == 0 ? 'd' : 'w';
  if (h % 7 == 0) return 'r';
  if (target == u"content_cache") return 't';
  switch (h % 9) {
    case 1: return 'i';
    case 2: return 'l';
    default: return 't';
  }
}

inline int slotOf(qint64 op) {
  return int(mix(quint64(op) * 3 + 2) % kSlots);
}

// A text of a length that depends on the store: the content cache takes
// texts past the size at which they are written on a worker, the boxes texts
// big enough to be compacted now and then, the preferences (rewritten whole
// at every write) smaller ones. Some begin with U+FEFF, which must survive.
inline QString textFor(const QString& target, qint64 op) {
  const quint64 h = mix(quint64(op) * 3);
  qsizetype length = qsizetype(h % 64);
  const int size = int((h >> 8) % 8);
  if (target == u"content_cache") {
    if (size >= 6)
      length = 70000 + qsizetype(h % 30000);
    else if (size >= 3)
      length = 4000 + qsizetype(h % 4000);
  } else if (target == u"preferences") {
    if (size >= 5) length = 2000 + qsizetype(h % 2000);
  } else if (size >= 5) {
    length = 20000 + qsizetype(h % 60000);
  }
  QString text = QStringLiteral("%1:").arg(op);
  if ((h >> 16) % 4 == 0) text.prepend(QChar(0xFEFF));
  // Whole characters only: half of a surrogate pair has no UTF-8 form.
  static const QStringList characters = QStringLiteral("а ә б ғ қ ң ө ұ ү һ і A z 0 9 { } \" \\ 😀 ,").split(u' ');
  quint64 state = h;
  while (text.size() < length) {
    state = mix(state);
    text += characters[qsizetype(state % quint64(characters.size()))];
    if (state % 5 == 0) text += u' ';
  }
  return text;
}

// The value operation `op` stores; nothing for a removal.
inline std::optional<KvValue> valueFor(const QString& target, qint64 op) {
  switch (kindOf(target, op)) {
    case 't': return KvValue(textFor(target, op));
    case 'i': return KvValue(qint64(mix(quint64(op)) >> 1) - (qint64(1) << 61));
    case 'l': return KvValue(QStringList{textFor(target, op), QString(), QStringLiteral("%1").arg(op)});
    default: return std::nullopt;
  }
}

// The book whose document the writer rewrites, and the document of
// operation `op`: always kDocumentBytes long, so a whole one is told from a
// cut one by its size and its last byte.
inline const QString kDocumentBook = QStringLiteral("killed-book");
constexpr qsizetype kDocumentBytes = 24 * 1024 * 1024;
inline QByteArray documentFor(qint64 op) {
  QByteArray bytes = QStringLiteral("{\"op\":%1,\"segments\":\"").arg(op).toUtf8();
  bytes.append(kDocumentBytes - bytes.size() - 2, char('a' + op % 26));
  bytes.append("\"}");
  return bytes;
}

inline QString tokenFor(qint64 op) {
  return QStringLiteral("token-%1-%2").arg(op).arg(mix(quint64(op)), 0, 16);
}

}  // namespace maralen::testing::kill
