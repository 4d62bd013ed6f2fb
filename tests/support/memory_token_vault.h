#pragma once

#include "storage/token_vault.h"
#include "support/gate.h"
#include "utils/app_error.h"

#include <map>
#include <memory>

namespace maralen::testing {

// A secure store in memory, for tests that are not about the keyring; the
// test controls its failures and timing and sees its calls.
class MemoryTokenVault final : public TokenVault {
 public:
  std::map<QString, QString> entries;
  bool failReads = false;
  bool failWrites = false;
  bool failRemoves = false;
  int reads = 0;
  int writes = 0;
  int removes = 0;
  // While set, reads wait for it to open.
  std::shared_ptr<Gate> readGate;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    if (std::shared_ptr<Gate> gate = readGate) co_await gate->wait();
    if (failReads) throw AppError(QStringLiteral("vault read refused"));
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(it->second);  // a copy: co_return would move from the map
  }
  QCoro::Task<void> write(QString key, QString value) override {
    ++writes;
    if (failWrites) throw AppError(QStringLiteral("vault write refused"));
    entries[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    ++removes;
    if (failRemoves) throw AppError(QStringLiteral("vault delete refused"));
    entries.erase(key);
    co_return;
  }
};

}  // namespace maralen::testing
