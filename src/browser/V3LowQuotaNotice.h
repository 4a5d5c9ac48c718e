#pragma once

// The notice shown when accounts were taken out of distribution because their actual quota fell
// below their minimum: which observations are due a notice (once per low-quota episode and minimum),
// the text of the notice, and one floating panel that lists them until the user dismisses it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Uuid.h"

namespace Gtk {
class Window;
class Label;
}  // namespace Gtk

namespace orv::browser {

struct V3LowQuotaObservation {
  kit::Uuid accountID;
  std::string name;
  bool enabled = false;
  std::optional<kit::Decimal> actual;
  kit::Decimal minimum;
};

struct V3LowQuotaNotice {
  kit::Uuid accountID;
  std::string name;
  kit::Decimal actual;
  kit::Decimal minimum;

  // "<name>：实际额度 <actual>，低于最低实际额度 <minimum>，已自动停用。"
  std::string message() const;
  friend bool operator==(const V3LowQuotaNotice&, const V3LowQuotaNotice&) = default;
};

// An amount as plain decimal text: sign, integer digits, and a fraction only when it has one.
std::string plainAmountText(const kit::Decimal& amount);

class V3LowQuotaNoticeTracker {
 public:
  // The notices due now, in the order of the observations that produced them.
  std::vector<V3LowQuotaNotice> update(const std::vector<V3LowQuotaObservation>& observations);
  // Forgets the notice given for the account, so that its next low observation gives one again.
  void forget(const kit::Uuid& accountID) { notifiedMinimum_.erase(accountID); }

 private:
  std::map<kit::Uuid, kit::Decimal> notifiedMinimum_;
};

class V3LowQuotaNoticePresenter {
 public:
  static constexpr const char* kTitle = "账号额度不足，已自动停用";
  static constexpr const char* kButton = "知道了";

  V3LowQuotaNoticePresenter();
  ~V3LowQuotaNoticePresenter();
  V3LowQuotaNoticePresenter(const V3LowQuotaNoticePresenter&) = delete;
  V3LowQuotaNoticePresenter& operator=(const V3LowQuotaNoticePresenter&) = delete;

  // The one presenter of the process (main thread).
  static V3LowQuotaNoticePresenter& shared();

  // The notices' lines joined by line feeds, then a blank line and the closing sentence.
  static std::string message(const std::vector<V3LowQuotaNotice>& notices);

  // Adds the notices (a later one of an account replaces the earlier) and shows the panel, transient
  // for `parent` when one is given. Nothing changes for an empty list or a check answering false.
  void enqueue(const std::vector<V3LowQuotaNotice>& notices, std::function<bool()> isCurrent = [] { return true; },
               Gtk::Window* parent = nullptr);
  // The button's action: forgets the notices and hides the panel (kept for reuse).
  void dismiss();

  // The notices listed, sorted by name, and the panel's state, for inspection.
  std::vector<V3LowQuotaNotice> shownForValidation() const;
  std::string textForValidation() const;
  bool isShowingForValidation() const;

 private:
  void present(Gtk::Window* parent);
  void close();

  std::map<kit::Uuid, V3LowQuotaNotice> shown_;
  std::function<bool()> isCurrent_ = [] { return true; };
  std::unique_ptr<Gtk::Window> panel_;
  Gtk::Label* text_ = nullptr;
};

}  // namespace orv::browser
