#pragma once

// The distribution screens of the homepage: the plan management centre (the centre of the scheduler
// machine's main window, or a window of its own) and the controller of the homepage's separate
// windows. Main thread only.
//

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "executor/HomepageDisplayPolicy.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Published.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "ui/DesignTokens.h"
#include "ui/SettingsControls.h"

namespace orv::ui {

class V3Dialog;
class V3DistributionHistoryView;
class V3HomepageDisplayModel;

// Whether the program was started with "--preview-scheduler-four-plays": an empty management centre in
// the scheduler panel then shows preview sections of invented accounts. Set by the program's entry
// before any window is made; a centre reads it when it is made.
void setPreviewSchedulerFourPlays(bool on);
bool previewSchedulerFourPlays();

// The widths of the order-line table's columns but the content column, which takes the rest of 986.
struct V3ManagementColumnWidths {
  double select = 64;
  double period = 75;
  double product = 85;
  double actual = 100;
  double virtualAmount = 100;
  double submission = 110;
  double verification = 300;
};

// Where a cell of a management table row stands: its left edge and width.
struct V3ManagementCellFrame {
  double x = 0;
  double width = 0;
  friend bool operator==(const V3ManagementCellFrame&, const V3ManagementCellFrame&) = default;
};

// One row of the management tables (column header, order line, account row, empty line): up to eight
// cells side by side over a background, a separator before every cell but the first. A cell is a text
// the row draws itself (centred or from the left, cut with "…", shown whole as tool tip) or a control
// centred in its cell at its natural size.
class V3ManagementRow : public Gtk::Widget {
 public:
  struct Text {
    std::string text;
    FontSpec font;
    Rgba color;
    bool leading = false;  // from the cell's left edge instead of centred
  };
  V3ManagementRow(const char* identifier, double height, Rgba background, V3ManagementColumnWidths widths);
  ~V3ManagementRow() override;
  void addText(Text text);
  // A control in the next cell (none: the cell stays empty). The row takes it.
  void addControl(Gtk::Widget* control);
  // A fill behind the first cell (the account row of an account that needs a person).
  void setFirstCellFill(std::optional<Rgba> fill) { firstCellFill_ = fill; }
  const std::string& identifier() const { return identifier_; }
  std::size_t cellCount() const { return cells_.size(); }
  // The text of a text cell, "" for a control cell.
  std::string textAt(std::size_t cell) const;
  Gtk::Widget* controlAt(std::size_t cell) const;
  Rgba background() const { return background_; }
  std::optional<Rgba> firstCellFill() const { return firstCellFill_; }
  double rowHeight() const { return height_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  struct Cell {
    std::optional<Text> text;
    Gtk::Widget* control = nullptr;
  };
  std::string identifier_;
  double height_;
  Rgba background_;
  V3ManagementColumnWidths widths_;
  void releaseControls();

  std::vector<Cell> cells_;
  std::optional<Rgba> firstCellFill_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The check box of one order line of a live section.
class V3ManagementSelectionButton : public V3DialogCheckbox {
 public:
  V3ManagementSelectionButton(foundation::AccountID accountID, foundation::ActionID actionID);
  const foundation::AccountID accountID;
  const foundation::ActionID actionID;
};

// The "全选" check box of a section's column header (off, on or mixed).
class V3ManagementSelectAllButton : public V3DialogCheckbox {
 public:
  explicit V3ManagementSelectAllButton(foundation::AccountID accountID);
  const foundation::AccountID accountID;
};

// An action button of a section's account row: 64 wide, 23 high, carrying the command it sends.
class V3ManagementActionButton : public V3SettingsActionButton {
 public:
  V3ManagementActionButton(const std::string& title, Kind kind, executor::HomepageUICommand command);
  const executor::HomepageUICommand command;
};

// The plan management centre ("分销计划管理中心") over the homepage model: page "分销提交" shows one
// section a live account of the current period (its order lines, selection and actions), page
// "提交历史" the archived submission history. Snapshots come in through the model's observer; commands
// leave through the model's send. Sections are rebuilt whole from the latest snapshot.
class V3DistributionManagementSectionsView : public Gtk::Box {
 public:
  using Account = executor::DistributionManagementAccountSnapshot;
  using Totals = executor::DistributionManagementTotalsSnapshot;
  using Selection = std::map<foundation::AccountID, std::set<foundation::ActionID>>;
  using Periods = std::map<foundation::AccountID, foundation::PeriodID>;

  static constexpr double kHeaderHeight = 28;
  static constexpr double kRowHeight = 30;
  static constexpr double kAccountRowHeight = 34;
  static constexpr int kPanelRows = 25;

  explicit V3DistributionManagementSectionsView(std::shared_ptr<V3HomepageDisplayModel> model);
  ~V3DistributionManagementSectionsView() override;
  V3DistributionManagementSectionsView(const V3DistributionManagementSectionsView&) = delete;
  V3DistributionManagementSectionsView& operator=(const V3DistributionManagementSectionsView&) = delete;

  // Switches to the scheduler panel's layout: no title or header, a frozen column header above the
  // sections, rows fitted to the panel, and a bottom bar 45 high with the page selector in its centre
  // and the history page's buttons at its right. Once entered it stays; a second call changes nothing.
  void installSchedulerBottomBar();
  bool fillsSchedulerPanel() const { return fillsSchedulerPanel_; }

  // Moves the title and the header row into `window`'s titlebar (a Gtk::HeaderBar). For the centre
  // shown in a window of its own; a second call changes nothing.
  void installTitlebar(Gtk::Window& window);
  // Re-places the titlebar's title and header for a window `frameWidth` wide.
  void updateTitlebarWidth(double frameWidth);
  // The width of the titlebar's host for a window `frameWidth` wide: room for the window buttons
  // (88) is left, and the host never gets narrower than 600.
  static double titlebarHostWidth(double frameWidth);

  const std::shared_ptr<V3HomepageDisplayModel>& model() const { return model_; }

  // --- Gates -------------------------------------------------------------------------------------
  // Whether `command` may be sent now: the model can send it, and a retry only while scheduling runs.
  bool allows(const executor::HomepageUICommand& command) const;
  static bool isRetry(const executor::HomepageUICommand& command);
  // The snapshot's scheduler state is running (false without a snapshot).
  bool schedulerRunning() const;

  // --- Pure rules --------------------------------------------------------------------------------
  // The title: "计划内容：" and the content after its first " ｜ " piece (the whole content when it has
  // no other piece); without content "分销计划管理中心", or "当前策略：" and the strategy's name.
  static std::string titleText(const std::optional<std::string>& planContent, const std::string& strategyName);
  // "<distinct accounts> 个账号 ｜ 期号 <first account's period>", "" without accounts.
  static std::string countText(const std::vector<Account>& accounts);
  // "分销合计 <plan> ｜ 完成实货 <actual> ｜ 完成虚货 <virtual>" for totals of `period`, else "".
  static std::string totalsText(const std::optional<Totals>& totals, const std::optional<foundation::PeriodID>& period);
  static constexpr const char* kTotalsTip =
      "本期策略计划总金额；完成金额仅统计账本已确认成功的明细（含人工确认），未发出、失败和待确认不计入。";
  // The height of one of the panel's 25 rows when they and the 24 hairlines between them fill
  // `contentHeight` exactly; never below 1.
  static double fittedRowHeight(double contentHeight, double hairline);
  // Empty lines needed below the sections to fill the panel's 25 rows (a preview section takes 5).
  static int fillerRowCount(const std::vector<Account>& accounts, std::size_t previewSections);
  // The selection each account starts a rebuild with: kept while its period stays, else the
  // runtime's selection; lines no longer shown drop out; departed accounts are forgotten.
  static std::pair<Selection, Periods> carrySelection(const std::vector<Account>& accounts, const Selection& selected,
                                                      const Periods& periods);
  // The commands of a section's buttons for a selection.
  struct SectionCommands {
    executor::HomepageUICommand verify;
    executor::HomepageUICommand confirm;
    executor::HomepageUICommand retryEntire;
    executor::HomepageUICommand retry;
    executor::HomepageUICommand abandon;
  };
  static SectionCommands sectionCommands(const Account& account, const std::set<foundation::ActionID>& selection);
  // The name column: 96 in the scheduler panel, else the widest name + 20 held within 96-160.
  static double nameColumnWidth(double widestName, bool fillsSchedulerPanel);
  // Where the cells of a row `rowWidth` wide stand: eight cells, or seven when `merged` (product and
  // content as one cell, the account row).
  static std::vector<V3ManagementCellFrame> columnFrames(double rowWidth, const V3ManagementColumnWidths& widths,
                                                         bool merged = false);
  // The tags' texts: every "回执" removed; a verification beginning with "回执齐全" reads "齐全".
  static std::string submissionTagText(const std::string& status);
  static std::string verificationTagText(const std::string& status);

  // --- For tests ---------------------------------------------------------------------------------
  int currentPage() const { return currentPage_; }
  void showPageForValidation(int index);
  int accountSectionCount() const { return accountSectionCount_; }
  double effectiveRowHeight() const { return fillsSchedulerPanel_ ? fittedRowHeight_ : kRowHeight; }
  int emptyRowCount() const { return emptyRowCount_; }
  int panelFillerRowCount() const { return panelFillerRowCount_; }
  const Selection& selectionForValidation() const { return selectedByAccount_; }
  const std::vector<V3ManagementActionButton*>& actionButtonsForValidation() const { return actionButtons_; }
  const std::vector<V3ManagementSelectionButton*>& selectionControlsForValidation() const { return selectionControls_; }
  const std::vector<V3ManagementSelectAllButton*>& selectAllControlsForValidation() const { return selectAllControls_; }
  Gtk::Label& titleForValidation() { return *title_; }
  Gtk::Label& countLabelForValidation() { return *countLabel_; }
  Gtk::Label& totalsLabelForValidation() { return *totalsLabel_; }
  V3PillSelector& pageSelectorForValidation() { return *pageSelector_; }
  Gtk::Box& stackForValidation() { return stack_; }
  Gtk::ScrolledWindow* processingScrollForValidation() { return processingScroll_; }
  Gtk::Widget& historyPageForValidation() { return historyHost_; }
  V3DistributionHistoryView& historyViewForValidation() { return *historyView_; }
  V3ManagementRow* frozenHeaderForValidation() { return frozenHeader_; }
  Gtk::Widget* bottomBarForValidation() { return bottomBar_; }
  Gtk::Widget* historyFooterForValidation() { return historyFooter_; }
  // The abandon confirmation last asked (none before one).
  std::shared_ptr<V3Dialog> abandonDialogForValidation() const { return abandonDialog_.lock(); }
  // Rebuilds now from the latest accounts (as a selection change does).
  void rebuildForValidation() { apply(latestAccounts_, true); }
  // Makes a whole section for `account` as a live section would be (benchmarks).
  Gtk::Widget* makeSectionForValidation(const Account& account) { return makeSection(account, false, false); }

 private:
  void snapshotChanged(const std::optional<executor::HomepageDisplaySnapshot>& snapshot);
  void planContentChanged(const std::optional<std::string>& content);
  void showPage(int index);
  void refreshHeader();
  void apply(const std::vector<Account>& accounts, bool force = false);
  void scheduleFit();
  void fitRows();
  void placeFiller();
  void retire(Gtk::Widget& widget);

  // Sections.
  Gtk::Widget* makeSection(const Account& account, bool archived, bool preview);
  Gtk::Widget* makeEmptyTable(std::optional<int> rowCount = std::nullopt);
  Gtk::Widget* makePreviewTable();
  V3ManagementRow* makeHeaderRow(const char* identifier, Gtk::Widget* selectControl, V3ManagementColumnWidths widths,
                                 bool emptyTableTitles);
  double widestName(bool archived) const;
  double measureWidestName(bool archived) const;

  // Handlers of the controls.
  void selectionChanged(V3ManagementSelectionButton& button);
  void selectAllChanged(V3ManagementSelectAllButton& button);
  void action(V3ManagementActionButton& button);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool fillsSchedulerPanel_ = false;
  int emptyRowCount_ = 10;
  double fittedRowHeight_ = kRowHeight;
  int panelFillerRowCount_ = -1;
  bool previewsFourPlays_ = false;
  std::vector<std::string> previewNames_;

  // Managed: the title and the header may move into a window's titlebar, and the page selector into
  // the bottom bar; their containers own them.
  Gtk::Label* title_ = nullptr;
  Gtk::Box* header_ = nullptr;
  Gtk::Label* countLabel_ = nullptr;
  Gtk::Label* totalsLabel_ = nullptr;
  V3PillSelector* pageSelector_ = nullptr;
  Gtk::Box body_{Gtk::Orientation::VERTICAL};
  Gtk::Overlay bodyOverlay_;
  Gtk::ScrolledWindow* processingScroll_ = nullptr;
  Gtk::Box stack_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Label emptyLabel_;
  Gtk::Box historyHost_{Gtk::Orientation::VERTICAL};
  V3DistributionHistoryView* historyView_ = nullptr;
  V3ManagementRow* frozenHeader_ = nullptr;
  Gtk::Widget* bottomBar_ = nullptr;
  Gtk::Widget* historyFooter_ = nullptr;
  Gtk::Widget* filler_ = nullptr;
  Gtk::Box* titlebarHost_ = nullptr;

  std::optional<kit::Uuid> observer_;
  kit::Published<std::optional<std::string>>::Observation planSubscription_;
  std::optional<std::string> planContent_;
  bool planContentSeen_ = false;

  std::vector<Account> latestAccounts_;
  bool didApplyAccounts_ = false;
  std::optional<std::string> appliedError_;
  Selection selectedByAccount_;
  Periods periodByAccount_;
  int accountSectionCount_ = 0;
  int currentPage_ = 0;
  std::vector<V3ManagementActionButton*> actionButtons_;
  std::vector<V3ManagementSelectionButton*> selectionControls_;
  std::vector<V3ManagementSelectAllButton*> selectAllControls_;
  std::weak_ptr<V3Dialog> abandonDialog_;

  mutable std::optional<double> widestLiveName_;
  mutable std::optional<double> widestArchivedName_;
  std::vector<Gtk::Widget*> retired_;
  sigc::connection retireIdle_;
  sigc::connection fitIdle_;
  sigc::connection pageSizeChanged_;
};

// The homepage's separate windows, at most one per kind, each made on first use and only hidden when
// closed by its close button, Control-W or Escape (its content and state stay for the next present).
// The windows go with the controller.
//
// distributionSettings: "调度设置" in the scheduler machine ("分销设置" otherwise), the unified
// distribution settings form with its heading, 1050 × 560, at least 1050 × 440.
// distributionManagement: "计划管理中心", the plan management centre with its title and header in the
// window's titlebar (placed anew whenever the window is resized or becomes active), 1050 × 982, at
// least as large. Neither has a maximum size.
class V3AuxiliaryWindowController {
 public:
  explicit V3AuxiliaryWindowController(std::shared_ptr<V3HomepageDisplayModel> model);
  ~V3AuxiliaryWindowController();
  V3AuxiliaryWindowController(const V3AuxiliaryWindowController&) = delete;
  V3AuxiliaryWindowController& operator=(const V3AuxiliaryWindowController&) = delete;

  // Shows the window of `kind` in front with the focus, making it first when needed.
  void present(executor::AuxiliaryWindowKind kind);
  // The window made for `kind`, or none.
  Gtk::Window* window(executor::AuxiliaryWindowKind kind) const;

 private:
  std::unique_ptr<Gtk::Window> makeWindow(executor::AuxiliaryWindowKind kind);
  // The management centre filling `window`, or none.
  static V3DistributionManagementSectionsView* managementCentre(Gtk::Window& window);
  // Places the centre's titlebar header for `width` (the window's own width without it); nothing for
  // another window.
  static void fitTitlebar(Gtk::Window& window, std::optional<int> width = std::nullopt);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::map<executor::AuxiliaryWindowKind, std::unique_ptr<Gtk::Window>> windows_;
  kit::Lifeline lifeline_;
};

}  // namespace orv::ui
