#include "assistant/HistoryStoreGate.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>

namespace orv::assistant {
namespace {

// A probe whose answers a test lines up; with `park`, each call waits until the test releases it.
struct ScriptedStoreProbe {
  std::deque<std::optional<HistoryStoreState>> answers;
  int calls = 0;
  std::vector<bool> freshness;
  bool park = false;
  std::shared_ptr<asio::steady_timer> parked;
};

class HistoryStoreGateTest : public ::testing::Test {
 protected:
  HistoryStoreGateTest() {
    gate = HistoryStoreGate::create(io.get_executor(), [script = script](bool fresh)
                                                           -> asio::awaitable<std::optional<HistoryStoreState>> {
      ++script->calls;
      script->freshness.push_back(fresh);
      if (script->park) {
        script->parked = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                               asio::steady_timer::time_point::max());
        const auto timer = script->parked;
        try {
          co_await timer->async_wait(asio::use_awaitable);
        } catch (const boost::system::system_error&) {
          // released
        }
      }
      std::optional<HistoryStoreState> answer;
      if (!script->answers.empty()) {
        answer = script->answers.front();
        script->answers.pop_front();
      }
      co_return answer;
    });
  }

  template <class T>
  T await(asio::awaitable<T> operation) {
    std::optional<T> value;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error, T result) {
      failure = error;
      if (!error) value = std::move(result);
    });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    if (!value) throw std::logic_error("did not finish");
    return std::move(*value);
  }

  std::optional<HistoryStoreBlockedError> assertionOf(bool fresh) {
    try {
      await([](std::shared_ptr<HistoryStoreGate> g, bool f) -> asio::awaitable<int> {
        co_await g->assertHealthy(f);
        co_return 0;
      }(gate, fresh));
    } catch (const HistoryStoreBlockedError& error) {
      return error;
    }
    return std::nullopt;
  }

  asio::io_context io;
  std::shared_ptr<ScriptedStoreProbe> script = std::make_shared<ScriptedStoreProbe>();
  std::shared_ptr<HistoryStoreGate> gate;
};

HistoryStoreState reportedState(std::string code, std::string message, std::string path = "", bool ok = false) {
  HistoryStoreState state;
  state.ok = ok;
  state.code = std::move(code);
  state.message = std::move(message);
  state.path = std::move(path);
  return state;
}

TEST(HistoryStoreValuesTest, PredefinedStatesAndTexts) {
  EXPECT_EQ(HistoryStoreState::healthy(), (HistoryStoreState{true, false, "", "", ""}));
  EXPECT_EQ(HistoryStoreState::notReady(),
            (HistoryStoreState{false, false, "HISTORY_STORE_NOT_READY", "开奖记录库尚未完成初始化", ""}));
  EXPECT_EQ(HistoryStoreState::validating(),
            (HistoryStoreState{false, true, "HISTORY_STORE_VALIDATING", "历史数据正在后台校验", ""}));

  const HistoryStoreBlockedError empty(reportedState("", ""));
  EXPECT_EQ(empty.message(), "开奖记录库异常，自动采集、策略生成和下注提交已安全暂停");
  EXPECT_EQ(empty.storeCode(), "DRAW_HISTORY_STORE_INVALID");

  const HistoryStoreBlockResult blocked(reportedState("C", "M"));
  EXPECT_EQ(blocked.errorCode, "HISTORY_STORE_BLOCKED");
  EXPECT_EQ(blocked.storeErrorCode, "C");
  EXPECT_EQ(blocked.error, "M；自动采集、策略生成和下注提交已安全暂停");
  EXPECT_EQ(HistoryStoreBlockResult(reportedState("", "")).error, "；自动采集、策略生成和下注提交已安全暂停");

  const HistoryStoreBlockedDialogText noFile(reportedState("", ""));
  EXPECT_EQ(noFile.detail, "读取失败\n\n原文件已保留且不会被空数据覆盖。自动采集、策略生成和下注提交均已暂停。");
  EXPECT_EQ(noFile.buttons(), std::vector<std::string>{"知道了"});
  const HistoryStoreBlockedDialogText withFile(reportedState("", "坏了", "/data/history.sqlite"));
  EXPECT_EQ(withFile.detail.substr(0, 8), "坏了\n\n");
  EXPECT_EQ(withFile.buttons(), (std::vector<std::string>{"知道了", "在文件管理器中显示原文件"}));
  EXPECT_EQ(HistoryStoreBlockedDialogText::title, "开奖记录库异常");
  EXPECT_EQ(HistoryStoreBlockedDialogText::message, "开奖记录库异常，系统已安全暂停相关功能");

  EXPECT_EQ((HistoryStoreValidationResult{true, "", "", "", 402, "3400001"}.summary()),
            (HistoryStoreSummary{402, "3400001"}));
  EXPECT_EQ((HistoryStoreValidationResult{false, "", "", "", 402, "3400001"}.summary()), std::nullopt);
  EXPECT_EQ(HistoryStoreGateEventName::collectorStartBlocked, "collector_start_blocked_history_store");
  EXPECT_EQ(HistoryStoreErrorCode::workerExited, "DRAW_HISTORY_STORE_WORKER_EXITED");
}

TEST_F(HistoryStoreGateTest, ANewGateIsHealthyAndProbes) {
  EXPECT_EQ(await(gate->state()), HistoryStoreState::healthy());
  EXPECT_EQ(await(gate->summary()), std::nullopt);
  EXPECT_EQ(await(gate->probe(true)), HistoryStoreState::healthy());
  EXPECT_EQ(script->freshness, std::vector<bool>{true});
  EXPECT_EQ(await(gate->blockResult(false)), std::nullopt);
  EXPECT_EQ(assertionOf(false), std::nullopt);
  EXPECT_EQ(script->calls, 2);
}

TEST_F(HistoryStoreGateTest, AValidationInProgressIsNotHealthy) {
  EXPECT_EQ(await(gate->beginValidation()), HistoryStoreState::validating());
  EXPECT_EQ(await(gate->probe(true)), HistoryStoreState::validating());
  const auto thrown = assertionOf(true);
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->storeCode(), "HISTORY_STORE_VALIDATING");
  EXPECT_EQ(thrown->message(), "历史数据正在后台校验");
  EXPECT_EQ(script->calls, 0);

  EXPECT_EQ(await(gate->completeValidation({true, "", "", "", 402, "3400001"})), HistoryStoreState::healthy());
  EXPECT_EQ(await(gate->summary()), (HistoryStoreSummary{402, "3400001"}));
}

TEST_F(HistoryStoreGateTest, AFailedValidationIsForcedForTheGatesLife) {
  await(gate->completeValidation({true, "", "", "", 7, "p"}));
  await(gate->beginValidation());
  const auto failed = await(gate->completeValidation({false, "", "", "/h.sqlite", 0, ""}));
  EXPECT_EQ(failed, (HistoryStoreState{false, false, "DRAW_HISTORY_STORE_INVALID", "开奖记录库后台校验失败", "/h.sqlite"}));
  EXPECT_EQ(await(gate->summary()), (HistoryStoreSummary{7, "p"}));  // kept from before
  EXPECT_EQ(await(gate->beginValidation()), failed);
  EXPECT_EQ(await(gate->state()), failed);  // not pending
  EXPECT_EQ(await(gate->probe(false)), failed);
  EXPECT_EQ(script->calls, 0);
}

TEST_F(HistoryStoreGateTest, ABlockHoldsEvenAfterASuccessfulValidation) {
  const auto forced = await(gate->block(reportedState("", "", "/data/history.sqlite", true)));
  EXPECT_EQ(forced, (HistoryStoreState{false, false, "DRAW_HISTORY_STORE_INITIALIZE_FAILED",
                                       "开奖记录库初始化失败，已拒绝继续使用", "/data/history.sqlite"}));
  // A successful validation reported afterwards does not make the store healthy.
  EXPECT_EQ(await(gate->completeValidation({true, "", "", "", 1, "p"})), forced);
  EXPECT_EQ(await(gate->state()), forced);
  const auto result = await(gate->blockResult(false));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->storeErrorCode, "DRAW_HISTORY_STORE_INITIALIZE_FAILED");
  EXPECT_EQ(await(gate->blockResult(true)), result);
  EXPECT_EQ(await(gate->probe(true)), forced);
  EXPECT_EQ(assertionOf(true)->storeCode(), "DRAW_HISTORY_STORE_INITIALIZE_FAILED");
  EXPECT_EQ(script->calls, 0);
  // While a validation runs it still reads as validating.
  EXPECT_EQ(await(gate->beginValidation()), forced);
  EXPECT_EQ(await(gate->state()), forced);
}

TEST_F(HistoryStoreGateTest, ProbeOutcomesAreNormalisedAndClearEachOther) {
  script->answers = {reportedState("CUSTOM", "", "", /*ok=*/true), reportedState("", ""), std::nullopt};
  EXPECT_EQ(await(gate->probe(false)), (HistoryStoreState{false, false, "CUSTOM", "开奖记录库异常，已拒绝读取和写回", ""}));
  const auto failed = await(gate->probe(true));
  EXPECT_EQ(failed, (HistoryStoreState{false, false, "DRAW_HISTORY_STORE_INVALID", "开奖记录库异常，已拒绝读取和写回", ""}));
  EXPECT_EQ(await(gate->state()), failed);
  const auto result = await(gate->blockResult(false));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error, "开奖记录库异常，已拒绝读取和写回；自动采集、策略生成和下注提交已安全暂停");
  EXPECT_EQ(await(gate->probe(true)), HistoryStoreState::healthy());
  EXPECT_EQ(await(gate->state()), HistoryStoreState::healthy());
  EXPECT_EQ(await(gate->summary()), std::nullopt);
}

TEST_F(HistoryStoreGateTest, AProbeParkedAcrossAValidationLeavesItValidating) {
  script->park = true;
  std::optional<HistoryStoreState> probed;
  asio::co_spawn(io, gate->probe(true), [&](std::exception_ptr, HistoryStoreState state) { probed = state; });
  io.restart();
  while (!script->parked) io.run_one();
  // The probe waits; a validation begins meanwhile.
  std::optional<HistoryStoreState> begun;
  asio::co_spawn(io, gate->beginValidation(), [&](std::exception_ptr, HistoryStoreState state) { begun = state; });
  while (!begun) io.run_one();
  EXPECT_EQ(begun, HistoryStoreState::validating());
  script->parked->cancel();
  while (!probed) io.run_one();
  EXPECT_EQ(probed, HistoryStoreState::healthy());
  EXPECT_EQ(await(gate->state()), HistoryStoreState::validating());
}

TEST_F(HistoryStoreGateTest, AGateReleasedDuringAProbeIsNotTouched) {
  script->park = true;
  std::optional<HistoryStoreState> probed;
  asio::co_spawn(io, gate->probe(true), [&](std::exception_ptr, HistoryStoreState state) { probed = state; });
  io.restart();
  while (!script->parked) io.run_one();
  gate.reset();
  script->answers = {reportedState("X", "gone")};
  script->parked->cancel();
  while (!probed) io.run_one();
  EXPECT_EQ(probed->code, "X");
}

}  // namespace
}  // namespace orv::assistant
