#include "assistant/GlobalDistributionTeardown.h"

namespace orv::assistant {

using Policy = GlobalDistributionTeardownPolicy;

std::map<std::string, std::string> Policy::Outcome::logFields() const {
  return {{"account_id", accountID.rawValue()},
          {"period", period},
          {"plan_id", planID},
          {"disposition", std::string(foundation::toString(disposition))},
          {"trigger", std::string(foundation::toString(trigger))}};
}

std::string_view Policy::userMessage(Disposition disposition) {
  switch (disposition) {
    case Disposition::discardNotSent:
      return "还没发出 —— 本期不下了";
    case Disposition::letAccountFinish:
      return "已经提交 —— 由账号自己走完验证";
    case Disposition::manualCard:
      break;
  }
  return "不确定发出去没有 —— 请到平台看一眼再决定重发或删除";
}

Policy::Disposition Policy::disposition(SendEvidence sendEvidence) {
  switch (sendEvidence) {
    case SendEvidence::definitelyNotSent:
      return Disposition::discardNotSent;
    case SendEvidence::sent:
      return Disposition::letAccountFinish;
    case SendEvidence::unknown:
      break;
  }
  return Disposition::manualCard;
}

Policy::Disposition Policy::disposition(std::optional<ExecutionStatus> executionStatus) {
  if (!executionStatus) return Disposition::discardNotSent;
  switch (*executionStatus) {
    case ExecutionStatus::blockedBeforeSend:
    case ExecutionStatus::preparing:
    case ExecutionStatus::failed:
      return Disposition::discardNotSent;
    case ExecutionStatus::submitting:
    case ExecutionStatus::unknown:
      return Disposition::manualCard;
    case ExecutionStatus::submittedUnverified:
    case ExecutionStatus::verified:
    case ExecutionStatus::manualRetryPending:
    case ExecutionStatus::manualRetryReleased:
    case ExecutionStatus::loginRecoveryRetryReleased:
    case ExecutionStatus::manualDeleted:
      break;
  }
  return Disposition::letAccountFinish;
}

Policy::Disposition Policy::disposition(std::optional<ExecutionStatus> executionStatus, SendEvidence sendEvidence) {
  if (executionStatus == ExecutionStatus::failed && sendEvidence != SendEvidence::definitelyNotSent) {
    return Disposition::manualCard;
  }
  return disposition(executionStatus);
}

std::vector<Policy::Outcome> Policy::teardown(const std::vector<Share>& shares, Trigger trigger) {
  std::vector<Outcome> outcomes;
  outcomes.reserve(shares.size());
  for (const auto& share : shares) {
    outcomes.push_back(
        Outcome{share.accountID, share.period, share.planID, disposition(share.status, share.sendEvidence), trigger});
  }
  return outcomes;
}

std::optional<std::string> Policy::manualCardNotice(const std::vector<Outcome>& outcomes) {
  std::size_t count = 0;
  for (const auto& outcome : outcomes) count += outcome.disposition == Disposition::manualCard ? 1 : 0;
  if (count == 0) return std::nullopt;
  return "本期有 " + std::to_string(count) + " 份不确定发出去没有，请到平台看一眼，再决定重发或删除。";
}

}  // namespace orv::assistant
