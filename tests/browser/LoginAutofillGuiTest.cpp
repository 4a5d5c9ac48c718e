#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "WebKitTestSupport.h"
#include "browser/HumanVerifiedCaptureBrowser.h"
#include "browser/SystemAccountSecretVault.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "support/FakeBettingSite.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;
using testing::evaluate;
using testing::runUntil;

class LoginAutofillGuiTest : public ::testing::Test {
 protected:
  LoginAutofillGuiTest() {
    testing::initializeGtkOnce();
    site.on("/signin", [](const test::ReceivedRequest&) {
      return test::FakeBettingSite::html(R"(<!doctype html><meta charset="utf-8"><body>
<h1>会员登录</h1><form id="f"><label>账号</label><input name="account"><label>密码</label><input name="password" type="password">
<label>验证码</label><input id="code" name="vcode"><button type="button">登录</button></form>
<script>window.__typed = 0; document.addEventListener("input", () => { window.__typed += 1; }, true);</script></body>)");
    });
    site.on("/betform", [](const test::ReceivedRequest&) {
      return test::FakeBettingSite::html(R"(<!doctype html><meta charset="utf-8"><body><form>
<input name="account" placeholder="验证码"><input name="password" type="password"></form></body>)");
    });
  }

  void open(const std::string& path) {
    HumanVerifiedCaptureBrowser::Options options;
    options.dataStoreRoot = root.path() / "web";
    options.clock = &clock;
    SingleAccountProxyCredentialStore none(*AccountProxyCredentialReference::make("unused-reference"), {});
    const auto id = foundation::AccountInstanceID::validating("account-fill-0001");
    const auto reference = vault->stagePlatformCredential(std::nullopt, id, "player01", "pa\"ss </script> word");
    page = std::make_unique<HumanVerifiedCaptureBrowser>(
        owner, id, 1, site.url("/"), AccountProxyConfiguration(AccountProxyConfiguration::Kind::direct), reference,
        std::nullopt, vault, none, options);
    page->onNavigationFinished = [this] { ++finished; };
    page->navigate(site.url(path));
    ASSERT_TRUE(runUntil([&] { return finished > 0; }));
  }

  // Runs the explicit autofill, moving the virtual clock on between turns.
  void autofill() {
    bool done = false;
    asio::co_spawn(kit::mainthread::executor(), page->autofillCredentialsAfterExplicitStart(),
                   [&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(runUntil([&] {
      if (!done) clock.advance(100ms);
      return done;
    }));
  }

  kit::Uuid owner = kit::Uuid::random();
  std::shared_ptr<SystemAccountSecretVault> vault =
      std::make_shared<SystemAccountSecretVault>(owner, std::make_shared<test::MemorySecretItemStore>());
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock;
  std::unique_ptr<HumanVerifiedCaptureBrowser> page;
  int finished = 0;
};

TEST_F(LoginAutofillGuiTest, FillsTheLoginFormAndFocusesTheCaptcha) {
  open("/signin");
  autofill();
  EXPECT_EQ(page->state(), HumanVerifiedCaptureState::credentialsFilled);
  EXPECT_EQ(page->keychainReadCount(), 1);
  EXPECT_EQ(page->injectedScriptCount(), 1);
  EXPECT_EQ(evaluate(page->webView(), "document.querySelector('[name=account]').value"), "\"player01\"");
  EXPECT_EQ(evaluate(page->webView(), "document.querySelector('[name=password]').value"),
            "\"pa\\\"ss </script> word\"");
  EXPECT_EQ(evaluate(page->webView(), "document.activeElement && document.activeElement.id"), "\"code\"");
  EXPECT_EQ(evaluate(page->webView(), "window.__typed >= 2"), "true");
}

TEST_F(LoginAutofillGuiTest, CaptureAskedToAutofillAfterReloadsFillsAfterEachFinishedLoad) {
  open("/signin");
  page->startCapture(true);
  EXPECT_EQ(page->scheduledAutofillNavigationCount(), 1);
  ASSERT_TRUE(runUntil([&] {
    clock.advance(100ms);
    return evaluate(page->webView(), "document.querySelector('[name=password]').value") != "\"\"";
  }));
  EXPECT_EQ(evaluate(page->webView(), "document.querySelector('[name=account]').value"), "\"player01\"");
  EXPECT_EQ(page->state(), HumanVerifiedCaptureState::capturing);  // the state is left as it was
  EXPECT_EQ(page->keychainReadCount(), 1);

  // A reload schedules a fresh run, which fills the new document.
  const int before = finished;
  page->reload();
  ASSERT_TRUE(runUntil([&] { return finished > before; }));
  EXPECT_EQ(page->scheduledAutofillNavigationCount(), 2);
  ASSERT_TRUE(runUntil([&] {
    clock.advance(100ms);
    return evaluate(page->webView(), "document.querySelector('[name=account]').value") == "\"player01\"";
  }));
  EXPECT_EQ(page->keychainReadCount(), 2);

  // Paused, a finished load schedules nothing; started again without the request, neither.
  page->pauseCapture();
  page->reload();
  ASSERT_TRUE(runUntil([&] { return finished > before + 1; }));
  page->startCapture(false);
  page->reload();
  ASSERT_TRUE(runUntil([&] { return finished > before + 2; }));
  clock.advance(10s);
  EXPECT_EQ(page->scheduledAutofillNavigationCount(), 2);
  EXPECT_EQ(page->keychainReadCount(), 2);
  EXPECT_EQ(evaluate(page->webView(), "document.querySelector('[name=account]').value"), "\"\"");
}

TEST_F(LoginAutofillGuiTest, ACaptchaLookingFieldIsNoLoginFormAndEachAttemptCounts) {
  open("/betform");
  autofill();
  EXPECT_EQ(page->state(), HumanVerifiedCaptureState::humanVerified);
  EXPECT_EQ(page->injectedScriptCount(), AccountLoginAutofillAttemptState::maximumAttempts);
  EXPECT_EQ(evaluate(page->webView(), "document.querySelector('[name=password]').value"), "\"\"");
}

}  // namespace
}  // namespace orv::browser

namespace orv::browser {
namespace {

TEST_F(LoginAutofillGuiTest, ConfirmationFillsOnceOnlyWhileAwaitingVerification) {
  open("/betform");
  bool done = false;
  asio::co_spawn(kit::mainthread::executor(), page->confirmHumanVerification(), [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(page->state(), HumanVerifiedCaptureState::humanVerified);
  EXPECT_EQ(page->keychainReadCount(), 1);
  EXPECT_EQ(page->injectedScriptCount(), 1);
  done = false;
  asio::co_spawn(kit::mainthread::executor(), page->confirmHumanVerification(), [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(page->keychainReadCount(), 1);

  EXPECT_FALSE(page->isSilent());
  page->enforceSilentPlayback();
  EXPECT_TRUE(page->isSilent());
}

TEST_F(LoginAutofillGuiTest, ConfirmationOnALoginPageFillsIt) {
  open("/signin");
  bool done = false;
  asio::co_spawn(kit::mainthread::executor(), page->confirmHumanVerification(), [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(page->state(), HumanVerifiedCaptureState::credentialsFilled);
}

}  // namespace
}  // namespace orv::browser

namespace orv::browser {
namespace {

class SiteNavigationGuiTest : public LoginAutofillGuiTest {
 protected:
  SiteNavigationGuiTest() {
    site.on("/menu", [](const test::ReceivedRequest&) {
      return test::FakeBettingSite::html(R"(<!doctype html><meta charset="utf-8"><body>
<a id="hidden" href="/BettingList/UnCheckBetting" style="display:none">未结明细</a>
<form><button id="inform" type="button" onclick="window.__clicked='form'">未结明细</button></form>
<a id="elsewhere" href="https://other.test/BettingList/UnCheckBetting">未结明细</a>
<div id="outer" onclick="window.__clicked = window.__clicked || 'outer'"><a id="inner" href="/bettinglist/uncheckbetting?x=1"
 onclick="window.__clicked='inner'; return false;">未结 明细</a></div>
<p>3281234 期 距离封盘：00:46 1.98 2.01 13.5 1.95 9.80 3.60 12.00</p></body>)");
    });
  }
  template <class T>
  T await(asio::awaitable<T> body) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(kit::mainthread::executor(), std::move(body), [&](std::exception_ptr e, T v) {
      error = e;
      if (!e) value = std::move(v);
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

TEST_F(SiteNavigationGuiTest, ClicksTheInnermostVisibleControlOfTheSite) {
  open("/menu");
  EXPECT_FALSE(await(page->activateCapturedPageNavigation(site.url("/BettingList/UnCheckBetting"), "未结 明细")));
  EXPECT_TRUE(await(page->activateCapturedPageNavigation(site.url("/BettingList/UnCheckBetting"), "未结明细")));
  EXPECT_EQ(evaluate(page->webView(), "window.__clicked"), "\"inner\"");
  EXPECT_THROW(await(page->activateCapturedPageNavigation("https://other.test/BettingList/UnCheckBetting", "未结明细")),
               ControlledWriteError);
}

TEST_F(SiteNavigationGuiTest, AcquisitionPageState) {
  open("/menu");
  const auto state = await(page->prepareConfigurationAcquisitionPage());
  EXPECT_EQ(state.path, "/menu");
  EXPECT_TRUE(state.hasCurrentPeriod);
  EXPECT_EQ(state.closeSeconds, 46);
  EXPECT_EQ(state.visibleOddsCount, 6);  // 13.5 has one decimal
  EXPECT_TRUE(state.hasUsableOdds());
  EXPECT_FALSE(state.loginRequired);
  auto closing = state;
  closing.closeSeconds = 45;
  EXPECT_FALSE(closing.hasUsableOdds());
  closing.closeSeconds.reset();
  closing.visibleOddsCount = 5;
  EXPECT_FALSE(closing.hasUsableOdds());
  EXPECT_THROW(AccountConfigurationAcquisitionPageState::fromAnswer(kit::json::parse(R"({"path":"/"})")),
               ControlledWriteError);
}

}  // namespace
}  // namespace orv::browser
