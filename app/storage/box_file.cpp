#include "storage/box_file.h"

#include "storage/atomic_file.h"
#include "storage/disk_sync.h"
#include "storage/file_system_error.h"
#include "storage/utf8_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace maralen {
namespace {

const QByteArray kHeader("MRLNBOX\x01", 8);
constexpr int kRecordHead = 8;  // length + checksum

enum Op : quint8 { kPut = 1, kDelete = 2 };
enum Type : quint8 { kText = 1, kInt = 2, kDouble = 3, kBool = 4, kList = 5 };

QString nameOf(const QString& path) {
  return QFileInfo(path).fileName();
}

quint32 checksum(const char* data, qsizetype size) {
  return quint32(crc32(0L, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

void putU32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void putU64(QByteArray& out, quint64 value) {
  char bytes[8];
  qToLittleEndian(value, bytes);
  out.append(bytes, 8);
}

void putText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  putU32(out, quint32(utf8.size()));
  out.append(utf8);
}

QByteArray frame(const QByteArray& payload) {
  QByteArray record;
  record.reserve(kRecordHead + payload.size());
  putU32(record, quint32(payload.size()));
  putU32(record, checksum(payload.constData(), payload.size()));
  record.append(payload);
  return record;
}

QByteArray putRecord(const QString& key, const KvValue& value) {
  QByteArray payload;
  payload.append(char(kPut));
  putText(payload, key);
  struct Visitor {
    QByteArray& out;
    void operator()(const QString& text) const {
      out.append(char(kText));
      putText(out, text);
    }
    void operator()(qint64 number) const {
      out.append(char(kInt));
      putU64(out, quint64(number));
    }
    void operator()(double number) const {
      out.append(char(kDouble));
      quint64 bits;
      std::memcpy(&bits, &number, sizeof bits);
      putU64(out, bits);
    }
    void operator()(bool flag) const {
      out.append(char(kBool));
      out.append(char(flag ? 1 : 0));
    }
    void operator()(const QStringList& list) const {
      out.append(char(kList));
      putU32(out, quint32(list.size()));
      for (const QString& item : list) putText(out, item);
    }
  };
  std::visit(Visitor{payload}, value);
  return frame(payload);
}

QByteArray deleteRecord(const QString& key) {
  QByteArray payload;
  payload.append(char(kDelete));
  putText(payload, key);
  return frame(payload);
}

// Reads one payload; throws FormatError when it does not have the shape of
// a record.
class PayloadReader {
 public:
  explicit PayloadReader(QByteArrayView bytes) : bytes_(bytes) {}

  quint8 byte() {
    need(1);
    return quint8(bytes_[pos_++]);
  }
  quint32 u32() {
    need(4);
    const quint32 value = qFromLittleEndian<quint32>(bytes_.data() + pos_);
    pos_ += 4;
    return value;
  }
  quint64 u64() {
    need(8);
    const quint64 value = qFromLittleEndian<quint64>(bytes_.data() + pos_);
    pos_ += 8;
    return value;
  }
  QString text() {
    const quint32 size = u32();
    need(qsizetype(size));
    QString value = exactUtf8(bytes_.sliced(pos_, qsizetype(size)));
    pos_ += qsizetype(size);
    return value;
  }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  void need(qsizetype count) const {
    if (count < 0 || bytes_.size() - pos_ < count) throw FormatError(QStringLiteral("a box record is malformed"));
  }
  QByteArrayView bytes_;
  qsizetype pos_ = 0;
};

// One decoded record: a put (with its value) or a delete of `key`.
struct Record {
  QString key;
  std::optional<KvValue> value;
};

Record decode(QByteArrayView payload) {
  PayloadReader reader(payload);
  const quint8 op = reader.byte();
  Record record;
  record.key = reader.text();
  if (op == kPut) {
    KvValue value;
    switch (reader.byte()) {
      case kText: value = reader.text(); break;
      case kInt: value = qint64(reader.u64()); break;
      case kDouble: {
        const quint64 bits = reader.u64();
        double number;
        std::memcpy(&number, &bits, sizeof number);
        value = number;
        break;
      }
      case kBool: value = reader.byte() != 0; break;
      case kList: {
        const quint32 count = reader.u32();
        QStringList list;
        for (quint32 i = 0; i < count; ++i) list.append(reader.text());
        value = std::move(list);
        break;
      }
      default: throw FormatError(QStringLiteral("a box record has an unknown value type"));
    }
    record.value = std::move(value);
  } else if (op != kDelete) {
    throw FormatError(QStringLiteral("a box record has an unknown operation"));
  }
  if (!reader.atEnd()) throw FormatError(QStringLiteral("a box record is malformed"));
  return record;
}

void apply(Record record, BoxFile::Entries* entries) {
  if (record.value)
    entries->insert_or_assign(record.key, std::move(*record.value));
  else
    entries->erase(record.key);
}

void apply(QByteArrayView payload, BoxFile::Entries* entries, QString* key) {
  Record record = decode(payload);
  *key = record.key;
  apply(std::move(record), entries);
}

// The record that starts at `pos` when it is whole: its length fits the
// file, its checksum matches and its payload decodes.
std::optional<Record> recordAt(QByteArrayView bytes, qsizetype pos, qsizetype* size) {
  const qsizetype remaining = bytes.size() - pos;
  if (remaining < kRecordHead + 5) return std::nullopt;  // an operation and a key length at least
  const quint32 length = qFromLittleEndian<quint32>(bytes.data() + pos);
  if (length < 5 || qint64(length) > qint64(remaining - kRecordHead)) return std::nullopt;
  const char* payload = bytes.data() + pos + kRecordHead;
  // Cheap shape checks first: the scan for the next record after damage
  // tries every offset.
  if (payload[0] != char(kPut) && payload[0] != char(kDelete)) return std::nullopt;
  if (qFromLittleEndian<quint32>(payload + 1) > length - 5) return std::nullopt;
  if (qFromLittleEndian<quint32>(bytes.data() + pos + 4) != checksum(payload, qsizetype(length))) return std::nullopt;
  try {
    Record record = decode(QByteArrayView(payload, qsizetype(length)));
    *size = kRecordHead + qsizetype(length);
    return record;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The first offset after `from` at which a whole record starts, or -1.
qsizetype nextRecord(QByteArrayView bytes, qsizetype from) {
  for (qsizetype pos = from; pos + kRecordHead < bytes.size(); ++pos) {
    qsizetype size = 0;
    if (recordAt(bytes, pos, &size)) return pos;
  }
  return -1;
}

// A record whose length field alone was damaged: the bytes up to the next
// whole record still carry its checksum and payload.
std::optional<Record> recordWithDamagedLength(QByteArrayView bytes, qsizetype pos, qsizetype next) {
  const qsizetype length = next - pos - kRecordHead;
  if (length < 5) return std::nullopt;
  const char* payload = bytes.data() + pos + kRecordHead;
  if (qFromLittleEndian<quint32>(bytes.data() + pos + 4) != checksum(payload, length)) return std::nullopt;
  try {
    return decode(QByteArrayView(payload, length));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// A log holding one put record per entry; `sizes` and `live` get each
// record's size and their sum.
QByteArray compactLog(const BoxFile::Entries& entries, QHash<QString, qint64>* sizes, qint64* live) {
  QByteArray compact = kHeader;
  for (const auto& [key, value] : entries) {
    const QByteArray record = putRecord(key, value);
    sizes->insert(key, record.size());
    *live += record.size();
    compact.append(record);
  }
  return compact;
}

// A free name beside `path` for a copy of a damaged file.
QString asidePath(const QString& path) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString aside = path + QStringLiteral(".corrupt-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  return aside;
}

bool allZero(QByteArrayView bytes) {
  for (char c : bytes)
    if (c != 0) return false;
  return true;
}

}  // namespace

BoxFile::BoxFile(QString boxPath, QString lockPath)
    : boxPath_(std::move(boxPath)), lockPath_(std::move(lockPath)), file_(boxPath_), lock_(lockPath_) {}

BoxFile::~BoxFile() {
  close();
}

void BoxFile::takeLock() {
  // An OS lock on the lock file, held for as long as the box is open: the
  // system drops it when its process ends, however it ends, so a lock file
  // left by a killed run is simply locked again. The file's presence means
  // nothing by itself.
  for (int attempt = 0; attempt < 16; ++attempt) {
    lock_.setFileName(lockPath_);
    if (!lock_.open(QIODevice::ReadWrite))
      throw FileSystemError(QStringLiteral("cannot create %1: %2").arg(nameOf(lockPath_), lock_.errorString()));
#ifdef Q_OS_WIN
    HANDLE handle = HANDLE(_get_osfhandle(lock_.handle()));
    OVERLAPPED whole = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
      const DWORD error = GetLastError();
      lock_.close();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION)
        throw FileSystemError(QStringLiteral("lock failed: %1 is held by another process").arg(nameOf(lockPath_)));
      throw FileSystemError(QStringLiteral("cannot lock %1: error %2").arg(nameOf(lockPath_)).arg(error));
    }
#else
    if (::flock(lock_.handle(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      lock_.close();
      if (error == EWOULDBLOCK)
        throw FileSystemError(QStringLiteral("lock failed: %1 is held by another process").arg(nameOf(lockPath_)));
      throw FileSystemError(
          QStringLiteral("cannot lock %1: %2").arg(nameOf(lockPath_), QString::fromLocal8Bit(std::strerror(error))));
    }
    // The holder before us deletes the file before it lets go; a lock taken
    // on a file that is no longer at the path guards nothing.
    struct stat held = {};
    struct stat named = {};
    if (::fstat(lock_.handle(), &held) != 0 || ::stat(QFile::encodeName(lockPath_).constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      lock_.close();
      continue;
    }
#endif
    lockHeld_ = true;
    // For people looking at the folder: who holds it.
    lock_.resize(0);
    lock_.write(QByteArray::number(QCoreApplication::applicationPid()));
    lock_.flush();
    return;
  }
  throw FileSystemError(QStringLiteral("lock failed: %1 keeps changing").arg(nameOf(lockPath_)));
}

std::unique_ptr<BoxFile> BoxFile::open(const QString& boxPath, const QString& lockPath, Entries* entries) {
  std::unique_ptr<BoxFile> box(new BoxFile(boxPath, lockPath));
  box->takeLock();
  // A compaction cut short by a crash leaves its companion behind; the box
  // file itself is still whole.
  QFile::remove(AtomicFile::companionPath(boxPath));

  if (!box->file_.open(QIODevice::ReadWrite))
    throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
  const QByteArray bytes = box->file_.readAll();
  if (box->file_.error() != QFileDevice::NoError)
    throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(nameOf(boxPath), box->file_.errorString()));

  // A new box, or one whose header was cut off by a crash as it was made.
  if (bytes.size() < kHeader.size() && kHeader.startsWith(bytes)) {
    if (!box->file_.resize(0) || box->file_.write(kHeader) != kHeader.size() || !syncToDisk(box->file_))
      throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
    box->fileBytes_ = kHeader.size();
    return box;
  }
  if (!bytes.startsWith(kHeader.left(7)))
    throw FormatError(QStringLiteral("%1 is not a box file").arg(nameOf(boxPath)));
  if (bytes.size() < kHeader.size() || bytes[7] != kHeader[7])
    throw FormatError(QStringLiteral("%1 has an unknown box format").arg(nameOf(boxPath)));

  qsizetype pos = kHeader.size();
  qsizetype lostBytes = 0;
  qsizetype firstDamage = -1;
  while (pos < bytes.size()) {
    qsizetype recordSize = 0;
    std::optional<Record> record = recordAt(bytes, pos, &recordSize);
    if (!record) {
      const qsizetype next = nextRecord(bytes, pos + 1);
      if (next < 0) {
        // Nothing whole follows: a record cut off by a crash (or the zeroes
        // some file systems leave past the last write). It never counted as
        // written, so it goes.
        if (!allZero(QByteArrayView(bytes).sliced(pos)))
          qWarning() << "[Box]" << nameOf(boxPath) << "ends in an unfinished record of" << bytes.size() - pos
                     << "bytes; it is dropped";
        // A damaged box is rewritten below; its copy aside keeps every byte.
        if (firstDamage < 0 && !box->file_.resize(pos))
          throw FileSystemError(QStringLiteral("cannot repair %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
        break;
      }
      // Damage with whole records behind it: keep every record that can be
      // read, and never cut the file.
      if (firstDamage < 0) firstDamage = pos;
      if (std::optional<Record> repaired = recordWithDamagedLength(bytes, pos, next)) {
        QString key = repaired->key;
        apply(std::move(*repaired), entries);
        box->noteLive(key, entries->count(key) ? next - pos : 0);
      } else {
        lostBytes += next - pos;
      }
      pos = next;
      continue;
    }
    QString key = record->key;
    apply(std::move(*record), entries);
    box->noteLive(key, entries->count(key) ? recordSize : 0);
    pos += recordSize;
  }
  box->fileBytes_ = pos;
  if (firstDamage >= 0) {
    box->replaceDamaged(bytes, *entries);
    qWarning().noquote() << QStringLiteral(
                                "[Box] %1 is damaged at byte %2 (%3 bytes unreadable); %4 entries are kept, and the "
                                "damaged file is kept as %5")
                                .arg(nameOf(boxPath))
                                .arg(firstDamage)
                                .arg(lostBytes)
                                .arg(entries->size())
                                .arg(box->damagedCopy_);
    return box;
  }
  if (!box->file_.seek(pos))
    throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
  try {
    box->compactIfWorthwhile();
  } catch (const std::exception&) {
    // A box that cannot be compacted now still opens; the log stays whole.
  }
  return box;
}

void BoxFile::noteLive(const QString& key, qint64 recordSize) {
  liveBytes_ -= liveSizes_.value(key, 0);
  if (recordSize > 0) {
    liveSizes_.insert(key, recordSize);
    liveBytes_ += recordSize;
  } else {
    liveSizes_.remove(key);
  }
}

void BoxFile::replaceDamaged(const QByteArray& damaged, const Entries& entries) {
  // The damaged file stays beside the box, byte for byte, for whoever wants
  // to look at it; the box goes on with what could be read. Until the copy
  // is safe the box file itself is left alone.
  const QString aside = asidePath(boxPath_);
  AtomicFile::write(aside, damaged);
  damagedCopy_ = QFileInfo(aside).fileName();
  file_.close();
  rewrite(entries);
}

void BoxFile::rewrite(const Entries& entries) {
  QHash<QString, qint64> sizes;
  qint64 live = 0;
  const QByteArray compact = compactLog(entries, &sizes, &live);
  AtomicFile::write(boxPath_, compact);
  file_.setFileName(boxPath_);
  if (!file_.open(QIODevice::ReadWrite))
    throw FileSystemError(QStringLiteral("cannot reopen %1: %2").arg(nameOf(boxPath_), file_.errorString()));
  fileBytes_ = compact.size();
  liveSizes_ = std::move(sizes);
  liveBytes_ = live;
  if (!file_.seek(fileBytes_))
    throw FileSystemError(QStringLiteral("cannot reopen %1: %2").arg(nameOf(boxPath_), file_.errorString()));
}

void BoxFile::put(const QString& key, const KvValue& value) {
  const QByteArray record = putRecord(key, value);
  append(record, key, record.size());
}

void BoxFile::remove(const QString& key) {
  append(deleteRecord(key), key, 0);
}

void BoxFile::append(const QByteArray& record, const QString& key, qint64 liveSize) {
  if (!file_.isOpen()) throw FileSystemError(QStringLiteral("%1 is closed").arg(nameOf(boxPath_)));
  if (file_.write(record) != record.size() || !syncToDisk(file_)) {
    const QString reason = file_.errorString();
    // Cut the partial record off so the log stays replayable.
    file_.resize(fileBytes_);
    file_.seek(fileBytes_);
    throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(nameOf(boxPath_), reason));
  }
  fileBytes_ += record.size();
  noteLive(key, liveSize);
  // The record is on disk: a compaction that fails changes nothing about that.
  try {
    compactIfWorthwhile();
  } catch (const std::exception&) {
  }
}

void BoxFile::compactIfWorthwhile() {
  const qint64 dead = fileBytes_ - kHeader.size() - liveBytes_;
  if (dead < kCompactionThreshold || dead < liveBytes_) return;
  // Replay the log once more and write only the live records.
  if (!file_.seek(0)) return;
  const QByteArray bytes = file_.readAll();
  Entries entries;
  qsizetype pos = kHeader.size();
  QString key;
  while (pos + kRecordHead <= bytes.size()) {
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + pos);
    apply(QByteArrayView(bytes.constData() + pos + kRecordHead, qsizetype(length)), &entries, &key);
    pos += kRecordHead + qsizetype(length);
  }
  QHash<QString, qint64> sizes;
  qint64 live = 0;
  const QByteArray compact = compactLog(entries, &sizes, &live);
  try {
    file_.close();
    AtomicFile::write(boxPath_, compact);
  } catch (const FileSystemError&) {
    // The old log is still whole; keep appending to it.
  }
  file_.setFileName(boxPath_);
  if (!file_.open(QIODevice::ReadWrite))
    throw FileSystemError(QStringLiteral("cannot reopen %1: %2").arg(nameOf(boxPath_), file_.errorString()));
  fileBytes_ = file_.size();
  if (fileBytes_ == compact.size()) {
    liveSizes_ = std::move(sizes);
    liveBytes_ = live;
  }
  file_.seek(fileBytes_);
}

void BoxFile::close() {
  if (file_.isOpen()) file_.close();
  if (lockHeld_) {
    // Removed while still locked, so nobody can lock a file that is about to
    // disappear; whoever opened it meanwhile sees it gone and starts over.
#ifdef Q_OS_WIN
    lock_.close();
    QFile::remove(lockPath_);
#else
    QFile::remove(lockPath_);
    lock_.close();
#endif
    lockHeld_ = false;
  }
}

}  // namespace maralen
