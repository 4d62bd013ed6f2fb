#pragma once

#include <QFile>
#include <QString>

namespace maralen {

// Flushes the file's buffer and asks the system to put its bytes on the
// disk; false when either step fails.
bool syncToDisk(QFile& file);

// Puts the folder's entries on the disk, so a rename or link made in it
// survives a power cut. Best effort: a failure changes nothing.
void syncFolder(const QString& folder);

}  // namespace maralen
