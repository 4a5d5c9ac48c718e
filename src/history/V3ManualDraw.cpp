#include "history/V3ManualDraw.h"

#include <array>
#include <charconv>
#include <string>

#include "history/Orvane2Draw.h"
#include "history/V3DrawTimingRuntime.h"

namespace orv::history {

namespace {

struct ManualFailureText {
  std::string_view name;
  std::string_view description;
};

constexpr std::array<ManualFailureText, 5> kManualFailureTexts{{
    {"unavailable", "开奖钟尚未就绪，暂时无法手动开奖"},
    {"noPendingDraw", "已到开奖时间的期数已有结果，暂无需手动开奖"},
    {"alreadyDrawn", "本期已有开奖结果，无需手动提交"},
    {"invalidBalls", "Q1、Q2、Q3各填写一个0到9的整数"},
    {"expiredSession", "登录用户已变更，请重新打开手动开奖"},
}};

// A decimal period text: an optional sign and ASCII digits that fit 64 bits.
std::optional<std::int64_t> manualPeriodNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::string_view toString(V3ManualDrawFailure failure) {
  return kManualFailureTexts[static_cast<std::size_t>(failure)].name;
}

std::string_view description(V3ManualDrawFailure failure) {
  return kManualFailureTexts[static_cast<std::size_t>(failure)].description;
}

V3ManualDrawException::V3ManualDrawException(V3ManualDrawFailure failure)
    : kit::Error(std::string(toString(failure)), std::string(description(failure))), failure_(failure) {}

std::optional<V3HistoryRecord> manualHistoryRecord(const foundation::Orvane28ManualDrawEntry& entry) {
  const foundation::Orvane28DrawResult& result = entry.effective();
  if (result.balls.size() != 3) return std::nullopt;
  for (const std::int64_t ball : result.balls) {
    if (ball < 0 || ball > 9) return std::nullopt;
  }
  const auto period = manualPeriodNumber(result.period);
  if (!period) return std::nullopt;

  V3HistoryRecord record;
  record.period = *period;
  record.openAt = result.openedAt;
  record.bizDay = Orvane2BizDay::string(result.openedAt, Orvane2BizDay::shanghaiCalendar());
  record.ball1 = static_cast<int>(result.balls[0]);
  record.ball2 = static_cast<int>(result.balls[1]);
  record.ball3 = static_cast<int>(result.balls[2]);
  record.sum = record.ball1 + record.ball2 + record.ball3;
  record.size = record.sum < 14 ? "小" : "大";
  record.parity = record.sum % 2 == 0 ? "双" : "单";
  record.extreme = record.sum <= 5 ? "极小" : (record.sum >= 22 ? "极大" : "普通");
  if (record.sum == 13) {
    record.combo = "小单和";
  } else if (record.sum == 14) {
    record.combo = "大双和";
  } else {
    record.combo = record.size + record.parity;
  }
  record.isLeopard = record.ball1 == record.ball2 && record.ball2 == record.ball3;
  if (!entry.official) {
    record.source = "manual-pending";
  } else if (entry.official->balls != entry.original.balls) {
    record.source = "manual-corrected";
  } else {
    record.source = "manual-verified";
  }
  return record;
}

void V3ManualDrawClockBinding::connect(std::shared_ptr<V3DrawTimingRuntime> timing) {
  std::lock_guard guard(lock_);
  timing_ = std::move(timing);
}

asio::awaitable<std::optional<V3ManualDrawTarget>> V3ManualDrawClockBinding::target(kit::Uuid userID,
                                                                                   kit::Instant now) {
  std::shared_ptr<V3DrawTimingRuntime> timing;
  {
    std::lock_guard guard(lock_);
    timing = timing_;
  }
  if (!timing) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  co_return co_await timing->manualDrawTarget(userID, now);
}

}  // namespace orv::history
