/*
 * Checks ZipReader on archives built in memory and written to a temporary folder. A reader is
 * opened on a path, lists its entries, and hands an entry's bytes to a callback chunk by chunk
 * under a size limit. The tests cover the listing, the limit and damaged input, which must end in
 * FormatError either on opening or on reading.
 */
#include "utils/zip_reader.h"

#include "support/zip_archive.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class ZipReaderTest : public ::testing::Test {
 protected:
  // Each call writes a new file, a1.zip, then a2.zip, so readers never share one. The QFile closes
  // as the function returns, which flushes the bytes before a reader opens the path.
  QString archiveOf(const QByteArray& bytes) {
    const QString path = QDir(dir.path()).filePath(QStringLiteral("a%1.zip").arg(++made));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Joins the chunks and checks that the returned length equals what was handed over. If read()
  // throws, the count in chunks still tells how many arrived before.
  static QByteArray readEntry(const ZipReader& reader, qint64 index, qint64 limit, int* chunks = nullptr) {
    QByteArray out;
    const qint64 length = reader.read(index, limit, [&](const QByteArray& chunk) {
      out += chunk;
      if (chunks) ++*chunks;
    });
    EXPECT_EQ(length, out.size());
    return out;
  }
  QTemporaryDir dir;
  int made = 0;
};

QByteArray bigText() {
  QByteArray text;
  for (int i = 0; i < 60'000; ++i) text += QByteArray::number(i * 7919 % 100'003) + ' ';
  return text;
}

TEST_F(ZipReaderTest, EntriesAreListedAndReadInChunks) {
  const QByteArray big = bigText();
  const ZipReader reader(archiveOf(zipOf({{"sub/", {}}, {"sub/track.mp3", big}, {"Әріп.txt", "мәтін", true}})));
  ASSERT_EQ(reader.entries().size(), 3);
  EXPECT_EQ(reader.entries()[0].name, QStringLiteral("sub/"));
  EXPECT_TRUE(reader.entries()[0].isDirectory);
  EXPECT_EQ(reader.entries()[1].name, QStringLiteral("sub/track.mp3"));
  EXPECT_EQ(reader.entries()[1].size, big.size());
  EXPECT_FALSE(reader.entries()[1].isDirectory);
  EXPECT_EQ(reader.entries()[2].name, QStringLiteral("Әріп.txt"));
  int chunks = 0;
  EXPECT_EQ(readEntry(reader, 1, big.size(), &chunks), big);
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(readEntry(reader, 2, 100), QByteArray("мәтін"));
}

TEST_F(ZipReaderTest, EntriesOverTheLimitAreRefusedBeforeTheirBytesAreHandedOn) {
  const QByteArray big = bigText();
  const ZipReader reader(archiveOf(zipOf({{"a.bin", big}})));
  int chunks = 0;
  // One byte under the entry's size is enough to refuse it, and the zero count below shows that no
  // chunk went out first.
  EXPECT_THROW(readEntry(reader, 0, big.size() - 1, &chunks), FormatError);
  EXPECT_EQ(chunks, 0);
  EXPECT_THROW(readEntry(reader, 5, 1'000'000), FormatError);
}

TEST_F(ZipReaderTest, DamagedArchivesAreClearErrors) {
  EXPECT_THROW(ZipReader(archiveOf("not an archive at all")), FormatError);
  EXPECT_THROW(ZipReader(archiveOf(QByteArray("PK\x03\x04", 4))), FormatError);
  EXPECT_THROW(ZipReader(QDir(dir.path()).filePath("missing.zip")), FormatError);
  QByteArray archive = zipOf({{"a.bin", bigText()}});
  EXPECT_THROW(ZipReader(archiveOf(archive.left(archive.size() - 10))), FormatError);
  // A changed byte of the compressed data fails the entry's check.
  const qsizetype data = 30 + 5 + 40;
  // The fixed local header takes 30 bytes and "a.bin" 5, so this byte lies 40 past them. XOR with
  // a nonzero value always changes it. The directory at the end is untouched, so opening works and
  // only the read throws.
  archive[data] = char(archive[data] ^ 0x21);
  const ZipReader reader(archiveOf(archive));
  EXPECT_THROW(readEntry(reader, 0, 10'000'000), FormatError);
}

}  // namespace
}  // namespace maralen::testing
