#pragma once

// What becomes of every account's share of a period when a global distribution is torn down: a share
// that certainly did not leave is dropped, a submitted one is left to its account, and one of which
// nobody knows whether it left goes before the user as a card.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ExecutionVocabulary.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"

namespace orv::assistant {

struct GlobalDistributionTeardownPolicy {
  enum class Trigger { stopped, removedFromRoster, restart };
  enum class Disposition { discardNotSent, letAccountFinish, manualCard };

  // One account's share of the period as the teardown receives it.
  struct Share {
    foundation::AccountInstanceID accountID;
    std::string period;
    std::string planID;
    std::optional<ExecutionStatus> status;  // none: no execution record
    // What the execution record knows of the send; definitelyNotSent without a record.
    SendEvidence sendEvidence = SendEvidence::definitelyNotSent;
  };

  struct Outcome {
    foundation::AccountInstanceID accountID;
    std::string period;
    std::string planID;
    Disposition disposition;
    Trigger trigger;
    // account_id, period, plan_id, disposition and trigger (raw values).
    std::map<std::string, std::string> logFields() const;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  static std::string_view userMessage(Disposition disposition);
  static Disposition disposition(SendEvidence sendEvidence);
  static Disposition disposition(std::optional<ExecutionStatus> executionStatus);
  // As above, except that a failed record whose request may have left (evidence other than
  // definitelyNotSent) is a manual card: a refusal that cannot be proven must not vanish.
  static Disposition disposition(std::optional<ExecutionStatus> executionStatus, SendEvidence sendEvidence);
  // One outcome per share, in order.
  static std::vector<Outcome> teardown(const std::vector<Share>& shares, Trigger trigger);
  // "本期有 n 份不确定发出去没有，请到平台看一眼，再决定重发或删除。" when n > 0.
  static std::optional<std::string> manualCardNotice(const std::vector<Outcome>& outcomes);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::GlobalDistributionTeardownPolicy::Trigger> {
  using E = assistant::GlobalDistributionTeardownPolicy::Trigger;
  static constexpr RawValueTable<E, 3> table{{{{E::stopped, "global_stopped"},
                                               {E::removedFromRoster, "removed_from_roster"},
                                               {E::restart, "restart_recovery"}}},
                                             "GlobalDistributionTeardownPolicy.Trigger"};
};
template <>
struct RawValues<assistant::GlobalDistributionTeardownPolicy::Disposition> {
  using E = assistant::GlobalDistributionTeardownPolicy::Disposition;
  static constexpr RawValueTable<E, 3> table{{{{E::discardNotSent, "discard_not_sent"},
                                               {E::letAccountFinish, "let_account_finish"},
                                               {E::manualCard, "manual_card"}}},
                                             "GlobalDistributionTeardownPolicy.Disposition"};
};
}  // namespace orv::foundation
