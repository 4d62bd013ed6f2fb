#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace maralen {

// A PNG encoder that takes rows as they come: 8-bit RGB, every row under
// the Paeth filter, deflated at level 6. The rows stream through zlib into
// the file's data chunks as they fill, so only the file so far and the
// previous row are held; the header is written at the end, into room kept
// for it, which lets the caller stop at fewer rows than it planned. Never throws: a zlib failure or a wrong row makes
// `finish` answer empty bytes.
class PngWriter {
 public:
  static constexpr int kCompressionLevel = 6;
  static constexpr unsigned char kPaethFilter = 4;

  explicit PngWriter(int width);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  int width() const { return width_; }
  int rows() const { return rows_; }
  bool failed() const { return failed_; }

  // One row of `width` pixels of the image's line `y` (any format; alpha is
  // dropped).
  void addRow(const QImage& image, int y);
  // Rows of plain white.
  void addWhiteRows(int count);
  // The whole file; empty when nothing was written or something failed.
  QByteArray finish();

  // The whole picture at once.
  static QByteArray encode(const QImage& image);

 private:
  void addRgb(const unsigned char* rgb);
  void drain(bool last);
  void emitChunk();

  struct Stream;
  std::unique_ptr<Stream> stream_;
  int width_;
  int rows_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  QByteArray previous_;
  QByteArray current_;
  QByteArray filtered_;
  // zlib's output until it makes a full chunk.
  QByteArray chunk_;
  int chunkUsed_ = 0;
  QByteArray file_;
};

}  // namespace maralen
