/*
 * Makes test certificates by running the openssl program and hands one set to the whole process. A
 * set is two CAs, each with one server certificate it signed. shared() first looks for a usable
 * set in the build tree, makes one there if it can, and otherwise falls back to a temporary
 * folder. trustTestCa() then adds the first CA to Qt's default TLS configuration, while the second
 * stays out. File names are fixed, so generate() and inFolder() have to agree on them.
 */
#include "support/test_ca.h"

#include "support/coro_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace maralen::testing {
namespace {

// Throws rather than returning an empty path, so runOpenssl always has a program to start.
QString opensslProgram() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral(MARALEN_OPENSSL_PROGRAM));
  if (program.isEmpty())
    throw std::runtime_error("the openssl program was not found: install the Debian package \"openssl\"");
  return program;
}

// A short write counts as a failure too, so openssl is not handed a truncated configuration.
void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// Arguments may use bare file names, because openssl runs inside `folder`. Its error output is
// merged with its standard output, so the exception can carry whatever it printed.
void runOpenssl(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(opensslProgram(), arguments);
  // Starting and finishing each get the full time limit, and the second wait is skipped when the
  // first fails.
  const bool finished = process.waitForStarted(kWallClockBoundMs) && process.waitForFinished(kWallClockBoundMs);
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    if (!finished) process.kill();
    throw std::runtime_error("openssl " + arguments.value(0).toStdString() +
                             (finished ? " failed: " : " did not finish in time: ") +
                             QString::fromLocal8Bit(process.readAll()).trimmed().toStdString());
  }
}

// makeCa fills %1 with the common name. The v3_ca section is applied through x509_extensions,
// which openssl reads when req makes a self-signed certificate.
constexpr char kCaConfig[] = R"([req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
CN = %1
O = Maralen tests
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
)";

// The request itself does not name v3_server; the signing step in makeServer selects that section
// with -extensions. The subjectAltName entries let a client connect by host name or by loopback
// address and still pass the name check.
constexpr char kServerConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = localhost
O = Maralen tests
[v3_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Shared by both kinds of certificate. -nodes leaves the private key unencrypted, so openssl does
// not stop to ask for a passphrase.
const QStringList kEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// Writes name.cnf, name.key and name.pem into `folder` and returns the path of the certificate.
// The key stays beside it because makeServer signs with it.
QString makeCa(const QString& folder, const QString& name, const QString& commonName) {
  const QDir dir(folder);
  writeFile(dir.filePath(name + QStringLiteral(".cnf")), QString::fromLatin1(kCaConfig).arg(commonName).toUtf8());
  runOpenssl(folder,
             QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                         name + QStringLiteral(".cnf")}
                 << kEcKey
                 << QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("3650")});
  return dir.filePath(name + QStringLiteral(".pem"));
}

// `ca` is the base name of a CA that makeCa has already written to the same folder. This takes two
// runs: the first makes a key and a signing request, the second signs the request with the CA's
// key.
TestCertificates::ServerPair makeServer(const QString& folder, const QString& name, const QString& ca) {
  const QDir dir(folder);
  writeFile(dir.filePath(name + QStringLiteral(".cnf")), kServerConfig);
  runOpenssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                 name + QStringLiteral(".cnf")}
                         << kEcKey
                         << QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                        QStringLiteral("-out"), name + QStringLiteral(".csr")});
  // The shift clears the top bit, which keeps the serial positive as a signed 64-bit number:
  // 0xffffffffffffffff becomes 0x7fffffffffffffff. Zero padding gives 16 hex digits every time.
  const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 16, 16, QChar(u'0'));
  runOpenssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                      QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-set_serial"), serial,
                      QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-sha256"),
                      QStringLiteral("-extfile"), name + QStringLiteral(".cnf"), QStringLiteral("-extensions"),
                      QStringLiteral("v3_server"), QStringLiteral("-out"), name + QStringLiteral(".pem")});
  return {dir.filePath(name + QStringLiteral(".pem")), dir.filePath(name + QStringLiteral(".key"))};
}

}  // namespace

// Each CA has to exist before the server certificate it signs.
TestCertificates TestCertificates::generate(const QString& folder) {
  TestCertificates out;
  out.caCertificatePath = makeCa(folder, QStringLiteral("test-ca"), QStringLiteral("Maralen Test CA"));
  out.trusted = makeServer(folder, QStringLiteral("server"), QStringLiteral("test-ca"));
  out.untrustedCaCertificatePath = makeCa(folder, QStringLiteral("other-ca"), QStringLiteral("Untrusted Test CA"));
  out.untrusted = makeServer(folder, QStringLiteral("other-server"), QStringLiteral("other-ca"));
  return out;
}

namespace {

// Only builds the paths; whether the files exist and can be used is for usable() to decide.
TestCertificates inFolder(const QString& folder) {
  const QDir dir(folder);
  TestCertificates out;
  out.caCertificatePath = dir.filePath(QStringLiteral("test-ca.pem"));
  out.trusted = {dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key"))};
  out.untrustedCaCertificatePath = dir.filePath(QStringLiteral("other-ca.pem"));
  out.untrusted = {dir.filePath(QStringLiteral("other-server.pem")), dir.filePath(QStringLiteral("other-server.key"))};
  return out;
}

// A set another process of this build made is used while every file reads
// and no certificate is within a week of its end.
bool usable(const TestCertificates& set) {
  const QDateTime horizon = QDateTime::currentDateTimeUtc().addDays(7);
  for (const QString& path : {set.caCertificatePath, set.trusted.certificatePath, set.untrustedCaCertificatePath,
                              set.untrusted.certificatePath}) {
    // A missing or unreadable file gives an empty list, so it fails the size test. A certificate
    // with six days left is refused and one with eight is accepted.
    const auto certificates = QSslCertificate::fromPath(path);
    if (certificates.size() != 1 || certificates.front().expiryDate() < horizon) return false;
  }
  // QFileInfo reports size 0 for a missing file, so this catches absent and empty keys alike.
  for (const QString& path : {set.trusted.keyPath, set.untrusted.keyPath})
    if (QFileInfo(path).size() <= 0) return false;
  return true;
}

// Made once per build: the first test process writes the set into the build
// tree (built aside, then renamed into place, so a reader never sees half a
// set) and later ones read it. The openssl runs cost more than the tests
// that use them.
std::optional<TestCertificates> buildTreeSet(std::unique_ptr<QTemporaryDir>& scratch) {
  const QString bin = qEnvironmentVariable("MARALEN_BIN_DIR");
  if (bin.isEmpty() || !QDir(bin).exists()) return std::nullopt;
  const QString target = QDir(bin).filePath(QStringLiteral("test-tls"));
  if (const TestCertificates existing = inFolder(target); usable(existing)) return existing;
  // The scratch folder sits next to the target, so claiming it is a plain rename within one parent
  // directory. It belongs to the caller, because the returned set may still live in it.
  scratch = std::make_unique<QTemporaryDir>(target + QStringLiteral(".new-XXXXXX"));
  if (!scratch->isValid()) return std::nullopt;
  TestCertificates::generate(scratch->path());
  // The rename fails when the target already exists, and scratch is then left untouched for
  // another try. On success the folder has moved, so the guard is disarmed and released, and the
  // paths are rebuilt for the new place.
  const auto claim = [&]() -> std::optional<TestCertificates> {
    if (!QDir().rename(scratch->path(), target)) return std::nullopt;
    scratch->setAutoRemove(false);
    scratch.reset();
    return inFolder(target);
  };
  if (auto claimed = claim()) return claimed;
  // Another process won the race: its set is as good as ours.
  if (const TestCertificates existing = inFolder(target); usable(existing)) return existing;
  // What stands there is stale (expired or cut short): replace it.
  QDir(target).removeRecursively();
  if (auto claimed = claim()) return claimed;
  // Both claims failed, so scratch still holds the new set. The caller must keep it alive as long
  // as these paths are used.
  return inFolder(scratch->path());
}

}  // namespace

// The lock makes concurrent first callers wait for one set. If making it throws, `certificates`
// stays empty and the next call tries again. The static folder guard removes its directory at
// exit.
const TestCertificates& TestCertificates::shared() {
  static std::mutex mutex;
  static std::unique_ptr<QTemporaryDir> folder;
  static std::optional<TestCertificates> certificates;
  std::lock_guard lock(mutex);
  if (!certificates) certificates = buildTreeSet(folder);
  if (!certificates) {
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/maralen-tls-XXXXXX"));
    if (!folder->isValid()) throw std::runtime_error("cannot create a temporary folder for the test certificates");
    certificates = generate(folder->path());
  }
  return *certificates;
}

// If the lambda throws, call_once leaves the flag unset, so a later call can retry. The CA is
// added to the existing ones, and configurations copied from the default earlier do not gain it.
void TestCertificates::trustTestCa() {
  static std::once_flag once;
  const QString path = shared().caCertificatePath;
  std::call_once(once, [&] {
    const auto ca = QSslCertificate::fromPath(path);
    if (ca.isEmpty()) throw std::runtime_error("the test CA certificate cannot be read");
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
  });
}

}  // namespace maralen::testing
