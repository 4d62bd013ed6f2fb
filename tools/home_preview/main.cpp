// maralen-home-preview: writes the built-in home preview from the built-in
// full home snapshot through the same reduction the application applies to
// its stored snapshots, so that the two never drift apart.
//
//   maralen-home-preview FULL_SNAPSHOT PREVIEW_OUT
//
// Fails, leaving any earlier output in place, when the snapshot is not a
// JSON object or the output cannot be written.

#include "services/offline_snapshot_service.h"
#include "utils/json.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: maralen-home-preview FULL_SNAPSHOT PREVIEW_OUT\n");
    return 2;
  }
  const QString input = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  try {
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "maralen-home-preview: cannot read %s: %s\n", argv[1], qPrintable(file.errorString()));
      return 1;
    }
    const maralen::Json full = maralen::OfflineSnapshotService::decodeSnapshot(QString::fromUtf8(file.readAll()));
    const QByteArray preview = maralen::dumpJson(maralen::OfflineSnapshotService::homePreviewMap(full), 2) + '\n';
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(preview) != preview.size() || !out.commit()) {
      std::fprintf(stderr, "maralen-home-preview: cannot write %s: %s\n", argv[2], qPrintable(out.errorString()));
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "maralen-home-preview: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
