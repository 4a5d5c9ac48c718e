#pragma once

// The history store gate: whether work that depends on the draw-history store (automatic collection,
// strategy generation, bet submission) may go on. It keeps the state of a background validation of the
// store, remembers for its whole life a failure forced on it (a failed initialisation or a failed
// validation), and probes the store on demand through a probe its owner supplies. It never opens, reads
// or repairs the store.
//
// Beside it, the values with which callers report and explain a blocked store. No dialog is built here:
// whoever shows one reveals the file through org.freedesktop.FileManager1.ShowItems, else opens its
// folder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Actor.h"

namespace orv::assistant {

namespace HistoryStoreErrorCode {
inline constexpr std::string_view invalid = "DRAW_HISTORY_STORE_INVALID";
inline constexpr std::string_view initializeFailed = "DRAW_HISTORY_STORE_INITIALIZE_FAILED";
inline constexpr std::string_view notReady = "HISTORY_STORE_NOT_READY";
inline constexpr std::string_view validating = "HISTORY_STORE_VALIDATING";
inline constexpr std::string_view workerFailed = "DRAW_HISTORY_STORE_WORKER_FAILED";
inline constexpr std::string_view workerExited = "DRAW_HISTORY_STORE_WORKER_EXITED";
inline constexpr std::string_view blocked = "HISTORY_STORE_BLOCKED";
}  // namespace HistoryStoreErrorCode

namespace HistoryStoreGateEventName {
inline constexpr std::string_view backgroundReady = "history_store_background_ready";
inline constexpr std::string_view startupBlocked = "history_store_startup_blocked";
inline constexpr std::string_view collectorStartBlocked = "collector_start_blocked_history_store";
}  // namespace HistoryStoreGateEventName

struct HistoryStoreState {
  bool ok = false;
  bool isPending = false;
  std::string code;
  std::string message;
  std::string path;

  static HistoryStoreState healthy();
  static HistoryStoreState notReady();
  static HistoryStoreState validating();

  friend bool operator==(const HistoryStoreState&, const HistoryStoreState&) = default;
};

struct HistoryStoreSummary {
  std::int64_t recordCount = 0;
  std::string latestPeriod;

  friend bool operator==(const HistoryStoreSummary&, const HistoryStoreSummary&) = default;
};

struct HistoryStoreValidationResult {
  bool ok = false;
  std::string code;
  std::string message;
  std::string path;
  std::int64_t recordCount = 0;
  std::string latestPeriod;

  // The record count and latest period when `ok`.
  std::optional<HistoryStoreSummary> summary() const;

  friend bool operator==(const HistoryStoreValidationResult&, const HistoryStoreValidationResult&) = default;
};

// Thrown by `assertHealthy`.
class HistoryStoreBlockedError : public std::runtime_error {
 public:
  static constexpr std::string_view defaultMessage = "开奖记录库异常，自动采集、策略生成和下注提交已安全暂停";

  explicit HistoryStoreBlockedError(const HistoryStoreState& state);

  const std::string& message() const { return message_; }
  const std::string& storeCode() const { return storeCode_; }
  const std::string& path() const { return path_; }

  friend bool operator==(const HistoryStoreBlockedError& a, const HistoryStoreBlockedError& b) {
    return a.message_ == b.message_ && a.storeCode_ == b.storeCode_ && a.path_ == b.path_;
  }

 private:
  std::string message_;
  std::string storeCode_;
  std::string path_;
};

// What `blockResult` hands a programmatic caller.
struct HistoryStoreBlockResult {
  static constexpr std::string_view pausedSuffix = "；自动采集、策略生成和下注提交已安全暂停";

  explicit HistoryStoreBlockResult(const HistoryStoreState& state);

  std::string errorCode;  // always "HISTORY_STORE_BLOCKED"
  std::string storeErrorCode;
  std::string error;

  friend bool operator==(const HistoryStoreBlockResult&, const HistoryStoreBlockResult&) = default;
};

// The texts of the dialog shown when the store is blocked.
struct HistoryStoreBlockedDialogText {
  static constexpr std::string_view title = "开奖记录库异常";
  static constexpr std::string_view message = "开奖记录库异常，系统已安全暂停相关功能";
  static constexpr std::string_view acknowledgeButton = "知道了";
  static constexpr std::string_view revealButton = "在文件管理器中显示原文件";
  static constexpr std::string_view unreadableReason = "读取失败";
  static constexpr std::string_view keptSentence = "原文件已保留且不会被空数据覆盖。自动采集、策略生成和下注提交均已暂停。";

  explicit HistoryStoreBlockedDialogText(const HistoryStoreState& state);

  std::string detail;
  std::string filePath;
  // [acknowledge] without a file, else [acknowledge, reveal].
  std::vector<std::string> buttons() const;

  friend bool operator==(const HistoryStoreBlockedDialogText& a, const HistoryStoreBlockedDialogText& b) {
    return a.detail == b.detail && a.filePath == b.filePath;
  }
};

// A serial actor, always held by a shared_ptr (`create`): a probe in flight holds it weakly.
class HistoryStoreGate : public kit::Actor, public std::enable_shared_from_this<HistoryStoreGate> {
 public:
  // Callable from any thread; nothing means healthy, a state describes what is wrong (only its code,
  // message and path count).
  using Probe = std::function<asio::awaitable<std::optional<HistoryStoreState>>(bool fresh)>;

  static std::shared_ptr<HistoryStoreGate> create(asio::any_io_executor executor, Probe probe);

  asio::awaitable<HistoryStoreState> beginValidation();
  asio::awaitable<HistoryStoreState> completeValidation(HistoryStoreValidationResult result);
  // Forces a failure for the rest of the gate's life and returns it.
  asio::awaitable<HistoryStoreState> block(HistoryStoreState state);
  asio::awaitable<HistoryStoreState> probe(bool fresh);
  // Throws HistoryStoreBlockedError when the probed state is not ok.
  asio::awaitable<void> assertHealthy(bool fresh);
  // Validating while a validation runs, else the forced failure, else the last failure, else healthy.
  asio::awaitable<HistoryStoreState> state();
  asio::awaitable<std::optional<HistoryStoreSummary>> summary();
  // With `fresh` after a probe, else from `state()`; nothing when ok.
  asio::awaitable<std::optional<HistoryStoreBlockResult>> blockResult(bool fresh);

 private:
  HistoryStoreGate(asio::any_io_executor executor, Probe probe);

  asio::awaitable<HistoryStoreState> doBeginValidation();
  asio::awaitable<HistoryStoreState> doCompleteValidation(HistoryStoreValidationResult result);
  asio::awaitable<HistoryStoreState> doBlock(HistoryStoreState state);
  asio::awaitable<HistoryStoreState> doState();
  asio::awaitable<std::optional<HistoryStoreSummary>> doSummary();
  static asio::awaitable<HistoryStoreState> doProbe(std::weak_ptr<HistoryStoreGate> weak, Probe probe, bool fresh);
  static asio::awaitable<void> doAssertHealthy(std::weak_ptr<HistoryStoreGate> weak, Probe probe, bool fresh);
  static asio::awaitable<std::optional<HistoryStoreBlockResult>> doBlockResult(std::weak_ptr<HistoryStoreGate> weak,
                                                                               Probe probe, bool fresh);

  HistoryStoreState currentState() const;
  HistoryStoreState forceFailure(const HistoryStoreState& state);

  Probe probeStore_;
  std::optional<HistoryStoreState> failure_;
  std::optional<HistoryStoreState> forcedFailure_;
  bool pending_ = false;
  std::optional<HistoryStoreSummary> summaryValue_;
};

}  // namespace orv::assistant
