// A new account's capture on the fake site, as a user makes it: the capture window on a real login
// page, "填写账号" and the sign-in, "获取配置" while the market is sealed and after it opens, one lowest
// bet per product and board, the save, a template of the saved account, and a second account made from
// it, signed in and verified on its page.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <sstream>
#include <thread>

#include "browser/AccountWebKitDataStore.h"
#include "browser/V3AccountBrowserWindows.h"
#include "browser/WebKitTestSupport.h"
#include "capture/CaptureFakeSite.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountOddsReader.h"
#include "support/Patience.h"
#include "support/TempDir.h"

namespace orv::platform {
namespace {

using Runtime = V3AccountBrowserRuntime;
using browser::testing::runUntil;

// The fake site's certificate trusted by the account pages' sessions.
class TrustedCaptureSite {
 public:
  explicit TrustedCaptureSite(const orv::test::TestCertificate& certificate) {
    const std::string pem = certificate.certificatePem();
    browser::AccountWebKitDataStoreRegistry::shared().setSessionPreparer([pem](WebKitNetworkSession* session) {
      GError* error = nullptr;
      GTlsCertificate* tls = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
      if (tls == nullptr) {
        if (error != nullptr) g_error_free(error);
        return;
      }
      for (const char* host : {"127.0.0.1", "localhost"}) webkit_network_session_allow_tls_certificate_for_host(session, tls, host);
      g_object_unref(tls);
    });
  }
  ~TrustedCaptureSite() { browser::AccountWebKitDataStoreRegistry::shared().setSessionPreparer(nullptr); }
};

std::string betScript(const char* lotteryType, const char* keyCode) {
  return std::string("const body = new URLSearchParams();") +
         "body.append('betdata[0][Amount]', '10'); body.append('betdata[0][KeyCode]', '" + keyCode + "');" +
         "body.append('betdata[0][Odds]', '1.98'); body.append('lotteryType', '" + lotteryType + "');" +
         "body.append('betNum', '10001'); body.append('prompt', '1'); body.append('gt', 'A');" +
         "const r = await fetch('/PlaceBet/ConfirmBet?lotteryType=" + lotteryType +
         "', {method: 'POST', body}); return (await r.json()).betList.length;";
}

// The texts of the labels over a content view (its sheet's among them), in tree order.
std::vector<std::string> sheetTexts(Gtk::Widget& root) {
  std::vector<std::string> out;
  std::vector<Gtk::Widget*> pending{&root};
  while (!pending.empty()) {
    auto* widget = pending.back();
    pending.pop_back();
    if (auto* label = dynamic_cast<Gtk::Label*>(widget)) out.push_back(label->get_text());
    std::vector<Gtk::Widget*> children;
    for (auto* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

// Loaddata's answer with every code of both boards, 87 in all, for every board asked (the capture's
// six odds are among them).
std::string completeOdds() {
  std::string body = R"({"State":1,"data":[)";
  bool first = true;
  for (const auto board : {V3AccountOddsBoard::main, V3AccountOddsBoard::single}) {
    for (const auto& code : V3AccountOddsCompletenessPolicy::requiredCodes(board)) {
      body += std::string(first ? "" : ",") + R"({"KeyCode":")" + code + R"(","Odds":"1.98"})";
      first = false;
    }
  }
  return body + "]}";
}

class CaptureRoadGuiTest : public ::testing::Test {
 protected:
  CaptureRoadGuiTest() {
    browser::testing::initializeGtkOnce();
    worker_ = std::thread([this] { pool_.run(); });
    V3AccountConfigurationFiles::Options fileOptions;
    fileOptions.clock = &clock_;
    files_ = std::make_shared<V3AccountConfigurationFiles>(pool_.get_executor(), dir_.path() / "Users" / user_.rawValue().upperString(),
                                                           [] { return true; }, fileOptions);
    Runtime::Options options;
    options.pageOptions.dataStoreRoot = dir_.path() / "web";
    options.pageOptions.clock = &clock_;
    runtime_ = std::make_unique<Runtime>(clock_, options);
    runtime_->authorize(user_, files_, [] { return true; });
  }
  ~CaptureRoadGuiTest() override {
    if (capturing_) (void)::testing::internal::GetCapturedStderr();
    if (runtime_) {
      for (const auto& id : opened_) spawn(runtime_->stop(user_, id, "test"));
      until([&] { return spawned_ == finished_; });
    }
    runtime_.reset();
    browser::testing::runFor(std::chrono::milliseconds(100));
    guard_.reset();
    pool_.stop();
    worker_.join();
  }

  // Runs the main loop until the condition holds, moving the virtual clock along at the real pace:
  // the page's own requests and messages take real time within the program's limits.
  bool until(const std::function<bool()>& condition, std::chrono::seconds limit = ::orv::test::kPatience) {
    auto last = std::chrono::steady_clock::now();
    return runUntil(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          clock_.advance(std::chrono::duration_cast<kit::Clock::Duration>(now - last));
          last = now;
          return condition();
        },
        limit);
  }
  template <class T>
  void spawn(asio::awaitable<T> body) {
    ++spawned_;
    asio::co_spawn(kit::mainthread::executor(), std::move(body), [this](std::exception_ptr error, auto...) {
      if (error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          failures_.push_back(e.what());
        }
      }
      ++finished_;
    });
  }
  // Waits for the alert of that title, then presses its "好".
  bool dismiss(const std::string& title, browser::V3BrowserWindowContentView& view) {
    const auto shown = until([&] {
      return log().find("[v3-capture] alert " + title + " presents=true hasWindow=true") != std::string::npos &&
             view.hasSheet();
    });
    if (!shown) return false;
    seen_ += log_.substr(0, log_.find("[v3-capture] alert " + title));
    log_.erase(0, log_.find("[v3-capture] alert " + title) + 1);
    return view.pressSheetButtonForValidation("好");
  }
  // On the login page: presses the window's "填写账号", waits for the form to hold the account's
  // login, then sends it as the user does; true once the page is on the member's home.
  bool signIn(browser::V3BrowserToolbarIconButton& fill, Runtime::Entry& entry) {
    if (!until([&] { return entry.lastURL && entry.lastURL->find("/Login") != std::string::npos; })) return false;
    const int before = site_.signIns;
    fill.run();
    if (!until([&] { return entry.browser->state() == browser::HumanVerifiedCaptureState::credentialsFilled; })) return false;
    std::optional<kit::json::Value> fields;
    bool read = false;
    spawn([](std::shared_ptr<browser::HumanVerifiedCaptureBrowser> page, std::optional<kit::json::Value>* out,
             bool* done) -> asio::awaitable<void> {
      *out = co_await page->callReadOnlyJavaScript(
          "const f = document.querySelector('form'); const values = [f.account.value, f.password.value];"
          "setTimeout(() => f.submit(), 50); return values;",
          kit::json::Value::object());
      *done = true;
    }(entry.browser, &fields, &read));
    if (!until([&] { return read; })) return false;
    EXPECT_EQ(fields, kit::json::Value::array({kit::json::Value(capture::test::CaptureFakeSite::member),
                                                kit::json::Value(capture::test::CaptureFakeSite::password)}));
    return until([&] {
      return site_.signIns == before + 1 && entry.lastURL && entry.lastURL->find("/Member/Home") != std::string::npos;
    });
  }
  const std::string& log() {
    log_ += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return log_;
  }

  V3AccountFormCommand command(const std::string& name) {
    V3AccountFormCommand out;
    out.id = kit::Uuid::random();
    out.name = name;
    out.settings.loginURL = site_.site.url("/Login");
    out.settings.loginAccount = capture::test::CaptureFakeSite::member;
    out.passwordUpdate = capture::test::CaptureFakeSite::password;
    opened_.push_back(out.id);
    return out;
  }

  capture::test::CaptureFakeSite site_;
  TrustedCaptureSite trusted_{site_.certificate};
  ::orv::test::TempDir dir_;
  boost::asio::io_context pool_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{pool_.get_executor()};
  std::thread worker_;
  kit::VirtualClock clock_{kit::Instant{1767225600}};
  foundation::UserID user_{kit::Uuid::random()};
  std::shared_ptr<V3AccountConfigurationFiles> files_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<kit::Uuid> opened_;
  std::vector<std::string> failures_;
  int spawned_ = 0;
  int finished_ = 0;
  std::string log_;
  std::string seen_;
  bool capturing_ = false;
};

TEST_F(CaptureRoadGuiTest, ANewAccountIsCapturedSavedAndMadeIntoATemplate) {
  ::testing::internal::CaptureStderr();
  capturing_ = true;
  const auto draft = command("T");
  bool saved = false;
  // The page's capture state while the account is stored, and once its entry is promoted.
  std::optional<browser::HumanVerifiedCaptureState> whileStoring;
  std::optional<browser::HumanVerifiedCaptureState> afterPromotion;
  spawn(runtime_->presentCapture(user_, draft, [&] {
    // What the scheduler model does on "保存账号": hold the draft still, accept and commit it, then
    // promote its entry (a failed store would restart its capture instead).
    spawn([](Runtime* runtime, std::shared_ptr<V3AccountConfigurationFiles> files, V3AccountFormCommand command,
             foundation::UserID user, bool* done, std::optional<browser::HumanVerifiedCaptureState>* storing,
             std::optional<browser::HumanVerifiedCaptureState>* promoted) -> asio::awaitable<void> {
      const bool wasCapturing = co_await runtime->suspendDraftForSave(user, command.id);
      EXPECT_TRUE(wasCapturing);
      std::exception_ptr failed;
      try {
        co_await files->acceptCapturedDraft(command.id, true);
        *storing = runtime->entry(command.id)->browser->state();
        co_await files->commitDraft(command.id, command.settings.loginAccount, command.settings.loginURL,
                                    []() -> asio::awaitable<void> { co_return; });
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed) {
        if (wasCapturing) co_await runtime->resumeDraftAfterFailedSave(user, command.id);
        std::rethrow_exception(failed);
      }
      co_await runtime->promoteDraft(user, command.id);
      *promoted = runtime->entry(command.id)->browser->state();
      *done = true;
    }(runtime_.get(), files_, draft, user_, &saved, &whileStoring, &afterPromotion));
  }, {}));
  ASSERT_TRUE(until([&] { return finished_ == 1; }));
  ASSERT_TRUE(failures_.empty()) << failures_.front();
  auto* view = runtime_->windows().captureContent();
  ASSERT_NE(view, nullptr);
  const auto entry = runtime_->entry(draft.id);
  ASSERT_TRUE(entry && entry->draft);
  EXPECT_FALSE(view->saveAccount().isEnabled());
  // The user fills the login through the window and signs in; the page is captured and shows its
  // member before "获取配置" is pressed.
  ASSERT_TRUE(signIn(view->fillAccount(), *entry)) << log();
  entry->browser->startCapture(false);
  ASSERT_TRUE(until([&] { return entry->publicValues.contains("member_account"); }));

  // The market is sealed when the fetch starts and opens a little later.
  site_.site.route("/PlaceBet/Loaddata", capture::test::jsonRoute(R"({"State":0,"data":[]})"));
  view->onAcquire();
  ASSERT_TRUE(dismiss("已开始后台获取", *view));
  ASSERT_TRUE(dismiss("正在等待开盘", *view)) << log_;
  site_.site.route("/PlaceBet/Loaddata", capture::test::jsonRoute(completeOdds()));
  ASSERT_TRUE(dismiss("自动获取已完成 20/24", *view)) << [&] {
    std::string missing;
    for (const auto& target : V3CaptureTargets::missingTargets(entry->targets)) missing += target.key + " ";
    return missing + "\n" + seen_ + log();
  }();
  EXPECT_EQ(view->acquireProgressTip(), "已获取 21/25");

  const std::pair<const char*, const char*> bets[] = {{"AFN282", "DX1"}, {"AFN282", "Q10"}, {"AFN28WEB", "DX1"}, {"AFN28WEB", "Q10"}};
  const char* prompts[] = {"真实下注合同已获取 1/4", "真实下注合同已获取 2/4", "真实下注合同已获取 3/4", "四项真实下注合同已获取"};
  for (std::size_t i = 0; i < 4; ++i) {
    spawn([](std::shared_ptr<browser::HumanVerifiedCaptureBrowser> page, std::string script) -> asio::awaitable<void> {
      (void)co_await page->callPageWorldJavaScript(std::move(script), kit::json::Value::object());
    }(entry->browser, betScript(bets[i].first, bets[i].second)));
    ASSERT_TRUE(dismiss(prompts[i], *view)) << prompts[i] << "\n" << log_;
  }
  ASSERT_TRUE(until([&] { return view->saveAccount().isEnabled(); }));

  const auto page = entry->browser;
  const auto identity = entry->identity;
  const auto home = *entry->lastURL;
  view->onSaveAccount();
  ASSERT_TRUE(until([&] { return saved; })) << (failures_.empty() ? log_ : failures_.front());
  // Capture was held while the account was stored and runs again on the same page, signed in.
  EXPECT_EQ(whileStoring, browser::HumanVerifiedCaptureState::paused);
  EXPECT_EQ(afterPromotion, browser::HumanVerifiedCaptureState::capturing);
  EXPECT_EQ(runtime_->entry(draft.id), entry);
  EXPECT_EQ(entry->browser, page);
  EXPECT_EQ(entry->identity, identity);
  EXPECT_EQ(entry->lastURL, home);
  EXPECT_FALSE(entry->draft);
  EXPECT_EQ(site_.signIns, 1);

  view->onGenerateTemplate();
  ASSERT_TRUE(until([&] { return view->hasSheet(); }));
  ASSERT_TRUE(view->pressSheetButtonForValidation("保存模板"));  // the proposed name is the account's: "T"
  ASSERT_TRUE(dismiss("模板“T”已保存", *view)) << log_;
  const auto templates = [&] {
    auto future = asio::co_spawn(pool_, files_->listTemplates(), asio::use_future);
    return future.get();
  }();
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates.front().name, "T");

  // A second account made from "T" and verified on a real login of its page.
  const auto second = command("B");
  {
    auto future = asio::co_spawn(pool_, files_->applyTemplate("T", second.id, true, "member01", site_.origin()),
                                 asio::use_future);
    future.get();
  }
  site_.site.route("/PlaceBet/GetCurrentInstall",
                   capture::test::jsonRoute(R"({"Installments":"3301234","CloseTimeStamp":30,"OpenTimeStamp":0})"));
  site_.site.route("/PlaceBet/QueryResult",
                   capture::test::jsonRoute(R"({"Result":"12","UnResult":"0","accountLimit":"1,234.5","AccType":"2"})"));
  bool verified = false;
  const int before = spawned_;
  spawn(runtime_->presentTemplateVerification(user_, second, [&] { verified = true; }));
  ASSERT_TRUE(until([&] { return finished_ == before + 1; }));
  ASSERT_TRUE(failures_.empty()) << failures_.front();
  auto* verification = runtime_->windows().verificationContent();
  ASSERT_NE(verification, nullptr);
  const auto other = runtime_->entry(second.id);
  ASSERT_TRUE(other);
  ASSERT_TRUE(signIn(verification->fillAccount(), *other)) << log();
  verification->onVerify();
  EXPECT_FALSE(verification->verify().isEnabled());
  ASSERT_TRUE(until([&] { return log().find("alert 接口验证") != std::string::npos && verification->hasSheet(); }));
  EXPECT_NE(log_.find("alert 接口验证通过 presents=true"), std::string::npos) << log_;
  const auto texts = sheetTexts(*verification);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "账号：member01\n盘口：B盘\n期号：3301234\n四盘赔率：87，87，87，87\n额度：1,234.5"),
            texts.end())
      << [&] {
           std::string all;
           for (const auto& text : texts) all += text + " | ";
           return all;
         }();
  ASSERT_TRUE(verification->pressSheetButtonForValidation("好"));
  ASSERT_TRUE(until([&] { return verified; }));
  EXPECT_EQ(runtime_->verificationID, std::nullopt);
  EXPECT_EQ(runtime_->windows().verificationContent(), nullptr);
  EXPECT_EQ(other->publicValues["member_account"], "member01");
  EXPECT_EQ(other->publicValues["pan_type"], "B");
  EXPECT_EQ(other->publicValues["credit"], "1,234.5");
}

}  // namespace
}  // namespace orv::platform
