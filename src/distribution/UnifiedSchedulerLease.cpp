#include "distribution/UnifiedSchedulerLease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv::distribution {

namespace {

using LeaseError = UserSchedulerLeaseError;

// A folder of the effective user with no permission for group or others.
bool isOwnedPrivateDirectory(kit::FileSystem& fileSystem, int descriptor) {
  kit::FileStatus status;
  if (fileSystem.fstat(descriptor, status) < 0) return false;
  return status.type == kit::FileType::directory && status.owner == ::geteuid() && (status.mode & 077) == 0;
}

// A regular file of the effective user, no permission for group or others, one link.
bool isOwnedPrivateFile(kit::FileSystem& fileSystem, int descriptor) {
  kit::FileStatus status;
  if (fileSystem.fstat(descriptor, status) < 0) return false;
  return status.type == kit::FileType::regular && status.owner == ::geteuid() && (status.mode & 077) == 0 &&
         status.links == 1;
}

}  // namespace

UserSchedulerProcessLease::~UserSchedulerProcessLease() { release(); }

void UserSchedulerProcessLease::release() noexcept {
  int descriptor = -1;
  {
    std::lock_guard guard(releaseLock_);
    descriptor = descriptor_;
    descriptor_ = -1;
  }
  if (descriptor >= 0) {
    (void)fileSystem_.flock(descriptor, LOCK_UN);
    (void)fileSystem_.close(descriptor);
  }
}

std::shared_ptr<UserSchedulerLeaseFactory> UserSchedulerLeaseFactory::standard(kit::FileSystem& fileSystem) {
  std::error_code error;
  auto temporary = std::filesystem::temp_directory_path(error);
  if (error) throw LeaseError(LeaseError::TrustedRootUnavailable{});
  return standard(temporary, fileSystem);
}

std::shared_ptr<UserSchedulerLeaseFactory> UserSchedulerLeaseFactory::standard(const std::filesystem::path& trustedBase,
                                                                               kit::FileSystem& fileSystem) {
  const auto base = trustedBase.lexically_normal();
  if (base.empty() || !base.is_absolute() || base.native().front() != '/') {
    throw LeaseError(LeaseError::InvalidTrustedRoot{});
  }
  int baseDescriptor = -1;
  do {
    baseDescriptor = fileSystem.open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (baseDescriptor == -EINTR);
  if (baseDescriptor < 0) throw LeaseError(LeaseError::TrustedRootUnavailable{});

  const std::string name(rootName);
  const int made = fileSystem.mkdirAt(baseDescriptor, name, 0700);
  if (made < 0 && made != -EEXIST) {
    (void)fileSystem.close(baseDescriptor);
    throw LeaseError(LeaseError::TrustedRootUnavailable{});
  }
  int rootDescriptor = -1;
  do {
    rootDescriptor = fileSystem.openAt(baseDescriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  } while (rootDescriptor == -EINTR);
  (void)fileSystem.close(baseDescriptor);
  if (rootDescriptor < 0) throw LeaseError(LeaseError::InvalidTrustedRoot{});
  if (!isOwnedPrivateDirectory(fileSystem, rootDescriptor)) {
    (void)fileSystem.close(rootDescriptor);
    throw LeaseError(LeaseError::InvalidTrustedRoot{});
  }
  return std::shared_ptr<UserSchedulerLeaseFactory>(new UserSchedulerLeaseFactory(fileSystem, rootDescriptor));
}

UserSchedulerLeaseFactory::~UserSchedulerLeaseFactory() { (void)fileSystem_.close(rootDescriptor_); }

std::string UserSchedulerLeaseFactory::lockFileName(const foundation::UserID& userID) {
  return "user-" + userID.rawValue().lowerString() + ".lock";
}

std::unique_ptr<UserSchedulerProcessLease> UserSchedulerLeaseFactory::acquire(const foundation::UserID& userID) const {
  int descriptor = -1;
  do {
    descriptor = fileSystem_.openAt(rootDescriptor_, lockFileName(userID), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR);
  } while (descriptor == -EINTR);
  if (descriptor < 0) throw LeaseError(LeaseError::InvalidLockFile{});
  if (!isOwnedPrivateFile(fileSystem_, descriptor)) {
    (void)fileSystem_.close(descriptor);
    throw LeaseError(LeaseError::InvalidLockFile{});
  }
  if (fileSystem_.flock(descriptor, LOCK_EX | LOCK_NB) < 0) {
    (void)fileSystem_.close(descriptor);
    throw LeaseError(LeaseError::AlreadyHeld{});
  }
  return std::unique_ptr<UserSchedulerProcessLease>(new UserSchedulerProcessLease(fileSystem_, descriptor, userID));
}

}  // namespace orv::distribution
