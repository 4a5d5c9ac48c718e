#include "platform/V3PlatformWritePort.h"

#include <algorithm>
#include <set>

#include <boost/asio/this_coro.hpp>

#include "kit/Text.h"

namespace orv::platform {
namespace {

using foundation::AccountPlatformWriteResult;
using NotSent = AccountPlatformWriteResult::DefinitelyNotSent;
using Unknown = AccountPlatformWriteResult::OutcomeUnknown;

struct BoundaryFlag {
  bool crossed = false;
  bool started = false;
};

std::string flagText(bool value) { return value ? "true" : "false"; }

constexpr std::pair<std::string_view, std::string_view> kRefusalKeywords[] = {
    {"人机", "human_verification"}, {"captcha", "human_verification"}, {"封盘", "market_closed"},
    {"期号", "period"},             {"赔率", "odds"},                  {"额度", "quota"},
    {"余额", "balance"},            {"重复", "duplicate"},             {"登录", "login"}};

bool isPeriodText(std::string_view text) {
  return !text.empty() && text.size() <= 18 && kit::text::isAsciiDigits(text);
}

asio::awaitable<bool> isCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

void V3PlatformSubmissionNotes::set(std::string note, const foundation::AccountID& account) {
  std::lock_guard guard(lock_);
  notes_.insert_or_assign(account, std::move(note));
}

std::optional<std::string> V3PlatformSubmissionNotes::take(const foundation::AccountID& account) {
  std::lock_guard guard(lock_);
  const auto it = notes_.find(account);
  if (it == notes_.end()) return std::nullopt;
  auto note = std::move(it->second);
  notes_.erase(it);
  return note;
}

std::string V3PlatformWritePort::plain(const foundation::DecimalAmount& value) {
  return value.value().normalized().toString();
}

foundation::AccountPlatformWritePort V3PlatformWritePort::port() const {
  auto self = std::make_shared<V3PlatformWritePort>(*this);
  return {identity, [self](foundation::AccountSubmissionCommand command,
                           foundation::AccountPlatformWritePort::BoundaryCallback boundary) {
            return self->submit(std::move(command), std::move(boundary));
          }};
}

asio::awaitable<AccountPlatformWriteResult> V3PlatformWritePort::submit(
    foundation::AccountSubmissionCommand command,
    foundation::AccountPlatformWritePort::BoundaryCallback crossedBoundary) const {
  const auto action = command.identity;
  const auto& account = identity.accountID;
  const auto note = [&](std::string text) {
    if (notes) notes->set(std::move(text), account);
  };
  const auto notSent = [&](std::string code) -> AccountPlatformWriteResult { return NotSent{action, std::move(code)}; };
  const auto diagnose = [&](std::vector<std::string> lines) -> asio::awaitable<void> {
    if (diagnostic) co_await diagnostic(action.actionID, std::move(lines));
  };

  // Created before anything can fail: whatever goes wrong once the boundary has been crossed is never
  // reported as not sent.
  auto flag = std::make_shared<BoundaryFlag>();
  try {
    if (command.items.empty()) {
      note("没有可提交的项");
      co_return notSent("empty_command");
    }
    const auto& product = command.items.front().productID;
    if (std::any_of(command.items.begin(), command.items.end(),
                    [&](const auto& item) { return !(item.productID == product); })) {
      co_return notSent("mixed_product_batch");
    }
    // A command of another session never goes out through this account's page.
    if (!(command.identity.session == identity)) {
      note("未发出：identity_mismatch");
      co_return notSent("identity_mismatch");
    }
    auto items = command.items;
    const auto keyOf = [&](const foundation::AccountSubmissionItem& item) {
      const auto it = itemKeys.find(item.itemID);
      return it == itemKeys.end() ? std::string() : it->second;
    };
    std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
    std::vector<V3PlatformSubmissionRequest::Row> rows;
    for (const auto& item : items) {
      const auto it = itemKeys.find(item.itemID);
      if (it == itemKeys.end()) {
        note("命令缺少玩法键，未发出");
        co_return notSent("item_key_missing");
      }
      rows.push_back({it->second, plain(item.amount), plain(item.frozenOdds)});
    }

    bool retried = false;
    kit::Clock& pauseClock = clock != nullptr ? *clock : kit::SystemClock::instance();
    for (;;) {
      std::exception_ptr failure;
      std::optional<V3PlatformSubmissionResult> result;
      try {
        if (co_await isCancelled()) throw std::runtime_error("cancelled");
        if (preflight) {
          if (auto refusal = co_await preflight(action.targetPeriod)) {
            note("未发出：" + *refusal);
            co_return notSent(*refusal);
          }
        }
        const int timeout = requestTimeout ? co_await requestTimeout() : 12000;
        V3PlatformSubmissionRequest request(product.rawValue(), action.targetPeriod.rawValue(), rows,
                                            "s-" + action.actionID.rawValue().lowerString(), timeout);
        Callback arm = [flag, crossedBoundary](kit::Instant at) -> asio::awaitable<void> {
          if (crossedBoundary) co_await crossedBoundary(at);
          flag->crossed = true;
        };
        Callback started = [flag](kit::Instant) -> asio::awaitable<void> {
          flag->started = true;
          co_return;
        };
        result = co_await submitter(account, std::move(request), std::move(arm), std::move(started));
      } catch (...) {
        failure = std::current_exception();
      }

      if (failure) {
        const auto code = V3PlatformSubmissionReasons::reasonCode(failure);
        co_await diagnose({"reason_" + code, "armed_" + flagText(flag->crossed), "started_" + flagText(flag->started)});
        if (!flag->crossed && !retried && !(co_await isCancelled()) &&
            (code == "url_error_minus_1001" || code == "url_error_minus_1005")) {
          try {
            co_await pauseClock.sleepFor(retryPause);
          } catch (...) {
            co_return notSent("cancelled");
          }
          retried = true;
          continue;
        }
        V3PlatformSubmissionReasons::log(command, flag->crossed, flag->started, std::nullopt, 0, code, std::nullopt);
        if (flag->crossed) {
          note("提交过程异常，结果未知，待人工核对（" + code + "）");
          co_return Unknown{action, code};
        }
        note("未发出：" + code);
        co_return notSent(code);
      }

      const auto& r = *result;
      const auto n = items.size();
      V3PlatformSubmissionReasons::log(command, flag->crossed, flag->started, r.sendInvoked, r.status, r.reason,
                                       r.diagnostic);
      if (r.reason != "accepted_receipt") {
        std::vector<std::string> lines{"http_" + std::to_string(std::clamp<std::int64_t>(r.status, 0, 999)),
                                       "armed_" + flagText(flag->crossed), "send_invoked_" + flagText(r.sendInvoked),
                                       "recognized_" + flagText(r.recognized), "accepted_" + flagText(r.accepted)};
        if (r.diagnostic) {
          const auto& d = *r.diagnostic;
          for (auto line : {"event_" + d.event, "elapsed_ms_" + std::to_string(d.elapsedMilliseconds),
                            "ready_state_" + std::to_string(d.readyState), "response_observed_" + flagText(d.responseObserved),
                            "page_changed_" + flagText(d.pageChanged), "online_" + flagText(d.online),
                            "send_returned_" + flagText(d.sendReturned)}) {
            lines.push_back(std::move(line));
          }
        }
        co_await diagnose(std::move(lines));
      }
      if (!r.sendInvoked) {
        if (flag->crossed) {
          note("提交过程异常，结果未知，待人工核对（" + r.reason + "）");
          co_return Unknown{action, r.reason};
        }
        note("未发出：" + r.reason);
        co_return notSent(r.reason);
      }
      const auto returnedPeriod =
          isPeriodText(r.responsePeriod) ? foundation::PeriodID::make(r.responsePeriod) : std::nullopt;
      if (r.transportOK && r.recognized && !r.accepted) {
        const auto lowered = kit::text::toLower(r.message);
        std::string code = "unspecified";
        for (const auto& [keyword, word] : kRefusalKeywords) {
          if (lowered.find(keyword) != std::string::npos) {
            code = word;
            break;
          }
        }
        co_await diagnose({"platform_rejection_" + code});
        note(r.message.empty() ? std::string("平台明确拒绝") : "平台明确拒绝：" + r.message);
        co_return AccountPlatformWriteResult::platformResponse(action, false, returnedPeriod, {});
      }
      std::vector<foundation::AccountSubmissionReceiptItem> valid;
      std::set<std::string> seen;
      for (std::size_t i = 0; i < std::min(n, r.receiptItems.size()); ++i) {
        const auto& entry = r.receiptItems[i];
        if (!seen.insert(entry.oddNo).second) continue;
        const auto odds = kit::Decimal::parse(entry.odds);
        if (!odds || !(*odds > kit::Decimal::zero())) continue;
        try {
          valid.push_back({items[i].itemID, entry.oddNo, foundation::DecimalAmount(*odds)});
        } catch (const std::exception&) {
        }
      }
      const auto target = action.targetPeriod.rawValue();
      if (r.transportOK && r.recognized && r.accepted && r.responsePeriod == target && r.receiptItems.size() == n &&
          valid.size() == n) {
        note("平台回执成功，" + std::to_string(valid.size()) + " 张订单");
        co_return AccountPlatformWriteResult::platformResponse(action, true, returnedPeriod, std::move(valid));
      }
      std::string message;
      if (r.status != 0) {
        if (!r.transportOK) {
          message = "平台响应异常（HTTP " + std::to_string(r.status) + "），提交结果未知";
        } else if (!r.recognized) {
          message = "已收到平台响应，但无法识别提交结果";
        } else if (r.responsePeriod == target) {
          message = "回执订单不完整（返回 " + std::to_string(r.receiptItems.size()) + "，有效 " +
                    std::to_string(valid.size()) + "，应有 " + std::to_string(n) + "）";
        } else {
          message = "回执期号不匹配（返回 " + (r.responsePeriod.empty() ? std::string("空") : r.responsePeriod) +
                    "，目标 " + target + "）";
        }
      } else {
        const std::string s =
            r.diagnostic && r.diagnostic->responseObserved ? "未取得完整平台响应" : "未收到平台响应";
        if (r.reason == "timeout") {
          message = "请求超时，" + s + "，提交结果未知";
        } else if (r.reason == "aborted") {
          message = "请求中断，" + s + "，提交结果未知";
        } else if (r.reason == "csp_blocked") {
          message = "网页安全策略拦截了请求，未收到平台响应";
        } else if (r.reason == "script_failed") {
          message = "发送过程异常，" + s + "，提交结果未知";
        } else {
          message = "通信失败，" + s + "，提交结果未知";
        }
      }
      note(message + "，待人工核对");
      co_return Unknown{action, r.reason == "accepted_receipt" ? std::string("receipt_incomplete") : r.reason};
    }
  } catch (...) {
    // Nothing here throws on purpose (a diagnostic sink that fails, say): before the boundary it is
    // no send, after it the outcome is unknown.
    if (flag->crossed) {
      note("提交过程异常，结果未知，待人工核对（adapter_error）");
      co_return Unknown{action, "adapter_error"};
    }
    co_return notSent("adapter_error");
  }
}

}  // namespace orv::platform
