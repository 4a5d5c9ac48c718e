#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/UuidIdentifier.h"

namespace orv::distribution {

// Keeps a second store for the same ledger file and user out of this process. The key is the
// canonical path (made absolute, "." and ".." and symbolic links resolved), a NUL, and the user's
// lower-case UUID text. Released by release() or when the lease goes.
class DistributionLedgerProcessLease {
 public:
  // invalidValue("database_url") for a path without a file name; storeAlreadyOpen when the key is held.
  static std::unique_ptr<DistributionLedgerProcessLease> acquire(const std::filesystem::path& databasePath,
                                                                 const foundation::UserID& userID);
  ~DistributionLedgerProcessLease();
  DistributionLedgerProcessLease(const DistributionLedgerProcessLease&) = delete;
  DistributionLedgerProcessLease& operator=(const DistributionLedgerProcessLease&) = delete;

  const std::filesystem::path& databasePath() const noexcept { return databasePath_; }
  // Gives the key back; idempotent.
  void release() noexcept;

  static std::filesystem::path canonicalDatabasePath(const std::filesystem::path& databasePath);

 private:
  DistributionLedgerProcessLease(std::filesystem::path databasePath, std::string key)
      : databasePath_(std::move(databasePath)), key_(std::move(key)) {}

  const std::filesystem::path databasePath_;
  const std::string key_;
  std::mutex releaseLock_;
  bool released_ = false;
};

}  // namespace orv::distribution
