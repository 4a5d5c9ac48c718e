#pragma once

// One page of the archived submission history: the archived account sections of the page in a
// scrolling column, above a footer with a summary line, "上一页", "下一页" and "清除历史". The view keeps
// no history of its own: it shows the last page its host gave it and reaches the runtime only through
// the host's callbacks (build a section, page, clear). The host is the plan management centre, which
// builds the sections, sends the commands and, in the scheduler panel, turns the table edge to edge and
// docks the buttons in its own bar. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"

namespace orv::ui {

class V3Dialog;

class V3DistributionHistoryView : public Gtk::Box {
 public:
  using Page = executor::DistributionHistorySnapshot;
  using Entry = executor::V3DistributionHistoryEntry;
  using Account = executor::DistributionManagementAccountSnapshot;
  using Direction = executor::DistributionHistoryPageDirection;

  V3DistributionHistoryView();
  ~V3DistributionHistoryView() override;
  V3DistributionHistoryView(const V3DistributionHistoryView&) = delete;
  V3DistributionHistoryView& operator=(const V3DistributionHistoryView&) = delete;

  // --- What the host sets ---------------------------------------------------------------------------

  // Builds the archived section of one account (a new managed view); without it the page shows no
  // sections (its counts and empty label still follow the entries).
  std::function<Gtk::Widget*(const Account&)> makeAccountSection;
  // Asks for another page ("上一页" → previous, "下一页" → next); the view never asks for the newest.
  std::function<void(Direction)> onPage;
  // Clears the whole history (after the user confirmed). "清除历史" stays disabled while it is unset.
  void setOnClear(std::function<void()> onClear);
  // The scheduler panel's form: no insets, a borderless full-width group, scrollers always shown. Every
  // set rebuilds the page with the current entries and accounts.
  void setUsesEdgeToEdgeTable(bool edgeToEdge);
  bool usesEdgeToEdgeTable() const { return usesEdgeToEdgeTable_; }
  // The number of distinct periods among the entries last shown.
  int periodCount() const { return periodCount_; }

  // --- What the host calls --------------------------------------------------------------------------

  // Shows the page (rebuilt only when its entries, totals or accounts changed) and sets the buttons
  // and the summary: `busy` disables all three buttons; an error replaces the summary in red.
  void applySnapshot(const Page& page, bool busy, const std::optional<std::string>& error);
  // Rebuilds the content from `entries` and the stored accounts.
  void apply(const std::vector<Entry>& entries);
  // Takes the footer out (the list then reaches the bottom) and returns a new managed row of
  // "上一页", "下一页" and "清除历史" for the host's own bar; the summary is no longer shown. The buttons
  // keep their actions and are still enabled and disabled here. A second call returns an empty view.
  Gtk::Widget* detachFooter();

  // The buttons' actions.
  void previousPage();
  void nextPage();
  // Asks "确定清除全部提交历史？" as a sheet of the view's window (nothing without one); only
  // "清除历史" calls the host's clear.
  void confirmClear();

  // For tests.
  V3SettingsActionButton& previousButtonForValidation() { return *previousButton_; }
  V3SettingsActionButton& nextButtonForValidation() { return *nextButton_; }
  V3SettingsActionButton& clearButtonForValidation() { return *clearButton_; }
  // The summary line's text (also once detached, when it is no longer shown).
  const std::string& summaryForValidation() const { return summaryText_; }
  bool summaryIsDangerForValidation() const { return summaryDanger_; }
  const Gtk::Label& emptyLabelForValidation() const { return *emptyLabel_; }
  Gtk::Box& stackForValidation() { return *stack_; }
  Gtk::ScrolledWindow& scrollForValidation() { return *scroll_; }
  // The footer while inside the view, else none.
  Gtk::Widget* footerForValidation() const { return footer_; }
  std::shared_ptr<V3Dialog> clearDialogForValidation() const { return clearDialog_.lock(); }
  // How many times the content was rebuilt.
  int rebuildCountForValidation() const { return rebuilds_; }

 private:
  void setSummary(const std::string& text, bool danger);
  void refreshClearButton(bool busy);

  bool usesEdgeToEdgeTable_ = false;
  std::function<void()> onClear_;
  int periodCount_ = 0;
  Gtk::Box* footer_ = nullptr;
  V3SettingsActionButton* previousButton_ = nullptr;
  V3SettingsActionButton* nextButton_ = nullptr;
  std::optional<std::vector<Entry>> displayedEntries_;
  std::vector<Account> displayedAccounts_;
  std::vector<executor::DistributionManagementTotalsSnapshot> displayedTotals_;
  Page pageSnapshot_;
  Gtk::Overlay* body_ = nullptr;
  Gtk::Box* stack_ = nullptr;
  Gtk::ScrolledWindow* scroll_ = nullptr;
  Gtk::Label* emptyLabel_ = nullptr;
  Gtk::Label* summary_ = nullptr;  // none once the footer is detached
  std::string summaryText_ = "共 0 期";
  bool summaryDanger_ = false;
  V3SettingsActionButton* clearButton_ = nullptr;
  std::weak_ptr<V3Dialog> clearDialog_;
  int rebuilds_ = 0;
  kit::Lifeline lifeline_;
};

}  // namespace orv::ui
