#pragma once

// The per-user lease that keeps a second unified distribution scheduler of the same local user from
// running at the same time, in this process or another: an exclusive flock, taken without waiting, on
// "<base>/OrvaneV3UnifiedSchedulerRuntimeLease/user-<lower-case uuid>.lock". The kernel drops the lock
// when the file is closed or the process ends, so a crashed scheduler leaves nothing behind.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/CaseError.h"
#include "foundation/UuidIdentifier.h"
#include "kit/FileSystem.h"

namespace orv::distribution {

// Why a lease could not be had; code() is the case name, with no message.
class UserSchedulerLeaseError
    : public foundation::CaseError<foundation::error_case::Plain<"trustedRootUnavailable">,
                                   foundation::error_case::Plain<"invalidTrustedRoot">,
                                   foundation::error_case::Plain<"invalidLockFile">,
                                   foundation::error_case::Plain<"alreadyHeld">> {
 public:
  // The base folder cannot be opened, or the lease folder cannot be created in it.
  using TrustedRootUnavailable = foundation::error_case::Plain<"trustedRootUnavailable">;
  // The base is not an absolute path, or the lease folder is a link or not private to this user.
  using InvalidTrustedRoot = foundation::error_case::Plain<"invalidTrustedRoot">;
  // The lock file is a link, or not a private, singly linked regular file of this user.
  using InvalidLockFile = foundation::error_case::Plain<"invalidLockFile">;
  // Someone else holds the user's lock.
  using AlreadyHeld = foundation::error_case::Plain<"alreadyHeld">;

  using CaseError::CaseError;
};

// A held lease. release() unlocks and closes once, whoever calls it and however often; the destructor
// releases.
class UserSchedulerProcessLease {
 public:
  ~UserSchedulerProcessLease();
  UserSchedulerProcessLease(const UserSchedulerProcessLease&) = delete;
  UserSchedulerProcessLease& operator=(const UserSchedulerProcessLease&) = delete;

  const foundation::UserID& userID() const noexcept { return userID_; }
  // Safe from any thread, any number of times.
  void release() noexcept;

 private:
  friend class UserSchedulerLeaseFactory;
  UserSchedulerProcessLease(kit::FileSystem& fileSystem, int descriptor, foundation::UserID userID)
      : fileSystem_(fileSystem), userID_(std::move(userID)), descriptor_(descriptor) {}

  kit::FileSystem& fileSystem_;
  const foundation::UserID userID_;
  std::mutex releaseLock_;
  int descriptor_;  // guarded by releaseLock_; -1 once released
};

// The open lease folder, from which leases of any user are taken. Closes the folder when it goes.
class UserSchedulerLeaseFactory {
 public:
  static constexpr std::string_view rootName = "OrvaneV3UnifiedSchedulerRuntimeLease";

  // standard(trustedBase) with the process's temporary folder.
  static std::shared_ptr<UserSchedulerLeaseFactory> standard(kit::FileSystem& fileSystem = kit::FileSystem::real());
  // Opens `trustedBase` (absolute), creates the lease folder in it with mode 0700 when missing, opens
  // it without following a link and checks that it is a folder of this user with no group or other
  // permissions. Throws UserSchedulerLeaseError.
  static std::shared_ptr<UserSchedulerLeaseFactory> standard(const std::filesystem::path& trustedBase,
                                                             kit::FileSystem& fileSystem = kit::FileSystem::real());

  ~UserSchedulerLeaseFactory();
  UserSchedulerLeaseFactory(const UserSchedulerLeaseFactory&) = delete;
  UserSchedulerLeaseFactory& operator=(const UserSchedulerLeaseFactory&) = delete;

  // Opens (creating it with mode 0600 when missing, never through a link) and checks the user's lock
  // file, then locks it exclusively without waiting. Throws UserSchedulerLeaseError.
  std::unique_ptr<UserSchedulerProcessLease> acquire(const foundation::UserID& userID) const;

  // "user-" + the user's lower-case UUID text + ".lock".
  static std::string lockFileName(const foundation::UserID& userID);

 private:
  UserSchedulerLeaseFactory(kit::FileSystem& fileSystem, int rootDescriptor)
      : fileSystem_(fileSystem), rootDescriptor_(rootDescriptor) {}

  kit::FileSystem& fileSystem_;
  const int rootDescriptor_;
};

}  // namespace orv::distribution
