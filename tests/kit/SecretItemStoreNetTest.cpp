#include "kit/SecretItemStore.h"

#include <gtest/gtest.h>

#include <string>

#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace orv::kit {
namespace {

constexpr const char* kSchema = "org.orvane28.test.SecretItem";

// The body's verdict: "" when every step held, else the first step that did not.
std::string expectUnavailable(const std::function<void()>& call, const char* what) {
  try {
    call();
    return std::string(what) + ": no error";
  } catch (const SecretItemError& error) {
    if (error.itemCode() != SecretItemErrorCode::unavailable) return std::string(what) + ": " + error.what();
  }
  return "";
}

// Add refuses an existing item instead of replacing it; copy tells a missing item from an empty one;
// update touches only an existing item; remove is idempotent; items of two services stay apart.
TEST(SecretItemStoreNetTest, RoundTripsOnAnUnlockedKeyring) {
  test::SecretServiceSession session;
  const std::string verdict = session.runInChild([]() -> std::string {
    auto store = makeSecretServiceItemStore(kSchema);
    if (store->copy("svc.a", "ACCOUNT-1")) return "an item before any add";
    const std::string bytes("\x00\xff{\"k\":1}", 9);
    store->add("svc.a", "ACCOUNT-1", bytes);
    store->add("svc.b", "ACCOUNT-1", "other service");
    try {
      store->add("svc.a", "ACCOUNT-1", "second");
      return "a second add replaced the item";
    } catch (const SecretItemError& error) {
      if (error.itemCode() != SecretItemErrorCode::itemExists) return error.what();
    }
    if (store->copy("svc.a", "ACCOUNT-1") != bytes) return "binary data did not round-trip";
    if (store->copy("svc.b", "ACCOUNT-1") != std::string("other service")) return "services mixed";
    if (store->update("svc.a", "MISSING", "x")) return "update created an item";
    if (store->copy("svc.a", "MISSING")) return "update left an item behind";
    if (!store->update("svc.a", "ACCOUNT-1", "")) return "update missed the item";
    if (store->copy("svc.a", "ACCOUNT-1") != std::string()) return "an empty secret is not empty";
    store->remove("svc.a", "ACCOUNT-1");
    store->remove("svc.a", "ACCOUNT-1");
    if (store->copy("svc.a", "ACCOUNT-1")) return "remove left the item";
    if (!store->copy("svc.b", "ACCOUNT-1")) return "remove took the other service's item";
    return "";
  });
  EXPECT_EQ(verdict, "");
}

// Items outlive the process that stored them: a second process on the same keyring reads them.
TEST(SecretItemStoreNetTest, ItemsOutliveTheStoringProcess) {
  test::SecretServiceSession session;
  ASSERT_EQ(session.runInChild([]() -> std::string {
              makeSecretServiceItemStore(kSchema)->add("svc", "A", "kept");
              return "";
            }),
            "");
  EXPECT_EQ(session.runInChild([]() -> std::string {
              auto data = makeSecretServiceItemStore(kSchema)->copy("svc", "A");
              return data == std::string("kept") ? "" : "not found in a second process";
            }),
            "");
}

// Without a login keyring nothing prompts and nothing is stored: every call is `unavailable`, add
// included; reads of a missing item are not mistaken for "no item".
TEST(SecretItemStoreNetTest, AKeyringThatIsNotUnlockedIsUnavailable) {
  test::SecretServiceSession session(test::SecretServiceSession::Keyring::notUnlocked);
  EXPECT_EQ(session.runInChild([]() -> std::string {
              auto store = makeSecretServiceItemStore(kSchema);
              return expectUnavailable([&] { store->add("svc", "A", "x"); }, "add");
            }),
            "");
}

TEST(SecretItemStoreNetTest, NoSessionBusIsUnavailable) {
  test::TempDir home;
  EXPECT_EQ(test::SecretServiceSession::runInChild(
                "unix:path=" + (home.path() / "no-bus").string(), home.path(), []() -> std::string {
                  auto store = makeSecretServiceItemStore(kSchema);
                  std::string verdict = expectUnavailable([&] { store->add("svc", "A", "x"); }, "add");
                  if (verdict.empty()) verdict = expectUnavailable([&] { (void)store->copy("svc", "A"); }, "copy");
                  if (verdict.empty()) verdict = expectUnavailable([&] { store->remove("svc", "A"); }, "remove");
                  return verdict;
                }),
            "");
}

}  // namespace
}  // namespace orv::kit
