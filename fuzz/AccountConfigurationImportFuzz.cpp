// Feeds arbitrary bytes to an account's configuration import: first through the pure check that the
// account form runs before it touches the draft or the web session, then through the configuration
// files' own staged import, on a temporary user folder that holds a configuration. The two must agree
// on every refusal (a document the check refuses is never installed), every refusal leaves the stored
// files byte for byte as they were, and an accepted document reads back bound to the form's login and
// origin.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/capture/CaptureFixtures.h"
#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountConfigurationFiles.h"

namespace {

constexpr const char* kLogin = "a001";
constexpr const char* kOrigin = "https://h:8443";

void check(bool condition) {
  if (!condition) std::abort();
}

std::map<std::string, std::string> storedFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().lexically_relative(folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

struct Root {
  boost::asio::io_context io;
  orv::kit::VirtualClock clock{orv::kit::Instant{1700000000}};
  std::filesystem::path folder;
  orv::kit::Uuid account = *orv::kit::Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-0123456789AB");
  std::unique_ptr<orv::platform::V3AccountConfigurationFiles> files;

  Root() {
    char name[] = "/tmp/orv-import-fuzz-XXXXXX";
    check(::mkdtemp(name) != nullptr);
    folder = name;
    orv::platform::V3AccountConfigurationFiles::Options options;
    options.clock = &clock;
    files = std::make_unique<orv::platform::V3AccountConfigurationFiles>(io.get_executor(), folder, [] { return true; },
                                                                         options);
    auto seed = orv::capture::test::fullyCaptured(account.upperString());
    seed.platformAccountFingerprint = orv::capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(kLogin);
    run(files->importConfiguration(orv::capture::document::encode(seed), account, false, kLogin, kOrigin));
    check(!storedFiles(live()).empty());
  }
  ~Root() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path live() const {
    return orv::platform::V3AccountConfigurationFiles::accountDirectory(folder, account, false);
  }
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.restart();
    io.run();
    return future.get();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Root root;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto before = storedFiles(root.live());

  bool passed = false;
  try {
    (void)orv::capture::AccountCapturedAPIConfigurationFolder::verifiedImport(bytes, kLogin, kOrigin);
    passed = true;
  } catch (const std::exception&) {
  }
  bool installed = false;
  try {
    root.run(root.files->importConfiguration(bytes, root.account, false, kLogin, kOrigin));
    installed = true;
  } catch (const std::exception&) {
  }
  // The check and the import cannot drift: what the check refuses is never installed.
  check(passed || !installed);
  if (!installed) {
    check(storedFiles(root.live()) == before);
    return 0;
  }
  const auto stored = root.run(root.files->snapshot(root.account, false));
  check(stored.has_value());
  check(stored->platformAccountFingerprint ==
        orv::capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(kLogin));
  check(stored->approvedOrigin == kOrigin);
  check(stored->accountInstanceID == root.account.upperString());
  return 0;
}
