#include "history/V3DrawTiming.h"

#include <array>
#include <utility>

namespace orv::history {

namespace {

struct TimingErrorText {
  std::string_view name;
  std::string_view description;
};

constexpr std::array<TimingErrorText, 11> kTimingErrorTexts{{
    {"unavailable", "当前用户的时间设置不可用，请重新登录。"},
    {"invalidSlot", "校准时间不在官方开奖时刻，请按历史记录核对日期和时分秒。"},
    {"invalidTime", "请填写有效的北京时间，格式为 HH:mm:ss。"},
    {"invalidWindowOrder", "软件停盘须早于预热，预热须早于恢复。"},
    {"invalidPeriod", "请输入有效的已开奖期号。"},
    {"periodNotInHistory", "历史库没有这个已开奖期号，请换一个已收录的期号。"},
    {"futureAnchor", "校准必须使用已经开出的期号和时间，不能使用未来时间。"},
    {"anchorConflict", "输入的期号或时间与已有真实开奖记录不一致，未保存。"},
    {"invalidSeal", "封盘提前时间必须为 0–209 的整数秒。"},
    {"invalidDistribution", "额度须为非负数，封盘时间须为 1–209 秒，提交时间须为 0–10000 毫秒。"},
    {"corruptSettings", "时间设置文件损坏，已保留原文件，未覆盖。"},
}};

template <class T, class... Args>
asio::awaitable<T> failTimingUnavailable(Args...) {
  (void)co_await asio::this_coro::executor;  // throws when awaited, not when called
  throw V3DrawTimingException(V3DrawTimingError::unavailable);
}

V3DrawTimingConnection makeDisconnected() {
  V3DrawTimingConnection port;
  port.isConnected = false;
  port.snapshot = [](kit::Instant at) { return failTimingUnavailable<V3DrawTimingSnapshot>(at); };
  port.saveAnchor = [](std::string p, kit::Instant at) { return failTimingUnavailable<void>(std::move(p), at); };
  port.calibratePeriod = [](std::string p) { return failTimingUnavailable<void>(std::move(p)); };
  port.saveWindow = [](int i, std::vector<std::string> t) { return failTimingUnavailable<void>(i, std::move(t)); };
  port.saveSeal = [](int s) { return failTimingUnavailable<void>(s); };
  port.saveDistribution = [](int s, kit::Decimal q, std::int64_t d) { return failTimingUnavailable<void>(s, q, d); };
  port.toggleSound = [] { return failTimingUnavailable<void>(); };
  return port;
}

}  // namespace

std::string_view toString(V3DrawTimingError error) { return kTimingErrorTexts[static_cast<std::size_t>(error)].name; }

std::string_view description(V3DrawTimingError error) {
  return kTimingErrorTexts[static_cast<std::size_t>(error)].description;
}

V3DrawTimingException::V3DrawTimingException(V3DrawTimingError error)
    : kit::Error(std::string(toString(error)), std::string(description(error))), error_(error) {}

V3DrawTimingConnection V3DrawTimingConnection::make(decltype(snapshot) snapshot, decltype(saveAnchor) saveAnchor,
                                                    decltype(saveWindow) saveWindow, decltype(saveSeal) saveSeal,
                                                    decltype(toggleSound) toggleSound) {
  V3DrawTimingConnection port = makeDisconnected();
  port.isConnected = true;
  port.snapshot = std::move(snapshot);
  port.saveAnchor = std::move(saveAnchor);
  port.saveWindow = std::move(saveWindow);
  port.saveSeal = std::move(saveSeal);
  port.toggleSound = std::move(toggleSound);
  return port;
}

const V3DrawTimingConnection& V3DrawTimingConnection::disconnected() {
  static const V3DrawTimingConnection port = makeDisconnected();
  return port;
}

}  // namespace orv::history
