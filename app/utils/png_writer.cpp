/*
 * Filters each RGB row against the one before it, deflates the result and gathers the compressed
 * bytes in an in-memory PNG, in data chunks of at most 64 KiB. Rows pass from addRow or
 * addWhiteRows through addRgb to drain, which hands full chunks to emitChunk; finish then flushes
 * zlib and fills in the header. The steps share one zlib stream, and a failure is kept for good: a
 * failed or finished writer ignores further rows.
 */
#include "utils/png_writer.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <zlib.h>

namespace maralen {

struct PngWriter::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    // Only a stream that deflateInit set up is ended; a constructor that gave up earlier leaves
    // `open` false.
    if (open) deflateEnd(&z);
  }
};

namespace {

constexpr int kChunkBytes = 64 * 1024;
// The signature and the header chunk: 8 + 4 + 4 + 13 + 4 bytes.
constexpr int kHeadBytes = 33;

// The length counts the data alone, while the checksum covers type and data, so `start` is taken
// after the length is written. An empty chunk such as IEND still takes 12 bytes.
void appendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
  char length[4];
  qToBigEndian(quint32(data.size()), length);
  out.append(length, 4);
  const qsizetype start = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
  char sum[4];
  qToBigEndian(quint32(crc), sum);
  out.append(sum, 4);
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours, taking the one
// nearest to a + b - c. With a = 10, b = 20, c = 15 the estimate is 15, so c wins. Ties go to a,
// then b; a decoder relies on that same order.
unsigned char paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  if (pb <= pc) return static_cast<unsigned char>(b);
  return static_cast<unsigned char>(c);
}

}  // namespace

PngWriter::PngWriter(int width) : stream_(std::make_unique<Stream>()), width_(width) {
  // A row's bytes must fit zlib's counters and the header's 31 bits.
  if (width_ <= 0 || qint64(width_) * 3 + 1 > std::numeric_limits<int>::max() / 2) {
    failed_ = true;
    return;
  }
  if (deflateInit(&stream_->z, kCompressionLevel) != Z_OK) {
    failed_ = true;
    return;
  }
  stream_->open = true;
  previous_ = QByteArray(qsizetype(width_) * 3, '\0');
  current_ = QByteArray(qsizetype(width_) * 3, '\0');
  filtered_ = QByteArray(qsizetype(width_) * 3 + 1, '\0');
  chunk_ = QByteArray(kChunkBytes, '\0');
  // Room for the signature and the header, written once the height is known.
  file_ = QByteArray(kHeadBytes, '\0');
}

PngWriter::~PngWriter() = default;

void PngWriter::addRow(const QImage& image, int y) {
  if (failed_ || finished_) return;
  if (image.width() < width_ || y < 0 || y >= image.height()) {
    failed_ = true;
    return;
  }
  const QImage::Format format = image.format();
  auto* out = reinterpret_cast<unsigned char*>(current_.data());
  if (format == QImage::Format_RGB888) {
    std::memcpy(out, image.constScanLine(y), std::size_t(width_) * 3);
  } else if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
             format == QImage::Format_ARGB32_Premultiplied) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const bool premultiplied = format == QImage::Format_ARGB32_Premultiplied;
    for (int x = 0; x < width_; ++x) {
      QRgb px = premultiplied ? qUnpremultiply(line[x]) : line[x];
      out[3 * x] = static_cast<unsigned char>(qRed(px));
      out[3 * x + 1] = static_cast<unsigned char>(qGreen(px));
      out[3 * x + 2] = static_cast<unsigned char>(qBlue(px));
    }
  } else {
    // Only this one line is copied and converted, so other formats never need a second full
    // picture.
    const QImage one = image.copy(0, y, width_, 1).convertToFormat(QImage::Format_RGB888);
    if (one.isNull()) {
      failed_ = true;
      return;
    }
    std::memcpy(out, one.constScanLine(0), std::size_t(width_) * 3);
  }
  addRgb(out);
}

void PngWriter::addWhiteRows(int count) {
  for (int i = 0; i < count && !failed_ && !finished_; ++i) {
    current_.fill(char(0xff));
    addRgb(reinterpret_cast<const unsigned char*>(current_.constData()));
  }
}

// The left neighbour is the same channel one pixel back, hence i - 3; it counts as 0 at the row's
// start, and previous_ begins as zeros for the first row. Differences wrap modulo 256: a 5
// predicted as 10 is stored as 251.
void PngWriter::addRgb(const unsigned char* rgb) {
  const auto* up = reinterpret_cast<const unsigned char*>(previous_.constData());
  auto* out = reinterpret_cast<unsigned char*>(filtered_.data());
  out[0] = kPaethFilter;
  const int bytes = width_ * 3;
  for (int i = 0; i < bytes; ++i) {
    const int a = i >= 3 ? rgb[i - 3] : 0;
    const int b = up[i];
    const int c = i >= 3 ? up[i - 3] : 0;
    out[i + 1] = static_cast<unsigned char>(rgb[i] - paeth(a, b, c));
  }
  // The next row is predicted from unfiltered bytes, so the raw row is kept, not the filtered one.
  std::memcpy(previous_.data(), rgb, std::size_t(bytes));
  stream_->z.next_in = reinterpret_cast<Bytef*>(filtered_.data());
  stream_->z.avail_in = uInt(filtered_.size());
  drain(false);
  if (!failed_) ++rows_;
}

// Without `last`, the loop ends once the input is used up and output space remains; a completely
// filled chunk may mean zlib holds more, so it is emitted and deflate called again. With `last`,
// only Z_STREAM_END ends it.
void PngWriter::drain(bool last) {
  for (;;) {
    auto* space = reinterpret_cast<unsigned char*>(chunk_.data()) + chunkUsed_;
    const uInt room = uInt(kChunkBytes - chunkUsed_);
    stream_->z.next_out = space;
    stream_->z.avail_out = room;
    const int result = deflate(&stream_->z, last ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) {
      failed_ = true;
      return;
    }
    chunkUsed_ += int(room - stream_->z.avail_out);
    // A full chunk goes into the file at once: the compressed data is held
    // once, in the file itself.
    if (chunkUsed_ == kChunkBytes) emitChunk();
    if (last ? result == Z_STREAM_END : (stream_->z.avail_in == 0 && stream_->z.avail_out != 0)) return;
  }
}

void PngWriter::emitChunk() {
  if (chunkUsed_ == 0) return;
  // The file grows by a quarter at a time, not double: a large picture's
  // file is held once, with little room to spare.
  const qsizetype needed = file_.size() + chunkUsed_ + 12;
  if (needed > file_.capacity()) file_.reserve(std::max(needed, file_.capacity() + file_.capacity() / 4));
  // fromRawData wraps chunk_ without copying; the bytes are in file_ before chunkUsed_ is reset
  // and the buffer reused.
  appendChunk(file_, "IDAT", QByteArray::fromRawData(chunk_.constData(), chunkUsed_));
  chunkUsed_ = 0;
}

// The order matters: drain ends the zlib stream, emitChunk writes the partly filled last chunk,
// and IEND must follow all data.
QByteArray PngWriter::finish() {
  if (failed_ || finished_ || rows_ == 0) return {};
  finished_ = true;
  stream_->z.next_in = nullptr;
  stream_->z.avail_in = 0;
  drain(true);
  if (failed_) return {};
  emitChunk();
  appendChunk(file_, "IEND", QByteArray());
  // The header, now that the height is known, in the room kept for it.
  QByteArray head;
  head.append("\x89PNG\r\n\x1a\n", 8);
  char header[13];
  qToBigEndian(quint32(width_), header);
  qToBigEndian(quint32(rows_), header + 4);
  header[8] = 8;   // bits per sample
  header[9] = 2;   // colour type: RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering
  header[12] = 0;  // no interlace
  appendChunk(head, "IHDR", QByteArray(header, 13));
  Q_ASSERT(head.size() == kHeadBytes);
  std::memcpy(file_.data(), head.constData(), std::size_t(kHeadBytes));
  return std::exchange(file_, QByteArray());
}

QByteArray PngWriter::encode(const QImage& image) {
  if (image.isNull()) return {};
  PngWriter writer(image.width());
  for (int y = 0; y < image.height(); ++y) writer.addRow(image, y);
  return writer.finish();
}

}  // namespace maralen
