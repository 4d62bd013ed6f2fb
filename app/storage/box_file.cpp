#include "storage/box_file.h"

#include "storage/atomic_file.h"
#include "storage/file_system_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

#include <zlib.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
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
    QString value = QString::fromUtf8(bytes_.data() + pos_, qsizetype(size));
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

void apply(QByteArrayView payload, BoxFile::Entries* entries, QString* key) {
  PayloadReader reader(payload);
  const quint8 op = reader.byte();
  *key = reader.text();
  if (op == kDelete) {
    entries->erase(*key);
  } else if (op == kPut) {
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
    entries->insert_or_assign(*key, std::move(value));
  } else {
    throw FormatError(QStringLiteral("a box record has an unknown operation"));
  }
  if (!reader.atEnd()) throw FormatError(QStringLiteral("a box record is malformed"));
}

bool allZero(QByteArrayView bytes) {
  for (char c : bytes)
    if (c != 0) return false;
  return true;
}

bool syncToDisk(QFile& file) {
  if (!file.flush()) return false;
#ifdef Q_OS_WIN
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

BoxFile::BoxFile(QString boxPath, QString lockPath)
    : boxPath_(std::move(boxPath)), lockPath_(std::move(lockPath)), file_(boxPath_), lock_(lockPath_) {}

BoxFile::~BoxFile() {
  close();
}

std::unique_ptr<BoxFile> BoxFile::open(const QString& boxPath, const QString& lockPath, Entries* entries) {
  std::unique_ptr<BoxFile> box(new BoxFile(boxPath, lockPath));

  // The lock file exists for as long as a process has the box open. One left
  // behind by a crashed run keeps the box shut until it is deleted.
  if (!box->lock_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    if (QFileInfo::exists(lockPath))
      throw FileSystemError(QStringLiteral("lock failed: %1 is held").arg(nameOf(lockPath)));
    throw FileSystemError(QStringLiteral("cannot create %1: %2").arg(nameOf(lockPath), box->lock_.errorString()));
  }
  box->lockHeld_ = true;
  box->lock_.write(QByteArray::number(QCoreApplication::applicationPid()));
  box->lock_.flush();

  if (!box->file_.open(QIODevice::ReadWrite))
    throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
  const QByteArray bytes = box->file_.readAll();
  if (box->file_.error() != QFileDevice::NoError)
    throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(nameOf(boxPath), box->file_.errorString()));

  if (bytes.isEmpty()) {
    if (box->file_.write(kHeader) != kHeader.size() || !syncToDisk(box->file_))
      throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
    box->fileBytes_ = kHeader.size();
    return box;
  }
  if (!bytes.startsWith(kHeader.left(7)))
    throw FormatError(QStringLiteral("%1 is not a box file").arg(nameOf(boxPath)));
  if (bytes.size() < kHeader.size() || bytes[7] != kHeader[7])
    throw FormatError(QStringLiteral("%1 has an unknown box format").arg(nameOf(boxPath)));

  qsizetype pos = kHeader.size();
  while (pos < bytes.size()) {
    const qsizetype remaining = bytes.size() - pos;
    bool complete = remaining >= kRecordHead;
    quint32 length = 0;
    if (complete) {
      length = qFromLittleEndian<quint32>(bytes.constData() + pos);
      complete = qint64(length) <= qint64(remaining - kRecordHead);
    }
    bool valid = complete && length > 0 &&
                 qFromLittleEndian<quint32>(bytes.constData() + pos + 4) ==
                     checksum(bytes.constData() + pos + kRecordHead, qsizetype(length));
    if (!valid) {
      // A record cut off by a crash (or the zeroes some file systems leave
      // past the last write) ends the log. Damage with more records behind
      // it is not ours to paper over.
      const QByteArrayView rest(bytes.constData() + pos, remaining);
      if (complete && !allZero(rest.sliced(kRecordHead + qsizetype(length))))
        throw FormatError(QStringLiteral("%1 is damaged").arg(nameOf(boxPath)));
      if (!box->file_.resize(pos))
        throw FileSystemError(QStringLiteral("cannot repair %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
      break;
    }
    const qint64 recordSize = kRecordHead + qint64(length);
    QString key;
    apply(QByteArrayView(bytes.constData() + pos + kRecordHead, qsizetype(length)), entries, &key);
    box->liveBytes_ -= box->liveSizes_.value(key, 0);
    if (entries->count(key)) {
      box->liveSizes_.insert(key, recordSize);
      box->liveBytes_ += recordSize;
    } else {
      box->liveSizes_.remove(key);
    }
    pos += qsizetype(recordSize);
  }
  box->fileBytes_ = pos;
  if (!box->file_.seek(pos))
    throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(nameOf(boxPath), box->file_.errorString()));
  try {
    box->compactIfWorthwhile();
  } catch (const std::exception&) {
    // A box that cannot be compacted now still opens; the log stays whole.
  }
  return box;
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
  liveBytes_ -= liveSizes_.value(key, 0);
  if (liveSize > 0) {
    liveSizes_.insert(key, liveSize);
    liveBytes_ += liveSize;
  } else {
    liveSizes_.remove(key);
  }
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
  QByteArray compact = kHeader;
  QHash<QString, qint64> sizes;
  qint64 live = 0;
  for (const auto& [entryKey, value] : entries) {
    const QByteArray record = putRecord(entryKey, value);
    sizes.insert(entryKey, record.size());
    live += record.size();
    compact.append(record);
  }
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
    lock_.close();
    QFile::remove(lockPath_);
    lockHeld_ = false;
  }
}

}  // namespace maralen
