#pragma once

// The plain-text records of each period in the user's "exports/分销记录" folder: how a period's plan
// was split ("分销-<period>.txt"), what was submitted or why nothing was ("提交-<period>.txt"), and the
// accounts as they were at the last distribution ("账号设定.txt"). Written whole and atomically; never
// read back. Every write ignores its own failure: the ledger is the record of truth.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionAllocatorModels.h"
#include "executor/DistributionSettingsStore.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Clock.h"
#include "kit/Decimal.h"
#include "kit/FileSystem.h"
#include "kit/TimeZone.h"
#include "kit/Uuid.h"

namespace orv::executor {

// The display name of a play: the catalog's name, or the play ID's text for a play it does not know.
struct StrategyPlayCatalogNames {
  static std::string name(const foundation::PlayID& playID);
};

class V3DistributionReportWriter {
 public:
  // One account as the reports show it.
  struct AccountLine {
    kit::Uuid id;
    std::string name;
    std::string share;
    bool enabled = false;
    std::string statusText;
  };

  // Keeps the folder and tries to make it (with its parents, mode 0700); a failure is ignored. Time
  // stamps are taken from `clock`, in `zone` ("Asia/Shanghai" from the system when not given; the
  // fixed UTC+8 of Beijing time when the system has no zone data).
  explicit V3DistributionReportWriter(std::filesystem::path directory,
                                      const kit::Clock& clock = kit::SystemClock::instance(),
                                      std::optional<kit::TimeZone> zone = std::nullopt,
                                      kit::FileSystem& fs = kit::FileSystem::real());

  const std::filesystem::path& directory() const noexcept { return directory_; }
  // <applicationSupportRoot>/Orvane28StrategyV3/Users/<lower-case user UUID>/exports/分销记录.
  static std::filesystem::path directory(const std::filesystem::path& applicationSupportRoot,
                                         const foundation::UserID& userID);

  // The distribution report of one frozen cycle, as writePeriod writes it.
  std::string periodText(const foundation::PeriodID& targetPeriod, const foundation::PeriodID& drawPeriod,
                         const distribution::DistributionAllocatorOutput& allocation, std::string_view settingsText,
                         const std::vector<AccountLine>& accounts, std::string_view strategyName) const;
  // Replaces "分销-<target>.txt" with the report of one cycle.
  void writePeriod(const foundation::PeriodID& targetPeriod, const foundation::PeriodID& drawPeriod,
                   const distribution::DistributionAllocatorOutput& allocation, std::string_view settingsText,
                   const std::vector<AccountLine>& accounts, std::string_view strategyName) const;
  // Replaces "分销-<target>.txt" with the reports of several cycles of the period (each a periodText),
  // in the given order, one empty line between two reports.
  void writePeriodReports(const foundation::PeriodID& targetPeriod, const std::vector<std::string>& reports) const;
  // Replaces "提交-<target>.txt" with the record of a period that was not distributed.
  void writeSkipped(const foundation::PeriodID& targetPeriod, std::string_view reason) const;
  // Replaces "提交-<target>.txt" with a header and the given lines.
  void writeSubmission(const foundation::PeriodID& targetPeriod, const std::vector<std::string>& lines) const;
  // Replaces "账号设定.txt".
  void writeAccounts(const std::vector<AccountLine>& accounts, std::string_view settingsText) const;

  // "yyyy-MM-dd HH:mm:ss（北京时间）" of the clock's current time.
  std::string timestamp() const;
  // Two decimals, halves away from zero, no grouping: 2.345 → "2.35", 1234.5 → "1234.50".
  static std::string money(const kit::Decimal& value);
  // ×100, two decimals at most, trailing zeros dropped, "%": 0.019 → "1.9%", 0.02 → "2%".
  static std::string percent(const kit::Decimal& value);
  // Fills the text with spaces to `width` columns (ASCII characters take one, others two); a wider
  // text is returned whole.
  static std::string pad(std::string_view text, std::size_t width);
  static std::size_t displayWidth(std::string_view text);
  static std::string_view reasonText(distribution::DistributionAccountExclusionReason reason) noexcept;
  static std::string_view failureText(distribution::DistributionAllocationFailureReason reason) noexcept;
  // Writes the whole text atomically, then gives the file mode 0600; both ignore failure.
  void write(std::string_view text, const std::filesystem::path& file) const;

 private:
  std::filesystem::path directory_;
  const kit::Clock* clock_;
  std::optional<kit::TimeZone> zone_;
  kit::FileSystem* fs_;
};

// The last six characters of an account's upper-case UUID text: its name where it has none.
std::string shortAccountName(const kit::Uuid& accountID);

// "分销方式 …｜金额 …｜虚货取整 …｜奥凡2.0 …｜网盘 …" of the user's settings.
std::string reportSettingsText(const DistributionSettingsValues& values);

// The state of one account in the reports: "需要人机验证" when its live values hold login_status
// "待验证", else "未登录" without a snapshot, else by connection ("未登录", "在线", "掉线"); then
// "，等人工处理" when the snapshot carries a manual-assistance pause.
std::string reportAccountStatusText(const std::map<std::string, std::string>& liveValues,
                                    const distribution::AccountDistributionSnapshot* snapshot);

// The distribution reports of the recent cycles, for the assigned-plans mode where a period has one
// cycle per account: the period's file is written from every retained cycle of that period, in
// freeze order, so one account's freeze does not wipe the others' reports. Keeps the `capacity` most
// recently frozen cycles, and every cycle of the period last recorded however many there are. Plain
// value, used on its owner's executor.
class DistributionPeriodReportBook {
 public:
  explicit DistributionPeriodReportBook(std::size_t capacity = 8) : capacity_(capacity) {}
  // Keeps (or replaces) the cycle's report and returns the reports of every retained cycle of the
  // period, oldest freeze first.
  std::vector<std::string> record(const kit::Uuid& cycleID, const foundation::PeriodID& targetPeriod,
                                  std::string report);
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    kit::Uuid cycleID;
    std::string period;
    std::string report;
  };
  std::size_t capacity_;
  std::deque<Entry> entries_;
};

}  // namespace orv::executor
