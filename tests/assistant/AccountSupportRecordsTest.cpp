#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/AccountBrowserOperationLease.h"
#include "assistant/AutomaticStrategyRecords.h"
#include "assistant/BrowserScope.h"
#include "assistant/HistoryCollectorStartProof.h"
#include "assistant/ProxyProfile.h"
#include "assistant/QuickAmountPresets.h"
#include "assistant/RuntimeDomains.h"
#include "kit/Text.h"
#include "kit/VirtualClock.h"

namespace orv::assistant {
namespace {

using foundation::AccountInstanceID;

AccountInstanceID supportAccount(std::string_view text = "account-0001") { return AccountInstanceID::validating(text); }

std::string repeatedPiece(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

BrowserBookmarkURL bookmarkURL(std::string_view text) {
  auto url = BrowserBookmarkURL::make(text);
  if (!url) throw std::invalid_argument(std::string(text));
  return *url;
}

// ---- Scopes and bookmarks -------------------------------------------------------------------------

TEST(BrowserScopeTest, IdentifierRule) {
  const struct {
    std::string id;
    bool accepted;
  } cases[] = {
      {std::string(11, 'a'), false},  {std::string(12, 'a'), true},     {std::string(120, 'Z'), true},
      {std::string(121, 'a'), false}, {" abcdefghijkl", false},         {"abcdefghijkl\n", false},
      {"abcdef.ghijk", false},        {"ab_cd-ef_0123", true},          {"", false},
      {"abcdéfghijkl", false},
  };
  for (const auto& c : cases) {
    for (const auto kind : {BrowserScopeKind::account, BrowserScopeKind::captureSource}) {
      if (c.accepted) {
        EXPECT_EQ(BrowserScope(kind, c.id).id(), c.id);
      } else {
        EXPECT_THROW(BrowserScope(kind, c.id), BrowserScopeError) << c.id;
      }
    }
  }
}

TEST(BrowserScopeTest, JsonForms) {
  const BrowserScope account(supportAccount());
  EXPECT_EQ(account.kind(), BrowserScopeKind::account);
  EXPECT_EQ(kit::json::encodeText(account), R"({"kind":"account","id":"account-0001"})");
  const BrowserScope capture(BrowserScopeKind::captureSource, "capture-source-1");
  EXPECT_EQ(kit::json::encodeText(capture), R"({"kind":"capture_source","id":"capture-source-1"})");
  EXPECT_EQ(kit::json::decodeText<BrowserScope>(kit::json::encodeText(capture)), capture);
  // Decoding takes the identifier as it stands; the kind must be one of the two words.
  EXPECT_EQ(kit::json::decodeText<BrowserScope>(R"({"kind":"account","id":"x"})").id(), "x");
  EXPECT_THROW(kit::json::decodeText<BrowserScope>(R"({"kind":"captureSource","id":"x"})"), kit::json::Error);
}

TEST(BrowserBookmarkURLTest, AcceptsCanonicalHttpAddressesOnly) {
  const struct {
    std::string text;
    std::optional<std::string> stored;
  } cases[] = {
      {"HTTPS://EXAMPLE.COM:8443/MiXed?q=1", "https://example.com:8443/MiXed?q=1"},
      {"http://Example.com/A#Frag", "http://example.com/A#Frag"},
      {"https://example.com", "https://example.com"},
      {"ftp://example.com/", std::nullopt},
      {"https:///path", std::nullopt},
      {"https:/path", std::nullopt},
      {"https://user@example.com/", std::nullopt},
      {"https://user:secret@example.com/", std::nullopt},
      {" https://example.com/", std::nullopt},
      {"https://example.com/\n", std::nullopt},
      {"example.com/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = BrowserBookmarkURL::make(c.text);
    ASSERT_EQ(url.has_value(), c.stored.has_value()) << c.text;
    if (url) EXPECT_EQ(url->rawValue(), *c.stored);
  }
  const std::string prefix = "https://example.com/";
  EXPECT_TRUE(BrowserBookmarkURL::make(prefix + std::string(2048 - prefix.size(), 'p')));
  EXPECT_FALSE(BrowserBookmarkURL::make(prefix + std::string(2049 - prefix.size(), 'p')));
}

TEST(BrowserBookmarkTest, NameRulesAndJson) {
  const auto url = bookmarkURL("https://example.com/");
  EXPECT_EQ(BrowserBookmark(BrowserBookmarkSlot::platform, "  平台  ", url).name(), "平台");
  EXPECT_EQ(BrowserBookmark(BrowserBookmarkSlot::platform, repeatedPiece("测", 26), url).name(), repeatedPiece("测", 26));
  for (const std::string& name : {std::string("   "), repeatedPiece("测", 27), std::string("a\tb"), std::string("a\u200Bb"),
                                 std::string("")}) {
    EXPECT_THROW(BrowserBookmark(BrowserBookmarkSlot::platform, name, url), BrowserScopeError) << name;
  }

  const BrowserBookmark bookmark(BrowserBookmarkSlot::platform, "平台", url);
  EXPECT_EQ(kit::json::encodeText(bookmark), R"({"slot":1,"name":"平台","url":"https://example.com/"})");
  EXPECT_EQ(kit::json::decodeText<BrowserBookmark>(kit::json::encodeText(bookmark)), bookmark);
  EXPECT_THROW(kit::json::decodeText<BrowserBookmark>(R"({"slot":2,"name":"平台","url":"https://example.com/"})"),
               kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<BrowserBookmark>(R"({"slot":1,"name":"平台","url":"https://u:p@example.com/"})"),
               kit::json::Error);
  EXPECT_EQ(kit::json::decodeText<BrowserBookmark>(R"({"slot":1,"name":" x ","url":"https://EXAMPLE.com/P"})").url(),
            bookmarkURL("https://example.com/P"));
}

TEST(BrowserBookmarkTest, SetNeedsARevision) {
  const BrowserBookmark bookmark(BrowserBookmarkSlot::platform, "平台", bookmarkURL("https://example.com/"));
  const BrowserScope scope(supportAccount());
  try {
    VersionedBrowserBookmarks(scope, bookmark, 0);
    FAIL();
  } catch (const BrowserScopeError& e) {
    EXPECT_TRUE(e.is<BrowserScopeError::InvalidBookmarkSet>());
  }
  EXPECT_EQ(VersionedBrowserBookmarks(scope, bookmark, 1).revision(), 1u);
  EXPECT_EQ(BrowserScopeError(BrowserScopeError::StaleRevision{4, 5}),
            BrowserScopeError(BrowserScopeError::StaleRevision{4, 5}));
  EXPECT_FALSE(BrowserScopeError(BrowserScopeError::StaleRevision{4, 5}) ==
               BrowserScopeError(BrowserScopeError::StaleRevision{5, 4}));
}

// ---- Runtime domains ------------------------------------------------------------------------------

TEST(RuntimeDomainsTest, SnapshotChecks) {
  const auto t = kit::Instant::fromSince2001(1000);
  const auto before = kit::Instant::fromSince2001(999.999);
  const struct {
    std::uint64_t generation, revision;
    kit::Instant updatedAt;
    bool accepted;
  } cases[] = {{1, 1, t, true}, {0, 1, t, false}, {1, 0, t, false}, {1, 1, before, false}, {7, 9, t.plus(5), true}};
  for (const auto& c : cases) {
    const auto account = [&] {
      return AccountRuntimeDomainSnapshot(supportAccount(), AccountRuntimeDomainPhase::active, c.generation,
                                          c.revision, t, c.updatedAt);
    };
    const auto capture = [&](BrowserScopeKind kind) {
      return CaptureSourceRuntimeSnapshot(BrowserScope(kind, "capture-source-1"), CaptureSourceRuntimePhase::ready,
                                          c.generation, c.revision, t, c.updatedAt);
    };
    if (c.accepted) {
      EXPECT_NO_THROW(account());
      EXPECT_NO_THROW(capture(BrowserScopeKind::captureSource));
    } else {
      EXPECT_THROW(account(), AccountRuntimeDomainError);
      EXPECT_THROW(capture(BrowserScopeKind::captureSource), CaptureSourceRuntimeError);
    }
    EXPECT_THROW(capture(BrowserScopeKind::account), CaptureSourceRuntimeError);
  }
}

TEST(RuntimeDomainsTest, JsonKeepsKeyOrderAndReadsAsStored) {
  const auto t = kit::Instant::fromSince2001(1000);
  const AccountRuntimeDomainSnapshot account(supportAccount(), AccountRuntimeDomainPhase::cleanupRequired, 2, 3, t,
                                             t.plus(1.5));
  const std::string text = kit::json::encodeText(account);
  EXPECT_EQ(text,
            R"({"accountID":"account-0001","phase":"cleanupRequired","generation":2,"revision":3,)"
            R"("createdAt":1000,"updatedAt":1001.5})");
  EXPECT_EQ(kit::json::decodeText<AccountRuntimeDomainSnapshot>(text), account);
  const auto zero = kit::json::decodeText<AccountRuntimeDomainSnapshot>(
      R"({"accountID":"account-0001","phase":"active","generation":0,"revision":3,"createdAt":5,"updatedAt":1})");
  EXPECT_EQ(zero.generation(), 0u);
  EXPECT_THROW(kit::json::decodeText<AccountRuntimeDomainSnapshot>(
                   R"({"accountID":"account-0001","phase":"Active","generation":1,"revision":3,"createdAt":0,"updatedAt":1})"),
               kit::json::Error);

  const CaptureSourceRuntimeSnapshot capture(BrowserScope(BrowserScopeKind::captureSource, "capture-source-1"),
                                             CaptureSourceRuntimePhase::resetting, 1, 1, t, t);
  const std::string captureText = kit::json::encodeText(capture);
  EXPECT_EQ(captureText.rfind(R"({"scope":{"kind":"capture_source","id":"capture-source-1"},"phase":"resetting",)", 0),
            0u);
  EXPECT_EQ(kit::json::decodeText<CaptureSourceRuntimeSnapshot>(captureText), capture);
  EXPECT_THROW(kit::json::decodeText<CaptureSourceRuntimeSnapshot>(
                   R"({"scope":{"kind":"capture_source","id":"c"},"phase":"active","generation":1,"revision":1,"createdAt":0,"updatedAt":0})"),
               kit::json::Error);
}

// ---- Collector start proof and correction gate ----------------------------------------------------

TEST(HistoryCollectorStartProofTest, AdmitsOnlyReadyHolders) {
  using R = HistoryCollectorReadiness;
  const BrowserScope account(supportAccount());
  const BrowserScope capture(BrowserScopeKind::captureSource, "capture-source-1");
  const struct {
    const BrowserScope* holder;
    R readiness;
    bool explicitStart;
    bool admitted;
  } cases[] = {
      {&account, R::authenticatedAccount, false, true}, {&account, R::authenticatedAccount, true, true},
      {&account, R::captureSourceReady, true, false},   {&account, R::silentBrowser, true, false},
      {&capture, R::captureSourceReady, true, true},    {&capture, R::captureSourceReady, false, false},
      {&capture, R::authenticatedAccount, true, false}, {&capture, R::challengePending, true, false},
  };
  for (const auto& c : cases) {
    HistoryCollectorStartProof proof{*c.holder, c.readiness, 1, 1, foundation::LotteryProduct::orvaneDisk, 1, 1,
                                     c.explicitStart};
    if (c.admitted) {
      EXPECT_NO_THROW(proof.validate());
      for (auto* counter : {&proof.sessionGeneration, &proof.configRevision, &proof.productGeneration,
                            &proof.productRevision}) {
        *counter = 0;
        EXPECT_THROW(proof.validate(), HistoryCollectorStartProofError);
        *counter = 1;
      }
    } else {
      EXPECT_THROW(proof.validate(), HistoryCollectorStartProofError);
    }
  }
}

TEST(HistoryCorrectionGateTest, DecidesByStage) {
  using S = HistoryDependentPlanStage;
  using D = HistoryCorrectionDisposition;
  EXPECT_EQ(HistoryCorrectionGate::decide(S::noPlan, 1, 1), D{D::ConsumeNormally{}});
  EXPECT_EQ(HistoryCorrectionGate::decide(S::generated, 7, 3), (D{D::Recompute{7, 3}}));
  EXPECT_EQ(HistoryCorrectionGate::decide(S::armed, 1, 1), D{D::SupersedeSchedule{}});
  EXPECT_EQ(HistoryCorrectionGate::decide(S::executionCreated, 1, 1), D{D::PreserveExecutionAndRequireVerification{}});
  EXPECT_EQ(HistoryCorrectionGate::decide(S::requestSent, 1, 1), D{D::PreserveExecutionAndRequireVerification{}});
  for (const auto stage : foundation::RawValues<S>::table.all()) {
    EXPECT_THROW(HistoryCorrectionGate::decide(stage, 0, 1), AutomaticStrategyPersistenceError);
    EXPECT_THROW(HistoryCorrectionGate::decide(stage, 1, 0), AutomaticStrategyPersistenceError);
  }
  EXPECT_EQ(kit::json::decodeText<S>(R"("armed")"), S::armed);
  EXPECT_THROW(kit::json::decodeText<S>(R"("Armed")"), kit::json::Error);
}

// ---- Browser operation lease ----------------------------------------------------------------------

TEST(AccountBrowserOperationLeaseTest, OneOperationAtATime) {
  using Op = AccountBrowserExclusiveOperation;
  using Nav = AccountBrowserTopLevelNavigationAction;
  {
    AccountBrowserOperationLease lease;
    EXPECT_TRUE(lease.begin(Op::controlledWrite, 100));
    EXPECT_FALSE(lease.navigationDeadline());
    EXPECT_FALSE(lease.begin(Op::automaticVerification, 101));
    EXPECT_FALSE(lease.requestTopLevelNavigation(Nav::reload, 102));
    EXPECT_FALSE(lease.releaseExpiredNavigation(1e9));
    lease.finish(Op::topLevelNavigation);
    EXPECT_EQ(lease.owner(), Op::controlledWrite);
    lease.finish(Op::controlledWrite);
    EXPECT_FALSE(lease.owner());
  }
  {
    AccountBrowserOperationLease lease;
    EXPECT_TRUE(lease.begin(Op::topLevelNavigation, 100));
    EXPECT_EQ(lease.navigationDeadline(), 120.0);
    EXPECT_FALSE(lease.begin(Op::topLevelNavigation, 101));
    EXPECT_TRUE(lease.requestTopLevelNavigation(Nav::address, 101));
    EXPECT_TRUE(lease.requestTopLevelNavigation(Nav::back, 110));
    EXPECT_EQ(lease.navigationDeadline(), 120.0);
    EXPECT_FALSE(lease.begin(Op::automaticVerification, 119.9));
    EXPECT_TRUE(lease.begin(Op::automaticVerification, 120));
    EXPECT_FALSE(lease.navigationDeadline());
    EXPECT_EQ(lease.owner(), Op::automaticVerification);
  }
  {
    AccountBrowserOperationLease lease;
    EXPECT_TRUE(lease.requestTopLevelNavigation(Nav::pageInitiated, 5));
    lease.finish(Op::controlledWrite);
    EXPECT_EQ(lease.owner(), Op::topLevelNavigation);
    lease.finish(Op::topLevelNavigation);
    EXPECT_FALSE(lease.owner());
    EXPECT_FALSE(lease.navigationDeadline());
  }
  {
    // On the monotonic clock of the browser's owner.
    kit::VirtualClock clock;
    AccountBrowserOperationLease lease;
    EXPECT_TRUE(lease.begin(Op::topLevelNavigation, AccountBrowserOperationLease::monotonicSeconds(clock)));
    clock.advance(std::chrono::milliseconds(19999));
    EXPECT_FALSE(lease.begin(Op::controlledWrite, AccountBrowserOperationLease::monotonicSeconds(clock)));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(lease.begin(Op::controlledWrite, AccountBrowserOperationLease::monotonicSeconds(clock)));
  }
  EXPECT_EQ(AccountRobotChallengeAssistancePolicy::reasonCode(true), "robot_challenge");
  EXPECT_EQ(AccountRobotChallengeAssistancePolicy::reasonCode(false), "robot_challenge_window_open_failed");
}

// ---- Quick amounts --------------------------------------------------------------------------------

TEST(QuickAmountPresetsTest, RulesAndJson) {
  const std::vector<std::int64_t> own{1, 2, 3, 4, 5, 6, 99999};
  const struct {
    std::vector<std::int64_t> amounts;
    bool accepted;
  } cases[] = {
      {own, true},
      {{1, 2, 3, 4, 5, 6, 100000}, false},
      {{0, 2, 3, 4, 5, 6, 7}, false},
      {{-5, 2, 3, 4, 5, 6, 7}, false},
      {{1, 2, 3, 4, 5, 6}, false},
      {{1, 2, 3, 4, 5, 6, 7, 8}, false},
      {{7, 7, 7, 7, 7, 7, 7}, true},
  };
  for (const auto& c : cases) {
    for (const bool enabled : {true, false}) {
      if (c.accepted) {
        EXPECT_EQ(QuickAmountPresetSettings(enabled, c.amounts).amounts(), c.amounts);
      } else {
        EXPECT_THROW(QuickAmountPresetSettings(enabled, c.amounts), QuickAmountPresetError);
      }
    }
  }
  const std::vector<std::int64_t> builtIn{20, 50, 100, 500, 1000, 5000, 10000};
  EXPECT_EQ(QuickAmountPresetSettings(false, own).effectiveAmounts(), builtIn);
  EXPECT_EQ(QuickAmountPresetSettings(true, own).effectiveAmounts(), own);
  EXPECT_EQ(kit::json::encodeText(QuickAmountPresetSettings(true, builtIn)),
            R"({"isEnabled":true,"amounts":[20,50,100,500,1000,5000,10000]})");
  const auto three = kit::json::decodeText<QuickAmountPresetSettings>(R"({"amounts":[3,2,1],"isEnabled":true})");
  EXPECT_EQ(three.effectiveAmounts(), (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_THROW(kit::json::decodeText<QuickAmountPresetSettings>(R"({"amounts":[1]})"), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<QuickAmountPresetSettings>(R"({"isEnabled":1,"amounts":[1]})"), kit::json::Error);
}

// ---- Proxy profiles -------------------------------------------------------------------------------

struct ProfileInput {
  std::string name = "香港节点";
  foundation::AccountConnectionProxyKind kind = foundation::AccountConnectionProxyKind::socks5;
  std::optional<foundation::ProxyCredentialsKeychainReference> credentials =
      foundation::ProxyCredentialsKeychainReference::generate();
  std::string testURL = "https://example.com/generate_204";

  ProxyProfile make() const {
    return ProxyProfile(*ProxyProfileID::make("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"), name, kind,
                        foundation::AccountProxyHost::validating("proxy.example.net"),
                        foundation::AccountProxyPort::validating(1080), credentials, testURL);
  }
};

TEST(ProxyProfileTest, ProfileRules) {
  EXPECT_EQ(ProfileInput{.name = "  节点 "}.make().name(), "节点");
  EXPECT_NO_THROW(ProfileInput{.name = repeatedPiece("节", 80)}.make());
  EXPECT_NO_THROW(ProfileInput{.testURL = "HTTPS://example.com/"}.make());
  EXPECT_NO_THROW(ProfileInput{.kind = foundation::AccountConnectionProxyKind::httpConnect}.make());
  const ProfileInput refused[] = {
      {.name = repeatedPiece("节", 81)},
      {.name = "   "},
      {.name = "a\nb"},
      {.kind = foundation::AccountConnectionProxyKind::direct},
      {.credentials = std::nullopt},
      {.testURL = "ftp://example.com/"},
      {.testURL = "/relative/path"},
      {.testURL = "example.com"},
      {.testURL = "https:///nohost"},
  };
  for (const auto& input : refused) {
    EXPECT_THROW(input.make(), ProxyProfileCatalogError) << input.name << " " << input.testURL;
  }
  const auto profile = ProfileInput{}.make();
  EXPECT_EQ(profile.connectionProxy(),
            foundation::AccountConnectionProxyConfiguration::make(profile.kind(), profile.host(), profile.port(),
                                                                  profile.credentialsKeychainReference()));
}

TEST(ProxyProfileTest, IdentifierIsLowerCaseUuid) {
  const auto upper = ProxyProfileID::make("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->rawValue(), "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
  EXPECT_EQ(upper, ProxyProfileID::make("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
  EXPECT_FALSE(ProxyProfileID::make("not-a-uuid"));
  EXPECT_FALSE(ProxyProfileID::make("{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}"));
  const auto a = ProxyProfileID::make();
  const auto b = ProxyProfileID::make();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rawValue(), kit::text::asciiLower(a.rawValue()));
  EXPECT_EQ(kit::json::decodeText<ProxyProfileID>(R"("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F")"), *upper);
  EXPECT_THROW(kit::json::decodeText<ProxyProfileID>(R"("x")"), kit::json::Error);
}

}  // namespace
}  // namespace orv::assistant
