#pragma once

// The capture core as the scheduler platform sees it: plain texts and folders in, no capture
// identifiers, stores or documents out. Every operation opens the stores it needs on the folders it
// is given and keeps nothing between calls; callers serialise calls on one account themselves.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::browser {

// Kept for the capture core's callers; nothing raises it.
enum class AccountBrowserPoolError { invalidScriptCommand };

struct ReferenceCapturePublicAdapter {
  // The 25 capture targets a complete captured configuration covers.
  static const std::set<std::string>& requiredTargetKeys();

  // The passive capture script of one account instance and browser generation. Throws the account
  // identifier's validation error.
  static std::string scriptSource(std::string_view accountID, std::uint64_t generation);

  // Stores one checked observation in the account's captured configuration in `directory`. Status,
  // target keys, public values and the submission diagnostic are not stored.
  static asio::awaitable<void> record(SanitizedObservation observation, std::string accountID,
                                      std::string platformAccount, std::string approvedOrigin,
                                      std::filesystem::path directory,
                                      const kit::Clock& clock = kit::SystemClock::instance());

  // Makes a template of a fully captured account and stores it; returns its file name. Under a name
  // in use and without `overwriteExisting`, writes nothing and returns the existing file's name.
  // CaptureFileError fileReadCorruptFile: no configuration, not fully captured, or no complete
  // "refresh-odds-contracts.json" beside it.
  static asio::awaitable<std::string> savePlatformTemplate(std::string accountID, std::string sourceAccountName,
                                                           std::string templateName,
                                                           std::filesystem::path accountDirectory,
                                                           std::filesystem::path templateDirectory,
                                                           bool overwriteExisting,
                                                           const kit::Clock& clock = kit::SystemClock::instance());

  // Compares as the template store does (trimmed, cut to 60 characters).
  static asio::awaitable<bool> hasPlatformTemplate(std::string name, std::filesystem::path templateDirectory);

  // Gives the account a captured configuration from the template named exactly `name`, then writes
  // the template's refresh-odds document beside it (0600, pretty, sorted keys). CaptureFileError
  // fileNoSuchFile (no such template) or fileReadCorruptFile (incomplete refresh-odds contracts,
  // nothing written); the builder's and the stores' errors pass unchanged.
  static asio::awaitable<void> applyPlatformTemplate(std::string name, std::string accountID,
                                                     std::string platformAccount, std::string approvedOrigin,
                                                     std::filesystem::path accountDirectory,
                                                     std::filesystem::path templateDirectory,
                                                     const kit::Clock& clock = kit::SystemClock::instance());
};

}  // namespace orv::browser
