#pragma once

#include <QString>

namespace maralen::testing {

// TLS material for the fake service, made with the openssl program: a test
// CA, a server certificate it signed for "localhost" and 127.0.0.1, and the
// same kind of certificate from a second CA that nobody trusts.
struct TestCertificates {
  struct ServerPair {
    QString certificatePath;
    QString keyPath;
  };

  QString caCertificatePath;
  ServerPair trusted;
  QString untrustedCaCertificatePath;
  ServerPair untrusted;

  // Made once per build in the build tree (MARALEN_BIN_DIR), else once per
  // process in a temporary folder that lives until exit.
  // Raises std::runtime_error naming what to install when openssl is missing
  // or fails.
  static const TestCertificates& shared();
  // A fresh set in `folder`, which must exist.
  static TestCertificates generate(const QString& folder);

  // Adds the shared test CA to the process's default TLS configuration, so
  // the platform's standard verification accepts the fake service. Idempotent.
  static void trustTestCa();
};

}  // namespace maralen::testing
