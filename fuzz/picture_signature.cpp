// Stored pictures on any bytes: a file is usable exactly when it has at
// least 100 bytes and begins like a JPEG, PNG or WEBP file; a usable file is
// kept byte for byte, any other is removed.
//
// Input: the bytes of a stored picture.
#include "fuzz_support.h"
#include "services/image_downloader.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>

using namespace maralen;

namespace {

// The rule as a table of signatures, written apart from the code under test.
bool usable(const QByteArray& bytes) {
  if (bytes.size() < 100) return false;
  const auto at = [&bytes](int i) { return quint8(bytes.at(i)); };
  if (at(0) == 0xFF && at(1) == 0xD8) return true;
  if (at(0) == 0x89 && at(1) == 'P' && at(2) == 'N' && at(3) == 'G') return true;
  return bytes.mid(0, 4) == "RIFF" && bytes.mid(8, 4) == "WEBP";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray bytes = fuzz::bytesOf(data, size);
  const bool expected = usable(bytes);
  FUZZ_CHECK(ImageDownloader::isUsablePicture(bytes.left(12), bytes.size()) == expected,
             "the signature check says " + std::to_string(!expected) + " for " + std::to_string(size) + " bytes");

  QTemporaryDir dir;
  FUZZ_CHECK(dir.isValid(), "no temporary folder");
  const QString path = dir.filePath(QStringLiteral("picture.jpg"));
  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "cannot write the input");
  }
  const ImageDownloader::StoredPicture seen = ImageDownloader::checkStoredPicture(path);
  FUZZ_CHECK((seen == ImageDownloader::StoredPicture::Usable) == expected,
             "the stored check says " + std::to_string(int(seen)) + " for " + std::to_string(size) + " bytes");
  if (expected) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == bytes, "a usable picture was changed");
  } else {
    FUZZ_CHECK(seen == ImageDownloader::StoredPicture::Removed && !QFile::exists(path), "an unusable picture was kept");
  }
  FUZZ_CHECK(ImageDownloader::checkStoredPicture(path) ==
                 (expected ? ImageDownloader::StoredPicture::Usable : ImageDownloader::StoredPicture::Missing),
             "a second look disagrees");
  return 0;
}
