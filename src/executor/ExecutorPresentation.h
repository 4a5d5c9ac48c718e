#pragma once

// What the main window is shown of the executor root: the account cards, the homepage display
// snapshot, the feed that carries snapshots to one window connection, and the error of a refresh of an
// account's quota by hand. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "distribution/AccountDistributionSnapshot.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "executor/ManagementPresentation.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Decimal.h"
#include "kit/Error.h"
#include "kit/LatestValueStream.h"
#include "kit/Uuid.h"

namespace orv::config {
struct V3LocalAccountRecord;
}
namespace orv::scheduler {
class SchedulerModel;
}

namespace orv::executor {

// Why a refresh of an account's quota by hand gave nothing; its message is for the user.
class ManualRefreshError : public kit::Error {
 public:
  enum class Kind { submitting, failed };
  static constexpr const char* kSubmittingText = "这个账号正在提交下单，额度稍后自动更新";
  static constexpr const char* kFailedText = "额度刷新失败，请稍后再试，或点「网页」查看账号是否仍在登录";

  explicit ManualRefreshError(Kind kind);
  Kind kind() const noexcept { return kind_; }
  friend bool operator==(const ManualRefreshError& a, const ManualRefreshError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// An account's share in tenths ("10": the whole amount) when the text is plain decimal digits with an
// optional fraction ("7.5"); nothing for any other text.
std::optional<kit::Decimal> accountShareFactor(std::string_view text);

// The card's view of a proxy's last check: "<n>ms" is connected(n), n a signed whole number (0 when
// the rest is not one); any other text failed(text); no text notChecked.
AccountCardProxyStatus proxyCheckStatus(const std::optional<std::string>& checkedText);

// What one display snapshot collected before it builds its cards; every card of the snapshot sees the
// same values.
struct AccountCardInputs {
  std::map<kit::Uuid, foundation::AccountPlatformFacts> facts;  // display facts by account UUID
  std::map<kit::Uuid, std::string> statusTexts;                  // facts status text by account UUID
  // The accounts whose distribution snapshot holds a pause for a manual decision.
  std::set<foundation::AccountID> manualAssistance;
  std::optional<ManagementPresentation> management;
};

// One account card: the record with the collected values and the scheduler model's current state
// (groups, online and restore-failed accounts, proxies, current period). Never fails.
AccountCardPresentationSnapshot accountCard(const config::V3LocalAccountRecord& record,
                                            const scheduler::SchedulerModel& model, const AccountCardInputs& inputs);

// The snapshots of one window connection: the last one published and the streams of the connection's
// refresh loops. A start or stop raises the revision at its start and its end, so that a periodic
// snapshot assembled meanwhile is dropped. Each stream keeps only the newest snapshot its reader has
// not taken yet. Main thread; used by the display connection alone.
class ExecutorImmediateDisplayFeed {
 public:
  using Stream = kit::LatestValueStream<HomepageDisplaySnapshot>;

  std::int64_t revision = 0;
  HomepageDisplaySnapshot last;
  std::map<kit::Uuid, std::shared_ptr<Stream>> continuations;

  // Stores the snapshot as `last` and hands it to every open stream of the connection.
  void publish(HomepageDisplaySnapshot snapshot);
};

}  // namespace orv::executor
