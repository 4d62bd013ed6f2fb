// Picture addresses from a book's document on any text: the file a picture
// is stored in is always one safe name directly in the book's pictures
// folder, never a name of a file in progress; an address whose last segment
// is already such a name keeps it, so pictures stored earlier still match;
// the same address always gives the same name.
//
// Input: a picture address (UTF-8).
#include "fuzz_support.h"
#include "services/image_downloader.h"
#include "utils/safe_file_name.h"

#include <QDir>
#include <QFileInfo>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString address = fuzz::textOf(data, size);
  const QString name = ImageDownloader::localImageName(address);
  const std::string context_ = "\naddress " + show(address) + "\nname " + show(name);
  FUZZ_CHECK(isSafeFileNameComponent(name), "not a safe file name" + context_);
  FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(u'?') && !name.contains(u'#'),
             "a separator, query or fragment in the name" + context_);
  FUZZ_CHECK(!name.endsWith(QStringLiteral(".temp")) && !name.endsWith(QStringLiteral(".part")),
             "the name of a file in progress" + context_);
  FUZZ_CHECK(ImageDownloader::localImageName(address) == name, "another name the second time" + context_);

  const qsizetype cut = qMax(address.lastIndexOf(u'/'), address.lastIndexOf(u'\\'));
  const QString own = address.mid(cut + 1);
  if (isSafeFileNameComponent(own) && !own.contains(u'?') && !own.contains(u'#') &&
      !own.endsWith(QStringLiteral(".temp")) && !own.endsWith(QStringLiteral(".part")))
    FUZZ_CHECK(name == own, "a safe name of the address's own was not kept" + context_);

  const QString folder = QStringLiteral("/fuzz/support/books/b1");
  ImageDownloader downloader(QStringLiteral("b1"), folder);
  const QString path = downloader.getLocalImagePath(address);
  FUZZ_CHECK(QFileInfo(path).absolutePath() == folder + QStringLiteral("/images") && QDir::cleanPath(path) == path,
             "the file is outside the pictures folder: " + show(path) + context_);
  return 0;
}
