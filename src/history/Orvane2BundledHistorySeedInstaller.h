#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "kit/Error.h"
#include "kit/FileSystem.h"

namespace orv::history {

// code() "seedMissing", "cannotOpen", "integrityFailed", "invalidSchema", "emptyHistory" or
// "incompleteRange"; no message.
class Orvane2BundledHistorySeedError : public kit::Error {
 public:
  enum class Case { seedMissing, cannotOpen, integrityFailed, invalidSchema, emptyHistory, incompleteRange };

  explicit Orvane2BundledHistorySeedError(Case failureCase);
  Case failureCase() const noexcept { return case_; }
  friend bool operator==(const Orvane2BundledHistorySeedError& a, const Orvane2BundledHistorySeedError& b) {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

struct Orvane2BundledHistorySeedSummary {
  std::int64_t drawCount = 0;
  std::int64_t knownAbsentCount = 0;
  std::int64_t minimumPeriod = 0;
  std::int64_t maximumPeriod = 0;

  friend bool operator==(const Orvane2BundledHistorySeedSummary&, const Orvane2BundledHistorySeedSummary&) = default;
};

// Installs a read-only seed database of past draws as a user's draw history when none exists yet, only
// after the seed and then its copy have passed a strict validation. The destination only ever comes
// into being whole: the copy is made in ".history-seed-installing.sqlite" beside it, flushed, made
// 0600, checked, and moved into place by a rename that never replaces a file that appeared meanwhile.
class Orvane2BundledHistorySeedInstaller {
 public:
  Orvane2BundledHistorySeedInstaller() = delete;

  static constexpr std::string_view temporaryFileName = ".history-seed-installing.sqlite";

  // True when it installed the seed now, false when a file already existed at the destination (the
  // seed is not looked at then). Throws Orvane2BundledHistorySeedError or kit::FileError.
  static bool installIfNeeded(const std::filesystem::path& seedURL, const std::filesystem::path& destinationURL,
                              kit::FileSystem& fileManager = kit::FileSystem::real());
  // Opens the seed immutable and read-only ("file:<path>?immutable=1"): no locks, no side files.
  static Orvane2BundledHistorySeedSummary validate(const std::filesystem::path& seedURL);
};

}  // namespace orv::history
