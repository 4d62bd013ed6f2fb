/*
 * Names and checks update packages and starts programs detached, while the Linux form behind
 * forPlatform() neither downloads nor installs. packageName() puts the content's hash into the
 * file name and packageChecksOut() later compares the file against it, so the name pattern in both
 * must change together.
 */
#include "services/update_installer.h"

#include "platform/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace maralen {

std::shared_ptr<UpdateInstaller> UpdateInstaller::forPlatform() {
  return std::make_shared<LinuxUpdateInstaller>();
}

QString UpdateInstaller::packageFolder() {
  return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("updates"));
}

QString UpdateInstaller::packageName(const QString& sha256) {
  return QStringLiteral("maralen-windows-%1.exe").arg(sha256.toLower());
}

bool UpdateInstaller::packageChecksOut(const QString& path, const QString& folder) {
  static const QRegularExpression name(QStringLiteral("^maralen-windows-([0-9a-f]{64})\\.exe$"));
  const QFileInfo file(path);
  if (!file.isAbsolute() || file.isSymLink() || !file.isFile() || file.size() <= 0) return false;
  // Directly in the folder, with no way round it through links or "..".
  const QString place = QFileInfo(file.absolutePath()).canonicalFilePath();
  // canonicalFilePath() is empty for a path that does not exist; without the first test, two
  // missing folders would compare equal.
  if (place.isEmpty() || place != QFileInfo(folder).canonicalFilePath()) return false;
  const QRegularExpressionMatch match = name.match(file.fileName());
  if (!match.hasMatch()) return false;
  QFile content(path);
  if (!content.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&content)) return false;
  // toHex() gives lower-case digits, which is why packageName() lowers the hash and the pattern
  // admits no capitals.
  return QString::fromLatin1(hash.result().toHex()) == match.captured(1);
}

bool UpdateInstaller::startDetached(const QString& program, const QStringList& arguments) {
  if (program.isEmpty()) return false;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  return process.startDetached();
}

QCoro::Task<std::optional<QString>> LinuxUpdateInstaller::download(UpdateInfo, Progress) {
  co_return std::nullopt;
}

QCoro::Task<bool> LinuxUpdateInstaller::installAndRelaunch(QString path, UpdateInfo) {
  // Even a package that checks out has no installer to run it here.
  (void)packageChecksOut(path);
  co_return false;
}

}  // namespace maralen
