// The box file reader on damaged files. Input: the bytes of a box file.
//
// Opening raises nothing but FormatError; after a refusal the file's bytes
// are still on disk and the lock is released. An open that succeeds holds
// exactly the records an independent reading of the log finds: every intact
// record, with damaged stretches skipped (a stretch that is one record with
// a damaged length counts as that record), and a tail that holds no intact
// record dropped. Only such a tail is ever cut; a box damaged anywhere else
// is kept aside byte for byte. After a put and a delete, closing and
// reopening gives every record kept and the new ones.
#include "storage/box_file.h"
#include "fuzz_support.h"
#include "storage/file_system_error.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <exception>
#include <optional>

#include <zlib.h>

using namespace maralen;
using maralen::fuzz::show;

namespace {

const QByteArray kHeader("MRLNBOX\x01", 8);

// ---- an independent reading of the log -----------------------------------

struct Reader {
  QByteArrayView bytes;
  qsizetype pos = 0;
  bool ok = true;

  bool need(qsizetype n) {
    ok = ok && n >= 0 && bytes.size() - pos >= n;
    return ok;
  }
  quint8 byte() { return need(1) ? quint8(bytes[pos++]) : 0; }
  quint32 u32() {
    if (!need(4)) return 0;
    const quint32 v = qFromLittleEndian<quint32>(bytes.data() + pos);
    pos += 4;
    return v;
  }
  quint64 u64() {
    if (!need(8)) return 0;
    const quint64 v = qFromLittleEndian<quint64>(bytes.data() + pos);
    pos += 8;
    return v;
  }
  QString text() {
    const quint32 n = u32();
    if (!need(qsizetype(n))) return {};
    const QString v = QString::fromUtf8(bytes.data() + pos, qsizetype(n));
    pos += qsizetype(n);
    return v;
  }
};

// Applies one payload to `entries`; false (and `entries` untouched) when it
// is not a well-formed put or delete.
bool applyPayload(QByteArrayView payload, BoxFile::Entries& entries) {
  Reader r{payload};
  const quint8 op = r.byte();
  const QString key = r.text();
  if (op == 2) {
    if (!r.ok || r.pos != payload.size()) return false;
    entries.erase(key);
    return true;
  }
  if (op != 1) return false;
  KvValue value;
  switch (r.byte()) {
    case 1: value = r.text(); break;
    case 2: value = qint64(r.u64()); break;
    case 3: {
      const quint64 bits = r.u64();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      value = d;
      break;
    }
    case 4: value = r.byte() != 0; break;
    case 5: {
      const quint32 count = r.u32();
      QStringList list;
      for (quint32 i = 0; i < count && r.ok; ++i) list.append(r.text());
      value = list;
      break;
    }
    default: return false;
  }
  if (!r.ok || r.pos != payload.size()) return false;
  entries.insert_or_assign(key, std::move(value));
  return true;
}

// A frame at `pos` whose length fits, whose checksum matches and whose
// payload is a record: its size, else 0.
qsizetype intactRecordAt(const QByteArray& bytes, qsizetype pos) {
  if (bytes.size() - pos < 8) return 0;
  const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + pos);
  if (length == 0 || qint64(length) > qint64(bytes.size() - pos - 8)) return 0;
  const quint32 sum = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
  if (sum != quint32(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData() + pos + 8), uInt(length)))) return 0;
  BoxFile::Entries scratch;
  if (!applyPayload(QByteArrayView(bytes.constData() + pos + 8, qsizetype(length)), scratch)) return 0;
  return 8 + qsizetype(length);
}

// The next offset after `from` where an intact record starts, or -1.
qsizetype nextIntactRecord(const QByteArray& bytes, qsizetype from) {
  for (qsizetype pos = from; pos < bytes.size(); ++pos)
    if (intactRecordAt(bytes, pos) > 0) return pos;
  return -1;
}

// The stretch [pos, next) read as one record whose length field alone is
// wrong: the checksum and the payload still hold.
bool applyDamagedLengthRecord(const QByteArray& bytes, qsizetype pos, qsizetype next, BoxFile::Entries& entries) {
  const qsizetype length = next - pos - 8;
  if (length <= 0) return false;
  const quint32 sum = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
  if (sum != quint32(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData() + pos + 8), uInt(length))))
    return false;
  return applyPayload(QByteArrayView(bytes.constData() + pos + 8, length), entries);
}

struct Replay {
  BoxFile::Entries entries;
  qsizetype end = 0;     // where the log ends: after it, no intact record
  bool damaged = false;  // something unreadable lies before an intact record
};

Replay replay(const QByteArray& bytes) {
  Replay out;
  out.end = kHeader.size();
  while (out.end < bytes.size()) {
    const qsizetype size = intactRecordAt(bytes, out.end);
    if (size > 0) {
      applyPayload(QByteArrayView(bytes.constData() + out.end + 8, size - 8), out.entries);
      out.end += size;
      continue;
    }
    const qsizetype next = nextIntactRecord(bytes, out.end + 1);
    if (next < 0) break;
    out.damaged = true;
    applyDamagedLengthRecord(bytes, out.end, next, out.entries);
    out.end = next;
  }
  return out;
}

// ---- comparing contents ---------------------------------------------------

QString describe(const KvValue& value) {
  struct Visitor {
    QString operator()(const QString& text) const { return QStringLiteral("text ") + text; }
    QString operator()(qint64 number) const { return QStringLiteral("int ") + QString::number(number); }
    QString operator()(double number) const {
      quint64 bits;
      std::memcpy(&bits, &number, sizeof bits);
      return QStringLiteral("real ") + QString::number(bits, 16);
    }
    QString operator()(bool flag) const { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(const QStringList& list) const { return QStringLiteral("list ") + list.join(QChar(0x1F)); }
  };
  return std::visit(Visitor{}, value);
}

QStringList describe(const BoxFile::Entries& entries) {
  QStringList out;
  for (const auto& [key, value] : entries) out.append(key + QStringLiteral(" = ") + describe(value));
  return out;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
             "cannot write the scratch box file " + path.toStdString());
}

// Opens the box; nullopt for FormatError, the one refusal allowed here.
std::optional<std::unique_ptr<BoxFile>> openBox(const QString& box, const QString& lock, BoxFile::Entries& entries,
                                                const char* when) {
  try {
    return BoxFile::open(box, lock, &entries);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "opening a damaged box raises only FormatError",
               std::string(when) + ": raised " + error.what());
  }
}

const QDir& scratch() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/maralen-fuzz-box-XXXXXX"));
  FUZZ_CHECK(dir.isValid(), std::string("no scratch folder"));
  static const QDir folder(dir.path());
  return folder;
}

void clearScratch() {
  for (const QString& name : scratch().entryList(QDir::Files | QDir::Hidden)) QFile::remove(scratch().filePath(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QByteArray input = fuzz::bytesOf(data, size);
  clearScratch();
  const QString box = scratch().filePath(QStringLiteral("fuzz.box"));
  const QString lock = scratch().filePath(QStringLiteral("fuzz.lock"));
  writeFile(box, input);

  BoxFile::Entries entries;
  std::optional<std::unique_ptr<BoxFile>> opened = openBox(box, lock, entries, "first open");
  if (!opened) {
    // Nothing is lost: the bytes are still in the folder, and the box can be
    // opened again once it is readable.
    bool kept = false;
    for (const QString& name : scratch().entryList(QDir::Files | QDir::Hidden))
      kept = kept || readFile(scratch().filePath(name)) == input;
    FUZZ_CHECK(kept, "a refused box file was changed or removed, " + std::to_string(input.size()) + " bytes");
    // The lock was released: a new box at the same place opens.
    QFile::remove(box);
    BoxFile::Entries none;
    FUZZ_CHECK(openBox(box, lock, none, "open after a refusal").has_value(), "a fresh box does not open");
    return 0;
  }

  // What was kept: the records read independently, up to the first frame
  // that is not one; and what was cut holds no intact record.
  const bool headed = input.size() >= kHeader.size();
  const Replay expected = headed ? replay(input) : Replay{};
  FUZZ_CHECK(describe(entries) == describe(expected.entries), "the box holds " + show(describe(entries)) +
                                                                  "\nan independent reading gives " +
                                                                  show(describe(expected.entries)));
  if (headed && expected.damaged) {
    bool keptAside = false;
    for (const QString& name : scratch().entryList(QDir::Files | QDir::Hidden))
      keptAside = keptAside || (name != QFileInfo(box).fileName() && readFile(scratch().filePath(name)) == input);
    FUZZ_CHECK(keptAside, std::string("a damaged box was not kept aside byte for byte"));
  } else if (headed) {
    const QByteArray onDisk = readFile(box);
    if (onDisk.size() < input.size()) {
      FUZZ_CHECK(input.startsWith(onDisk), "the box file was rewritten, not cut");
      for (qsizetype pos = onDisk.size(); pos < input.size(); ++pos)
        FUZZ_CHECK(intactRecordAt(input, pos) == 0,
                   "an intact record at byte " + std::to_string(pos) + " was cut off with the tail from byte " +
                       std::to_string(onDisk.size()) + " of " + std::to_string(input.size()));
    }
  }

  // Put and delete, close, reopen.
  const QString newKey = QStringLiteral("fuzz-new-key");
  const KvValue newValue = QStringList{QStringLiteral("a"), QString::fromUtf8(input.left(16))};
  BoxFile::Entries after = entries;
  try {
    (*opened)->put(newKey, newValue);
    after.insert_or_assign(newKey, newValue);
    if (!entries.empty()) {
      (*opened)->remove(entries.begin()->first);
      after.erase(entries.begin()->first);
    }
    (*opened)->close();
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "writing to an opened box works", std::string("raised: ") + error.what());
  }
  opened->reset();

  BoxFile::Entries reread;
  auto again = openBox(box, lock, reread, "reopen");
  FUZZ_CHECK(again.has_value(), std::string("the box written after a successful open is refused"));
  FUZZ_CHECK(describe(reread) == describe(after),
             "after put and reopen the box holds " + show(describe(reread)) + "\nexpected " + show(describe(after)));
  (*again)->close();
  return 0;
}
