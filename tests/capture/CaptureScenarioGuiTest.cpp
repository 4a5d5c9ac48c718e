// The whole road of a capture on the fake site: the capture script and relay in a real WebKit page,
// the acquisition phases and one real bet per product and board, the browser's acceptance of each
// bridge message, the contract decoder, the recording, the execution gate, a template and the import
// of its bytes into a second account.

#include <gtest/gtest.h>

#include "capture/AccountAPITemplate.h"
#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/AccountCapturedContractDecoder.h"
#include "capture/CaptureFakeSite.h"
#include "capture/CaptureWebViewHost.h"
#include "kit/Url.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::capture {
namespace {

using foundation::AccountInstanceID;

const AccountInstanceID kAccount = *AccountInstanceID::make("acct-000000000001");
const AccountInstanceID kSecond = *AccountInstanceID::make("acct-000000000002");
constexpr std::uint64_t kGeneration = 5;

std::optional<std::string> originOf(const std::string& href) {
  const auto url = kit::Url::parse(href);
  if (!url || !url->host) return std::nullopt;
  std::string origin = url->normalizedScheme() + "://" + *url->normalizedHost();
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

// What the account browser does with one relayed message: accept it only from its trusted origin
// with its own account and generation, then decode the contracts of the payload.
std::optional<AccountSanitizedCapture> accept(const RelayedCaptureMessage& relayed, const std::string& trustedOrigin,
                                              const std::string& login, kit::Instant now) {
  if (originOf(relayed.href) != trustedOrigin) return std::nullopt;
  kit::json::Value message;
  try {
    message = kit::json::parse(relayed.message);
  } catch (const kit::json::Error&) {
    return std::nullopt;
  }
  const auto* id = message.find("accountInstanceID");
  const auto* generation = message.find("generation");
  const auto* type = message.find("type");
  if (id == nullptr || !id->isString() || id->asString() != kAccount.rawValue()) return std::nullopt;
  if (generation == nullptr || !generation->isNumber() || generation->numberText() != std::to_string(kGeneration)) {
    return std::nullopt;
  }
  if (type == nullptr || !type->isString() || type->asString() != "capture_observation") return std::nullopt;
  const auto payload = AccountCapturedContractDecoder::payloadOfMessage(relayed.message);
  if (!payload) return std::nullopt;
  const auto origin = AccountCapturedContractDecoder::string(payload->find("origin"));
  const auto endpoint = AccountCapturedContractDecoder::string(payload->find("endpoint"));
  const auto path = AccountCapturedContractDecoder::string(payload->find("path"));
  if (origin != trustedOrigin || !endpoint || *endpoint == "takeTicket" || !path) return std::nullopt;
  AccountSanitizedCapture capture{kAccount,     login,        trustedOrigin, *endpoint,    *path,        std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt,  std::nullopt, std::nullopt, now};
  if (const auto* info = payload->find("accountInformation"); info != nullptr && info->isObject()) {
    try {
      auto read = kit::json::decode<AccountCapturedInformation>(*info);
      capture.accountInformation = AccountCapturedInformation::make(read.basic, read.products);
      capture.informationRequestContract = AccountCapturedContractDecoder::informationContract(*payload, now);
    } catch (const kit::json::Error&) {
    }
  }
  capture.realtimeRequestContract = AccountCapturedContractDecoder::realtimeContract(*payload);
  capture.oddsRequestContract = AccountCapturedContractDecoder::oddsContract(*payload);
  capture.submissionRequestContract = AccountCapturedContractDecoder::submissionContract(*payload);
  capture.unsettledRequestContract = AccountCapturedContractDecoder::unsettledContract(*payload);
  return capture;
}

std::string betScript(const char* lotteryType, const char* keyCode) {
  return std::string("const body = new URLSearchParams();") +
         "body.append('betdata[0][Amount]', '10'); body.append('betdata[0][KeyCode]', '" + keyCode + "');" +
         "body.append('betdata[0][Odds]', '1.98'); body.append('lotteryType', '" + lotteryType + "');" +
         "body.append('betNum', '10001'); body.append('prompt', '1'); body.append('gt', 'A');" +
         "const r = await fetch('/PlaceBet/ConfirmBet?lotteryType=" + lotteryType +
         "', {method: 'POST', body}); return (await r.json()).betList.length;";
}

std::size_t countOf(const std::vector<RelayedCaptureMessage>& messages, std::string_view endpoint,
                    std::string_view kind) {
  std::size_t count = 0;
  for (const auto& m : messages) {
    const auto payload = AccountCapturedContractDecoder::payloadOfMessage(m.message);
    if (payload && payload->find("endpoint") && payload->at("endpoint").asString() == endpoint &&
        payload->at("sourceKind").asString() == kind) {
      ++count;
    }
  }
  return count;
}

TEST(CaptureScenarioGuiTest, AcquisitionAndOneBetPerBoardGiveAFullyCapturedConfigurationAndATemplate) {
  test::CaptureFakeSite site;
  test::CaptureWebViewHost host(kAccount, kGeneration);
  host.startCapture();
  host.load(site.site.url("/Member/Home"));
  ASSERT_EQ(host.call("return window.__orvane28PassiveCaptureInstalled === true;"), "true");
  ASSERT_TRUE(host.spinUntil([&] { return host.call("return window.noticeClosedBy || null;") != "null"; }));
  EXPECT_EQ(host.call("return window.noticeClosedBy;"), "\"ok\"");

  EXPECT_EQ(kit::json::parse(host.call("return await window.__orvane28AcquireConfiguration('base');")),
            kit::json::parse(R"({"ok":true,"reason":"base_complete"})"));
  EXPECT_EQ(kit::json::parse(host.call("return window.__orvane28ConfigurationFacts;")),
            kit::json::parse(R"({"period":"3301234","market":"A"})"));
  EXPECT_EQ(kit::json::parse(host.call("return await window.__orvane28AcquireConfiguration('odds');")),
            kit::json::parse(R"({"ok":true,"reason":"odds_complete"})"));
  EXPECT_EQ(site.site.requestCount("/Member/Logout"), 0U);
  for (const auto& [lottery, code] : std::vector<std::pair<const char*, const char*>>{
           {"AFN282", "DX1"}, {"AFN282", "Q10"}, {"AFN28WEB", "DX1"}, {"AFN28WEB", "Q10"}}) {
    EXPECT_EQ(host.call(betScript(lottery, code)), "1");
  }
  ASSERT_TRUE(host.spinUntil([&] { return countOf(host.messages(), "confirmBet", "network_response") == 4; }));
  ASSERT_TRUE(host.spinUntil([&] { return countOf(host.messages(), "accountFields", "account_fields") > 0; }));

  orv::test::TempDir dir;
  kit::VirtualClock clock(kit::Instant{1767225600});
  AccountCapturedAPIConfigurationFolder folder(dir.path() / "one", clock);
  std::size_t accepted = 0;
  for (const auto& relayed : host.messages()) {
    if (const auto capture = accept(relayed, site.origin(), "Player01", clock.now())) {
      folder.recordSanitized(*capture);
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, host.messages().size());
  const auto snapshot = folder.load(kAccount);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(AccountCapturedExecutionContractGate::isFullyCaptured(*snapshot)) << document::encode(*snapshot);
  EXPECT_TRUE(snapshot->accountInformation && snapshot->accountInformation->isComplete());
  EXPECT_EQ(snapshot->submissionRequestContracts->size(), 4U);
  EXPECT_EQ(snapshot->endpointPaths.at("logout"), std::vector<std::string>{"/Member/Logout"});
  const std::string written = document::encode(*snapshot);
  for (const char* secret : {"AFN282", "AFN28WEB", "3301234", "N1001"}) {
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
  }

  std::map<std::string, AccountTemplateRefreshOddsContract> refresh;
  for (const auto& key : AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
    refresh.emplace(key, AccountTemplateRefreshOddsContract{key, "POST", "/PlaceBet/RefreshOdds"});
  }
  const auto made = AccountAPITemplate::make("平台A", "账号一", *snapshot, refresh, clock.now());
  EXPECT_EQ(made.coverageSummary(), "覆盖 13/13 类接口（无缺项）");
  const std::vector<AccountAPITemplateCategory> all(AccountAPITemplateCategories::allCases().begin(),
                                                    AccountAPITemplateCategories::allCases().end());
  const std::string bytes =
      AccountAPITemplate::makeCapturedConfigurationData(made, all, "player02", site.origin(), clock.now());
  AccountCapturedAPIConfigurationFolder second(dir.path() / "two", clock);
  second.importExternalData(bytes, kSecond, "Player02", site.origin());
  const auto imported = second.load(kSecond);
  ASSERT_TRUE(imported);
  EXPECT_TRUE(AccountCapturedExecutionContractGate::isFullyCaptured(*imported));
  EXPECT_EQ(imported->platformAccountFingerprint, AccountCapturedAPIConfigurationFolder::platformAccountFingerprint("player02"));
  EXPECT_THROW(second.importExternalData(bytes, kSecond, "Player01", site.origin()), kit::Error);
}

}  // namespace
}  // namespace orv::capture
