#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "kit/Json.h"

namespace orv::capture {
namespace {

using ImportCheck = AccountCapturedAPIConfigurationFolder;

// The refusal of a check: the capture error's number, -1 for a JSON error, none when it passed.
std::optional<int> importCheckRefusal(const std::function<void()>& check) {
  try {
    check();
  } catch (const CaptureFileError& error) {
    return error.number();
  } catch (const kit::json::Error&) {
    return -1;
  }
  return std::nullopt;
}

TEST(AccountConfigurationImportCheck, TheChecksOfAnImportWithoutAFile) {
  auto source = test::fullyCaptured("00000000-0000-4000-8000-0000000000AA");
  source.platformAccountFingerprint = ImportCheck::platformAccountFingerprint("a001");
  const std::string bytes = document::encode(source);
  auto wrongSchema = source;
  wrongSchema.schema = "orvane28.account-api.v9";
  auto unbound = source;
  unbound.platformAccountFingerprint.reset();
  struct Case {
    std::string bytes;
    std::string account;
    std::string origin;
    std::optional<int> refusal;
  };
  const Case cases[] = {
      {bytes, "a001", "https://h:8443", std::nullopt},
      {bytes, " A001 ", "https://h:8443", std::nullopt},  // the fingerprint's own normalisation
      {bytes, "b002", "https://h:8443", 259},            // another platform account's export
      {bytes, " ", "https://h:8443", 259},
      {bytes, "a001", "", 259},
      {document::encode(wrongSchema), "a001", "https://h:8443", 259},
      {document::encode(unbound), "a001", "https://h:8443", 259},
      {"{", "a001", "https://h:8443", -1},
      {"", "a001", "https://h:8443", -1},
      {std::string(4 * 1024 * 1024 + 1, ' '), "a001", "https://h:8443", 259},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(importCheckRefusal([&] { (void)ImportCheck::verifiedImport(c.bytes, c.account, c.origin); }), c.refusal)
        << c.account << " " << c.bytes.substr(0, 30);
  }
  EXPECT_EQ(ImportCheck::verifiedImport(bytes, "a001", "https://h:8443"), document::decode(bytes));
}

}  // namespace
}  // namespace orv::capture
