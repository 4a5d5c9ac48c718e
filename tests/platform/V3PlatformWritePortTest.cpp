#include "platform/V3PlatformWritePort.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "browser/BrowserErrors.h"
#include "kit/VirtualClock.h"

namespace orv::platform {
namespace {

using foundation::AccountPlatformWriteResult;
using Result = V3PlatformSubmissionResult;

foundation::DecimalAmount amount(const char* text) { return foundation::DecimalAmount(kit::Decimal::fromText(text)); }

class V3PlatformWritePortTest : public ::testing::Test {
 protected:
  V3PlatformWritePortTest() {
    port.itemKeys = {{"i-big", "大"}, {"i-13", "13"}};
    port.notes = notes;
    port.clock = &clock;
    port.submitter = [this](foundation::AccountID, V3PlatformSubmissionRequest request, V3PlatformWritePort::Callback arm,
                            V3PlatformWritePort::Callback started) -> asio::awaitable<Result> {
      ++calls;
      requests.push_back(request);
      auto script = answers.empty() ? Step{} : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      if (script.throwBeforeArm) std::rethrow_exception(script.throwBeforeArm);
      try {
        co_await arm(kit::Instant{1});
      } catch (...) {
        Result refused;
        refused.reason = "arm_rejected";
        co_return refused;
      }
      co_await started(kit::Instant{2});
      if (script.throwAfterArm) std::rethrow_exception(script.throwAfterArm);
      co_return script.result;
    };
  }

  struct Step {
    Step(Result r = {}, std::exception_ptr before = nullptr, std::exception_ptr after = nullptr)
        : result(std::move(r)), throwBeforeArm(before), throwAfterArm(after) {}
    Result result;
    std::exception_ptr throwBeforeArm;
    std::exception_ptr throwAfterArm;
  };

  foundation::AccountSubmissionCommand command(std::vector<std::string> ids = {"i-big", "i-13"}) const {
    std::vector<foundation::AccountSubmissionItem> items;
    for (const auto& id : ids) {
      items.push_back({id, *foundation::ProductID::make("orvane20"), *foundation::PlayID::make("big"),
                       amount(id == "i-big" ? "10.00" : "5"), amount(id == "i-big" ? "1.980" : "13.5")});
    }
    return {{actionID, session, *foundation::PeriodID::make("3281234")}, std::nullopt, std::move(items)};
  }

  AccountPlatformWriteResult submit(foundation::AccountSubmissionCommand c) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(
        io,
        [](const V3PlatformWritePort& p, foundation::AccountSubmissionCommand command,
           foundation::AccountPlatformWritePort::BoundaryCallback b) -> asio::awaitable<std::optional<AccountPlatformWriteResult>> {
          co_return co_await p.submit(std::move(command), std::move(b));
        }(port, std::move(c), boundary),
        boost::asio::use_future);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      io.run_for(std::chrono::milliseconds(10));
      clock.advance(std::chrono::milliseconds(100));
    }
    return *future.get();
  }
  std::string note() { return notes->take(session.accountID).value_or(""); }

  static Result exact(std::vector<Result::ReceiptItem> items = {{"N1", "13.5"}, {"N2", "1.98"}}) {
    Result r;
    r.sendInvoked = r.transportOK = r.recognized = r.accepted = true;
    r.status = 200;
    r.responsePeriod = "3281234";
    r.receiptItems = std::move(items);
    r.reason = "accepted_receipt";
    return r;
  }

  foundation::AccountSessionIdentity session{foundation::UserID(kit::Uuid::random()), foundation::AccountID(kit::Uuid::random()),
                                             1, foundation::SessionInstanceID(kit::Uuid::random())};
  foundation::ActionID actionID{kit::Uuid::random()};
  std::shared_ptr<V3PlatformSubmissionNotes> notes = std::make_shared<V3PlatformSubmissionNotes>();
  kit::VirtualClock clock;
  V3PlatformWritePort port{session};
  std::vector<Step> answers;
  std::vector<V3PlatformSubmissionRequest> requests;
  int calls = 0;
  int boundaries = 0;
  foundation::AccountPlatformWritePort::BoundaryCallback boundary = [this](kit::Instant) -> asio::awaitable<void> {
    ++boundaries;
    co_return;
  };
};

TEST_F(V3PlatformWritePortTest, ExactReceiptInItemKeyOrder) {
  answers = {{exact()}};
  const auto result = submit(command());
  const auto* response = result.getIf<AccountPlatformWriteResult::Response>();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->platformReportedSuccess, true);
  ASSERT_EQ(response->items.size(), 2U);
  EXPECT_EQ(response->items[0].itemID, "i-13");  // "13" sorts before "大"
  EXPECT_EQ(response->items[1].oddNo, "N2");
  EXPECT_EQ(note(), "平台回执成功，2 张订单");
  ASSERT_EQ(requests.size(), 1U);
  const auto& rows = requests[0].rows;
  EXPECT_EQ(rows[0], (V3PlatformSubmissionRequest::Row{"13", "5", "13.5"}));
  EXPECT_EQ(rows[1], (V3PlatformSubmissionRequest::Row{"大", "10", "1.98"}));
  EXPECT_EQ(requests[0].cacheBuster, "s-" + actionID.rawValue().lowerString());
  EXPECT_EQ(requests[0].timeoutMilliseconds, 12000);
}

TEST_F(V3PlatformWritePortTest, RefusalsBeforeTheBoundary) {
  auto mixed = command();
  mixed.items[1].productID = *foundation::ProductID::make("orvane_disk");
  auto otherSession = command();
  otherSession.identity.session.sessionInstanceID = foundation::SessionInstanceID(kit::Uuid::random());
  port.preflight = [](foundation::PeriodID) -> asio::awaitable<std::optional<std::string>> { co_return std::nullopt; };
  struct Case {
    foundation::AccountSubmissionCommand command;
    const char* code;
    const char* note;
  } cases[] = {{command({}), "empty_command", "没有可提交的项"},
               {mixed, "mixed_product_batch", ""},
               {command({"i-big", "i-unknown"}), "item_key_missing", "命令缺少玩法键，未发出"},
               {otherSession, "identity_mismatch", "未发出：identity_mismatch"}};
  for (auto& c : cases) {
    const auto result = submit(c.command);
    const auto* notSent = result.getIf<AccountPlatformWriteResult::DefinitelyNotSent>();
    ASSERT_TRUE(notSent) << c.code;
    EXPECT_EQ(notSent->reasonCode, c.code);
    EXPECT_EQ(note(), c.note);
  }
  EXPECT_EQ(calls, 0);

  port.preflight = [](foundation::PeriodID) -> asio::awaitable<std::optional<std::string>> {
    co_return "period_or_close_changed";
  };
  EXPECT_EQ(submit(command()).getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, "period_or_close_changed");
  EXPECT_EQ(note(), "未发出：period_or_close_changed");
  EXPECT_EQ(calls, 0);
}

TEST_F(V3PlatformWritePortTest, OutcomesAndNotes) {
  const auto loadError = [](int code) {
    return std::make_exception_ptr(browser::WebViewScriptError(browser::WebViewScriptError::Domain::urlLoading, code));
  };
  Result duplicate = exact({{"N7", "13.5"}, {"N7", "1.98"}});
  Result zeroOdds = exact({{"N1", "0"}, {"N2", "1.98"}});
  Result otherPeriod = exact();
  otherPeriod.responsePeriod = "";
  Result serverError = exact();
  serverError.transportOK = false;
  serverError.accepted = false;
  serverError.status = 500;
  serverError.reason = "response_unknown";
  Result closed = exact({});
  closed.accepted = false;
  closed.message = "已封盘";
  closed.reason = "response_unknown";
  Result timeout;
  timeout.sendInvoked = true;
  timeout.reason = "timeout";
  timeout.diagnostic.emplace("timeout", true, 2, true, 8000, false, true);
  struct Case {
    std::vector<Step> steps;
    std::string kind;  // notSent, unknown, refused
    std::string code;
    std::string note;
    int calls;
  } cases[] = {
      {{{duplicate}}, "unknown", "receipt_incomplete", "回执订单不完整（返回 2，有效 1，应有 2），待人工核对", 1},
      {{{zeroOdds}}, "unknown", "receipt_incomplete", "回执订单不完整（返回 2，有效 1，应有 2），待人工核对", 1},
      {{{otherPeriod}}, "unknown", "receipt_incomplete", "回执期号不匹配（返回 空，目标 3281234），待人工核对", 1},
      {{{serverError}}, "unknown", "response_unknown", "平台响应异常（HTTP 500），提交结果未知，待人工核对", 1},
      {{{closed}}, "refused", "", "平台明确拒绝：已封盘", 1},
      {{{timeout}}, "unknown", "timeout", "请求超时，未取得完整平台响应，提交结果未知，待人工核对", 1},
      {{{Result{}, loadError(-1001)}, {Result{}, loadError(-1001)}}, "notSent", "url_error_minus_1001",
       "未发出：url_error_minus_1001", 2},
      {{{Result{}, loadError(-1005)}, {exact()}}, "response", "", "平台回执成功，2 张订单", 2},
      {{{Result{}, nullptr, loadError(-1001)}}, "unknown", "url_error_minus_1001",
       "提交过程异常，结果未知，待人工核对（url_error_minus_1001）", 1},
      {{{Result{}, std::make_exception_ptr(browser::ControlledWriteError(
                       browser::AccountControlledWriteError::boundaryRejected))}},
       "notSent", "boundary_rejected", "未发出：boundary_rejected", 1},
  };
  std::vector<std::string> lines;
  port.diagnostic = [&](foundation::ActionID, std::vector<std::string> l) -> asio::awaitable<void> {
    lines.insert(lines.end(), l.begin(), l.end());
    co_return;
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.note);
    answers = c.steps;
    calls = 0;
    const auto result = submit(command());
    if (c.kind == "notSent") {
      ASSERT_TRUE(result.getIf<AccountPlatformWriteResult::DefinitelyNotSent>());
      EXPECT_EQ(result.getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, c.code);
    } else if (c.kind == "unknown") {
      ASSERT_TRUE(result.getIf<AccountPlatformWriteResult::OutcomeUnknown>());
      EXPECT_EQ(result.getIf<AccountPlatformWriteResult::OutcomeUnknown>()->reasonCode, c.code);
    } else {
      const auto* response = result.getIf<AccountPlatformWriteResult::Response>();
      ASSERT_TRUE(response);
      EXPECT_EQ(response->platformReportedSuccess, c.kind == "response");
    }
    EXPECT_EQ(note(), c.note);
    EXPECT_EQ(calls, c.calls);
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "platform_rejection_market_closed"), lines.end());

  // A boundary callback that throws: the page is refused and nothing is unknown.
  boundary = [](kit::Instant) -> asio::awaitable<void> {
    throw std::runtime_error("ledger refused");
    co_return;
  };
  answers = {{exact()}};
  const auto refused = submit(command());
  ASSERT_TRUE(refused.getIf<AccountPlatformWriteResult::DefinitelyNotSent>());
  EXPECT_EQ(refused.getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, "arm_rejected");
}

// A diagnostic sink that fails after the page sent the order: the order may stand, so the outcome is
// unknown and never "not sent"; before the boundary the same failure is a plain refusal.
TEST_F(V3PlatformWritePortTest, FailingDiagnosticSinkAfterTheBoundaryLeavesTheOutcomeUnknown) {
  port.diagnostic = [](foundation::ActionID, std::vector<std::string>) -> asio::awaitable<void> {
    throw std::runtime_error("disk full");
    co_return;
  };
  Result timeout;
  timeout.sendInvoked = true;
  timeout.reason = "timeout";
  answers = {{timeout}};
  const auto sent = submit(command());
  ASSERT_TRUE(sent.getIf<AccountPlatformWriteResult::OutcomeUnknown>());
  EXPECT_EQ(sent.getIf<AccountPlatformWriteResult::OutcomeUnknown>()->reasonCode, "adapter_error");
  EXPECT_EQ(note(), "提交过程异常，结果未知，待人工核对（adapter_error）");

  answers = {{Result{}, std::make_exception_ptr(std::runtime_error("page gone"))}};
  const auto unsent = submit(command());
  ASSERT_TRUE(unsent.getIf<AccountPlatformWriteResult::DefinitelyNotSent>());
  EXPECT_EQ(unsent.getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, "adapter_error");
}

}  // namespace
}  // namespace orv::platform
