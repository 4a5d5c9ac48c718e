#include "distribution/DistributionLedgerProcessLease.h"

#include <set>

#include "distribution/DistributionLedgerError.h"

namespace orv::distribution {

namespace {

class Registry {
 public:
  static Registry& shared() {
    static Registry registry;
    return registry;
  }
  bool acquire(const std::string& key) {
    std::lock_guard guard(lock_);
    return activeKeys_.insert(key).second;
  }
  void release(const std::string& key) {
    std::lock_guard guard(lock_);
    activeKeys_.erase(key);
  }

 private:
  std::mutex lock_;
  std::set<std::string> activeKeys_;
};

}  // namespace

std::filesystem::path DistributionLedgerProcessLease::canonicalDatabasePath(const std::filesystem::path& databasePath) {
  const auto name = databasePath.filename();
  if (databasePath.empty() || name.empty() || name == "." || name == "..") {
    throw DistributionLedgerError::invalidValue("database_url");
  }
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(databasePath, error), error);
  if (error) throw DistributionLedgerError::invalidValue("database_url");
  return canonical.lexically_normal();
}

std::unique_ptr<DistributionLedgerProcessLease> DistributionLedgerProcessLease::acquire(
    const std::filesystem::path& databasePath, const foundation::UserID& userID) {
  auto canonical = canonicalDatabasePath(databasePath);
  std::string key = canonical.string();
  key += '\0';
  key += userID.rawValue().lowerString();
  if (!Registry::shared().acquire(key)) throw DistributionLedgerError::storeAlreadyOpen();
  return std::unique_ptr<DistributionLedgerProcessLease>(
      new DistributionLedgerProcessLease(std::move(canonical), std::move(key)));
}

DistributionLedgerProcessLease::~DistributionLedgerProcessLease() { release(); }

void DistributionLedgerProcessLease::release() noexcept {
  {
    std::lock_guard guard(releaseLock_);
    if (released_) return;
    released_ = true;
  }
  Registry::shared().release(key_);
}

}  // namespace orv::distribution
