// The plan management centre: its frame (title, header, pages, titlebar form), its account sections
// and order lines, applying snapshots with the selection and the actions, and the scheduler panel's
// form with the frozen column header and the bottom bar.

#include <glibmm/main.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/tooltip.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/Decimal.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionConfirmDialogs.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3SidebarParts.h"
#include "ui/V3VectorNumberBallRenderer.h"
#include "ui/distribution/V3DistributionAccountGroup.h"
#include "ui/distribution/V3DistributionHistoryView.h"

namespace orv::ui {

namespace {

using executor::HomepageUICommand;
namespace command = executor::ui_command;

bool previewSwitch = false;

constexpr const char* kPlanSeparator = " ｜ ";
constexpr double kTableWidth = 986;
constexpr double kRowInset = 8;
constexpr double kSeparatorWidth = 0.5;
constexpr double kBottomBarHeight = 45;

const char* const kColumnTitles[7] = {"期号", "彩种", "分销/玩法内容@赔率", "分销金额", "虚货金额", "提交状态",
                                      "核验状态 / 回执"};

void installManagementStyle() {
  installStyle(".v3-management-centre { background-color: #ffffff; }\n");
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
  return text;
}

void fixedSize(Gtk::Orientation orientation, double width, double height, int& minimum, int& natural) {
  const double value = orientation == Gtk::Orientation::HORIZONTAL ? width : height;
  minimum = natural = static_cast<int>(std::ceil(value));
}

V3ManagementRow::Text cellText(std::string text, double size, int weight, Rgba color, bool mono = false) {
  return V3ManagementRow::Text{std::move(text), FontSpec{size, weight, mono}, color, false};
}

// A vertical stack whose members take its whole width.
Gtk::Box* columnStack() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  box->set_hexpand(true);
  return box;
}

}  // namespace

void setPreviewSchedulerFourPlays(bool on) { previewSwitch = on; }
bool previewSchedulerFourPlays() { return previewSwitch; }

// --- Rows --------------------------------------------------------------------------------------------

V3ManagementRow::V3ManagementRow(const char* identifier, double height, Rgba background,
                                 V3ManagementColumnWidths widths)
    : identifier_(identifier), height_(height), background_(background), widths_(widths) {
  installKit();
  set_name(identifier);
  set_hexpand(true);
  set_has_tooltip(true);
  // A managed row is deleted only after GTK finalized it, which wants its children gone by then: they
  // leave at its dispose. A row deleted from C++ lets them go in its destructor.
  signal_destroy().connect([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) releaseControls();
  });
  signal_query_tooltip().connect(
      [this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        const auto frames = V3DistributionManagementSectionsView::columnFrames(get_width(), widths_, cells_.size() == 7);
        for (std::size_t i = 0; i < cells_.size() && i < frames.size(); ++i) {
          if (x < frames[i].x || x >= frames[i].x + frames[i].width) continue;
          if (!cells_[i].text || cells_[i].text->text.empty()) return false;
          tooltip->set_text(cells_[i].text->text);
          return true;
        }
        return false;
      },
      false);
}

V3ManagementRow::~V3ManagementRow() { releaseControls(); }

void V3ManagementRow::releaseControls() {
  for (auto& cell : cells_) {
    if (cell.control) cell.control->unparent();
    cell.control = nullptr;
  }
}

void V3ManagementRow::addText(Text text) { cells_.push_back(Cell{std::move(text), nullptr}); }

void V3ManagementRow::addControl(Gtk::Widget* control) {
  if (control) control->set_parent(*this);
  cells_.push_back(Cell{std::nullopt, control});
}

std::string V3ManagementRow::textAt(std::size_t cell) const {
  if (cell >= cells_.size() || !cells_[cell].text) return {};
  return cells_[cell].text->text;
}

Gtk::Widget* V3ManagementRow::controlAt(std::size_t cell) const {
  return cell < cells_.size() ? cells_[cell].control : nullptr;
}

void V3ManagementRow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // A row takes the width its column gives it and asks for none: the table must not widen the
    // scheduler panel's column (the columns share the room by their proportions).
    minimum = natural = 0;
    return;
  }
  fixedSize(orientation, 0, std::max(1.0, std::round(height_)), minimum, natural);
}

void V3ManagementRow::size_allocate_vfunc(int width, int height, int) {
  const auto frames = V3DistributionManagementSectionsView::columnFrames(width, widths_, cells_.size() == 7);
  for (std::size_t i = 0; i < cells_.size() && i < frames.size(); ++i) {
    Gtk::Widget* control = cells_[i].control;
    if (!control || !control->get_visible()) continue;
    int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0, ignored = 0;
    control->measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, naturalWidth, ignored, ignored);
    const int cellWidth = std::max(0, static_cast<int>(std::floor(frames[i].width)));
    const int w = std::max(minimumWidth, std::min(naturalWidth, cellWidth));
    control->measure(Gtk::Orientation::VERTICAL, w, minimumHeight, naturalHeight, ignored, ignored);
    const int h = std::max(minimumHeight, std::min(naturalHeight, height));
    // Centred in its cell; a control wider than its cell still stays inside the row.
    const int centred = static_cast<int>(std::round(frames[i].x + (frames[i].width - w) / 2));
    const int x = std::max(0, std::min(centred, width - w));
    Gtk::Allocation allocation(x, (height - h) / 2, w, h);
    control->size_allocate(allocation, -1);
  }
}

void V3ManagementRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double width = get_width();
  const double height = get_height();
  const auto frames = V3DistributionManagementSectionsView::columnFrames(width, widths_, cells_.size() == 7);
  {
    auto cr = cairoFor(snapshot, *this);
    setSourceColor(cr, background_);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    if (firstCellFill_ && !frames.empty()) {
      setSourceColor(cr, *firstCellFill_);
      cr->rectangle(0, 0, frames[0].x + frames[0].width, height);
      cr->fill();
    }
    for (std::size_t i = 0; i < cells_.size() && i < frames.size(); ++i) {
      const auto& text = cells_[i].text;
      if (!text || text->text.empty()) continue;
      auto layout = makeLayout(*this, text->text, text->font);
      const double available = std::max(0.0, frames[i].width - 8);
      layout->set_width(static_cast<int>(available * PANGO_SCALE));
      layout->set_ellipsize(Pango::EllipsizeMode::END);
      layout->set_single_paragraph_mode(true);
      layout->set_alignment(text->leading ? Pango::Alignment::LEFT : Pango::Alignment::CENTER);
      cr->save();
      cr->rectangle(frames[i].x, 0, frames[i].width, height);
      cr->clip();
      setSourceColor(cr, text->color);
      cr->move_to(frames[i].x + 4, (height - layoutHeight(layout)) / 2);
      layout->show_in_cairo_context(cr);
      cr->restore();
    }
    setSourceColor(cr, V3SettingsStyle::line2);
    for (std::size_t i = 1; i < cells_.size() && i < frames.size(); ++i) {
      cr->rectangle(frames[i].x, 0, kSeparatorWidth, height);
    }
    cr->fill();
  }
  for (auto& cell : cells_) {
    if (cell.control) snapshot_child(*cell.control, snapshot);
  }
}

// --- Controls ----------------------------------------------------------------------------------------

V3ManagementSelectionButton::V3ManagementSelectionButton(foundation::AccountID accountID, foundation::ActionID actionID)
    : V3DialogCheckbox(""), accountID(std::move(accountID)), actionID(std::move(actionID)) {}

V3ManagementSelectAllButton::V3ManagementSelectAllButton(foundation::AccountID accountID)
    : V3DialogCheckbox("全选"), accountID(std::move(accountID)) {}

V3ManagementActionButton::V3ManagementActionButton(const std::string& title, Kind kind,
                                                   executor::HomepageUICommand command)
    : V3SettingsActionButton(title, kind, 23, 7, 12, true), command(std::move(command)) {
  set_size_request(64, 23);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

// --- Pure rules --------------------------------------------------------------------------------------

std::string V3DistributionManagementSectionsView::titleText(const std::optional<std::string>& planContent,
                                                            const std::string& strategyName) {
  if (!planContent) return strategyName.empty() ? "分销计划管理中心" : "当前策略：" + strategyName;
  const std::string separator = kPlanSeparator;
  const auto first = planContent->find(separator);
  if (first == std::string::npos) return "计划内容：" + *planContent;
  const std::string rest = planContent->substr(first + separator.size());
  return "计划内容：" + (rest.empty() ? *planContent : rest);
}

std::string V3DistributionManagementSectionsView::countText(const std::vector<Account>& accounts) {
  if (accounts.empty()) return {};
  std::set<foundation::AccountID> distinct;
  for (const auto& account : accounts) distinct.insert(account.id);
  return std::to_string(distinct.size()) + " 个账号 ｜ 期号 " + accounts.front().targetPeriod.rawValue();
}

std::string V3DistributionManagementSectionsView::totalsText(const std::optional<Totals>& totals,
                                                             const std::optional<foundation::PeriodID>& period) {
  if (!totals || !period || totals->targetPeriod != *period) return {};
  // Plain decimal text: no grouping and no padded decimals (99.50 reads 99.5).
  auto plain = [](const kit::Decimal& amount) { return amount.normalized().toString(); };
  return "分销合计 " + (totals->planAmount ? plain(*totals->planAmount) : std::string("—")) + " ｜ 完成实货 " +
         plain(totals->completedActualAmount) + " ｜ 完成虚货 " + plain(totals->completedVirtualAmount);
}

double V3DistributionManagementSectionsView::fittedRowHeight(double contentHeight, double hairline) {
  return std::max(1.0, (contentHeight - (kPanelRows - 1) * hairline) / kPanelRows);
}

int V3DistributionManagementSectionsView::fillerRowCount(const std::vector<Account>& accounts,
                                                         std::size_t previewSections) {
  std::size_t used = 0;
  if (accounts.empty()) {
    used = 5 * previewSections;
  } else {
    for (const auto& account : accounts) used += 1 + std::max<std::size_t>(1, account.rows.size());
  }
  return used >= static_cast<std::size_t>(kPanelRows) ? 0 : kPanelRows - static_cast<int>(used);
}

std::pair<V3DistributionManagementSectionsView::Selection, V3DistributionManagementSectionsView::Periods>
V3DistributionManagementSectionsView::carrySelection(const std::vector<Account>& accounts, const Selection& selected,
                                                     const Periods& periods) {
  Selection nextSelection;
  Periods nextPeriods;
  for (const auto& account : accounts) {
    std::set<foundation::ActionID> lines;
    for (const auto& row : account.rows) lines.insert(row.id);
    std::set<foundation::ActionID> keep;
    const auto period = periods.find(account.id);
    const bool samePeriod = period != periods.end() && period->second == account.targetPeriod;
    if (samePeriod) {
      if (auto found = selected.find(account.id); found != selected.end()) {
        std::set_intersection(lines.begin(), lines.end(), found->second.begin(), found->second.end(),
                              std::inserter(keep, keep.end()));
      }
    } else {
      for (const auto& id : account.selectedActionIDs) {
        if (lines.count(id) != 0) keep.insert(id);
      }
    }
    // A later section of the same account adds to what an earlier one kept.
    nextSelection[account.id].insert(keep.begin(), keep.end());
    nextPeriods.insert_or_assign(account.id, account.targetPeriod);
  }
  return {std::move(nextSelection), std::move(nextPeriods)};
}

V3DistributionManagementSectionsView::SectionCommands V3DistributionManagementSectionsView::sectionCommands(
    const Account& account, const std::set<foundation::ActionID>& selection) {
  std::vector<foundation::ActionID> all;
  std::vector<foundation::ActionID> chosen;
  for (const auto& row : account.rows) {
    all.push_back(row.id);
    if (selection.count(row.id) != 0) chosen.push_back(row.id);
  }
  auto context = [&](std::vector<foundation::ActionID> ids) {
    return executor::DistributionManagementCommandContext{account.id, account.targetPeriod, std::move(ids)};
  };
  const auto& acting = chosen.empty() ? all : chosen;
  return SectionCommands{
      command::RequestPlatformVerification{account.id, account.targetPeriod},
      command::ConfirmPlatformVerification{context(acting)},
      command::RetryEntirePlan{context(all)},
      chosen.empty() ? HomepageUICommand(command::RetryEntirePlan{context(all)})
                     : HomepageUICommand(command::RetrySelected{context(chosen)}),
      command::AbandonPeriod{context(all)},
  };
}

double V3DistributionManagementSectionsView::nameColumnWidth(double widestName, bool fillsSchedulerPanel) {
  if (fillsSchedulerPanel) return 96;
  return std::max(96.0, std::min(160.0, std::ceil(widestName) + 20));
}

std::vector<V3ManagementCellFrame> V3DistributionManagementSectionsView::columnFrames(
    double rowWidth, const V3ManagementColumnWidths& widths, bool merged) {
  const double t = kTableWidth - widths.select;
  const double content = t - (widths.period + widths.product + widths.actual + widths.virtualAmount +
                              widths.submission + widths.verification);
  std::vector<double> shares;
  if (merged) {
    shares = {widths.period, widths.product + content, widths.actual, widths.virtualAmount, widths.submission,
              widths.verification};
  } else {
    shares = {widths.period, widths.product, content, widths.actual, widths.virtualAmount, widths.submission,
              widths.verification};
  }
  const double spread = rowWidth - 2 * kRowInset - widths.select;
  std::vector<V3ManagementCellFrame> frames;
  frames.reserve(shares.size() + 1);
  double x = kRowInset;
  frames.push_back({x, widths.select});
  x += widths.select;
  for (double share : shares) {
    const double width = t > 0 ? share / t * spread : 0;
    frames.push_back({x, width});
    x += width;
  }
  return frames;
}

std::string V3DistributionManagementSectionsView::submissionTagText(const std::string& status) {
  return replaceAll(status, "回执", "");
}

std::string V3DistributionManagementSectionsView::verificationTagText(const std::string& status) {
  if (status.rfind("回执齐全", 0) == 0) return "齐全";
  return replaceAll(status, "回执", "");
}

// --- Gates -------------------------------------------------------------------------------------------

bool V3DistributionManagementSectionsView::isRetry(const HomepageUICommand& command) {
  return std::holds_alternative<command::RetryEntirePlan>(command) ||
         std::holds_alternative<command::RetrySelected>(command);
}

bool V3DistributionManagementSectionsView::schedulerRunning() const {
  const auto& snapshot = model_->snapshot();
  return snapshot && snapshot->homepage.distribution.state == distribution::DistributionRuntimeState::running;
}

bool V3DistributionManagementSectionsView::allows(const HomepageUICommand& command) const {
  if (!model_->canSend(command)) return false;
  return !isRetry(command) || schedulerRunning();
}

// --- Frame -------------------------------------------------------------------------------------------

V3DistributionManagementSectionsView::V3DistributionManagementSectionsView(
    std::shared_ptr<V3HomepageDisplayModel> model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(std::move(model)), previewsFourPlays_(previewSchedulerFourPlays()) {
  installKit();
  installManagementStyle();
  add_css_class("v3-management-centre");
  set_hexpand(true);
  set_vexpand(true);

  // Title line.
  title_ = Gtk::make_managed<Gtk::Label>("分销计划管理中心");
  styleLabel(*title_, FontSpec{14, FontWeight::semibold}, V3SettingsStyle::txt);
  title_->set_xalign(0);
  title_->set_ellipsize(Pango::EllipsizeMode::END);
  title_->set_single_line_mode(true);
  title_->set_name("v3-management-title");
  title_->set_size_request(-1, 28);
  title_->set_margin_start(16 + 4);
  title_->set_margin_end(16);
  title_->set_margin_top(6);
  append(*title_);

  // Header: the count and the totals, a spacer, the page selector.
  countLabel_ = Gtk::make_managed<Gtk::Label>();
  totalsLabel_ = Gtk::make_managed<Gtk::Label>();
  for (Gtk::Label* label : {countLabel_, totalsLabel_}) {
    styleLabel(*label, FontSpec{14, FontWeight::medium}, V3SettingsStyle::blue);
    label->set_single_line_mode(true);
  }
  totalsLabel_->set_ellipsize(Pango::EllipsizeMode::END);
  auto* totalsGroup = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  totalsGroup->set_valign(Gtk::Align::CENTER);
  totalsGroup->append(*countLabel_);
  totalsGroup->append(*totalsLabel_);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  pageSelector_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"分销提交", "提交历史"}, 86, 32);
  pageSelector_->set_valign(Gtk::Align::CENTER);
  pageSelector_->select(0);
  pageSelector_->onSelectionChanged = [this, alive = std::weak_ptr<bool>(alive_)](int index) {
    if (!alive.expired()) showPage(index);
  };
  header_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  header_->append(*totalsGroup);
  header_->append(*spacer);
  header_->append(*pageSelector_);
  header_->set_size_request(-1, 28);
  header_->set_margin_start(16);
  header_->set_margin_end(16);
  header_->set_margin_top(2);
  append(*header_);

  // Body: the processing page's scroll view and the history page, the empty text over them.
  stack_.set_margin_top(4);
  stack_.set_margin_start(16);
  stack_.set_margin_end(16);
  stack_.set_margin_bottom(16);
  stack_.set_valign(Gtk::Align::START);
  processingScroll_ = slimScrolledWindow(true);
  processingScroll_->set_child(stack_);
  processingScroll_->set_vexpand(true);
  pageSizeChanged_ = processingScroll_->get_vadjustment()->property_page_size().signal_changed().connect(
      [this] { scheduleFit(); });
  historyHost_.set_name("submission-history");
  historyHost_.set_vexpand(true);
  historyHost_.set_visible(false);
  historyView_ = Gtk::make_managed<V3DistributionHistoryView>();
  historyView_->set_vexpand(true);
  historyView_->makeAccountSection = [this, alive = std::weak_ptr<bool>(alive_)](const Account& account) -> Gtk::Widget* {
    if (alive.expired()) return Gtk::make_managed<Gtk::Box>();
    return makeSection(account, true, false);
  };
  {
    std::weak_ptr<V3HomepageDisplayModel> weakModel = model_;
    historyView_->onPage = [weakModel](executor::DistributionHistoryPageDirection direction) {
      if (auto model = weakModel.lock()) model->send(command::LoadDistributionHistory{direction});
    };
    historyView_->setOnClear([weakModel] {
      if (auto model = weakModel.lock()) model->send(command::ClearDistributionHistory{});
    });
  }
  historyHost_.append(*historyView_);
  body_.append(*processingScroll_);
  body_.append(historyHost_);
  body_.set_vexpand(true);
  bodyOverlay_.set_child(body_);
  emptyLabel_.set_text("当前没有分销记录");
  styleLabel(emptyLabel_, FontSpec{15}, V3SettingsStyle::txt3);
  emptyLabel_.set_halign(Gtk::Align::CENTER);
  emptyLabel_.set_valign(Gtk::Align::CENTER);
  emptyLabel_.set_visible(false);
  emptyLabel_.set_can_target(false);
  bodyOverlay_.add_overlay(emptyLabel_);
  bodyOverlay_.set_vexpand(true);
  bodyOverlay_.set_margin_top(8);
  append(bodyOverlay_);

  // Plan content: the current value, then every change (repeats dropped).
  planContentChanged(model_->executorPlanContent.get());
  planSubscription_ = model_->executorPlanContent.observe(
      [this, alive = std::weak_ptr<bool>(alive_)](const std::optional<std::string>& next) {
        if (alive.expired()) return;
        planContentChanged(next);
      });

  // Snapshots: the current one at once, then every change.
  observer_ = model_->observe(
      [this, alive = std::weak_ptr<bool>(alive_)](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
        if (alive.expired()) return;
        snapshotChanged(snapshot);
      });
}

V3DistributionManagementSectionsView::~V3DistributionManagementSectionsView() {
  alive_.reset();
  model_->removeObserver(observer_);
  planSubscription_.reset();
  fitIdle_.disconnect();
  retireIdle_.disconnect();
  pageSizeChanged_.disconnect();
  for (Gtk::Widget* widget : retired_) widget->unreference();
  retired_.clear();
}

void V3DistributionManagementSectionsView::snapshotChanged(
    const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
  widestArchivedName_.reset();
  apply(snapshot ? snapshot->managementAccounts : std::vector<Account>{}, false);
  historyView_->applySnapshot(snapshot ? snapshot->submissionHistory : executor::DistributionHistorySnapshot{},
                              !model_->canSend(command::ClearDistributionHistory{}), model_->lastErrorText());
  refreshHeader();
}

void V3DistributionManagementSectionsView::planContentChanged(const std::optional<std::string>& content) {
  if (planContentSeen_ && content == planContent_) return;
  planContentSeen_ = true;
  planContent_ = content;
  title_->set_text(titleText(content, model_->executorStrategyName));
  if (content) title_->set_tooltip_text(title_->get_text());
}

void V3DistributionManagementSectionsView::showPageForValidation(int index) {
  pageSelector_->select(index);
  showPage(index);
}

void V3DistributionManagementSectionsView::showPage(int index) {
  currentPage_ = index;
  const bool history = index == 1;
  if (historyFooter_) historyFooter_->set_visible(history);
  const auto& snapshot = model_->snapshot();
  const bool previewHistory = history && previewsFourPlays_ && latestAccounts_.empty() &&
                              (!snapshot || snapshot->submissionHistory.accounts.empty());
  if (frozenHeader_) frozenHeader_->set_visible(true);
  historyHost_.set_visible(history && !previewHistory);
  processingScroll_->set_visible(!(history && !previewHistory));
  if (previewsFourPlays_ && latestAccounts_.empty()) apply({}, true);
  emptyLabel_.set_visible(false);
  refreshHeader();
  if (history) model_->send(command::LoadDistributionHistory{executor::DistributionHistoryPageDirection::newest});
}

void V3DistributionManagementSectionsView::refreshHeader() {
  const auto& snapshot = model_->snapshot();
  static const std::vector<Account> none;
  const auto& accounts = currentPage_ == 1 ? (snapshot ? snapshot->submissionHistory.accounts : none) : latestAccounts_;
  std::optional<foundation::PeriodID> period;
  if (!accounts.empty()) period = accounts.front().targetPeriod;
  if (fillsSchedulerPanel_) header_->set_visible(false);
  countLabel_->set_text(countText(accounts));
  std::optional<Totals> totals;
  if (snapshot) {
    if (currentPage_ == 1) {
      if (!snapshot->submissionHistory.totals.empty()) totals = snapshot->submissionHistory.totals.front();
    } else {
      totals = snapshot->managementTotals;
    }
  }
  const std::string text = totalsText(totals, period);
  totalsLabel_->set_text(text);
  if (!text.empty()) totalsLabel_->set_tooltip_text(kTotalsTip);
}

// --- Titlebar ----------------------------------------------------------------------------------------

void V3DistributionManagementSectionsView::installTitlebar(Gtk::Window& window) {
  if (titlebarHost_ || !processingScroll_) return;
  auto* bar = Gtk::make_managed<Gtk::HeaderBar>();
  // The window's own title text gives way to the centre's title and header.
  bar->set_title_widget(*Gtk::make_managed<Gtk::Box>());
  titlebarHost_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  titlebarHost_->set_hexpand(true);
  titlebarHost_->signal_destroy().connect([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) titlebarHost_ = nullptr;
  });
  // Title and header move: kept alive across their removal from this view.
  title_->reference();
  header_->reference();
  remove(*title_);
  remove(*header_);
  title_->set_margin_start(0);
  title_->set_margin_end(0);
  title_->set_margin_top(0);
  title_->set_hexpand(false);
  title_->set_visible(true);
  header_->set_margin_start(0);
  header_->set_margin_top(0);
  header_->set_hexpand(true);
  header_->set_valign(Gtk::Align::CENTER);
  titlebarHost_->append(*title_);
  titlebarHost_->append(*header_);
  title_->unreference();
  header_->unreference();
  bar->pack_start(*titlebarHost_);
  window.set_titlebar(*bar);
  int width = window.get_width();
  if (width <= 0) {
    int height = 0;
    window.get_default_size(width, height);
  }
  updateTitlebarWidth(width);
  bodyOverlay_.set_margin_top(4);
}

double V3DistributionManagementSectionsView::titlebarHostWidth(double frameWidth) {
  return std::max(600.0, frameWidth - 88.0);
}

void V3DistributionManagementSectionsView::updateTitlebarWidth(double frameWidth) {
  if (!titlebarHost_ || !titlebarHost_->get_parent()) return;
  titlebarHost_->set_size_request(static_cast<int>(titlebarHostWidth(frameWidth)), 38);
}

// --- Apply -------------------------------------------------------------------------------------------

void V3DistributionManagementSectionsView::retire(Gtk::Widget& widget) {
  // A control may be inside its own click handler while the rebuild runs: the old widgets stay alive
  // until the main loop is idle again.
  widget.reference();
  retired_.push_back(&widget);
  if (auto* parent = widget.get_parent()) {
    if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(widget);
    else widget.unparent();
  }
  if (!retireIdle_.connected()) {
    retireIdle_ = Glib::signal_idle().connect([this] {
      auto widgets = std::move(retired_);
      retired_.clear();
      for (Gtk::Widget* retiredWidget : widgets) retiredWidget->unreference();
      return false;
    });
  }
}

void V3DistributionManagementSectionsView::apply(const std::vector<Account>& accounts, bool force) {
  const auto& snapshot = model_->snapshot();
  std::vector<std::string> names;
  if (previewsFourPlays_ && snapshot) {
    for (const auto& card : snapshot->accounts) {
      if (names.size() == 5) break;
      names.push_back(card.displayName);
    }
  }
  if (!force && didApplyAccounts_ && names == previewNames_ && accounts == latestAccounts_ &&
      model_->lastErrorText() == appliedError_) {
    bool same = true;
    for (auto* button : actionButtons_) {
      if (button->isEnabled() != allows(button->command)) {
        same = false;
        break;
      }
    }
    if (same) return;
  }
  previewNames_ = std::move(names);
  didApplyAccounts_ = true;
  appliedError_ = model_->lastErrorText();
  if (&accounts != &latestAccounts_) latestAccounts_ = accounts;

  widestLiveName_.reset();
  widestArchivedName_.reset();
  auto [selection, periods] = carrySelection(latestAccounts_, selectedByAccount_, periodByAccount_);
  selectedByAccount_ = std::move(selection);
  periodByAccount_ = std::move(periods);

  std::vector<Gtk::Widget*> old;
  for (auto* child = stack_.get_first_child(); child; child = child->get_next_sibling()) old.push_back(child);
  for (auto* child : old) retire(*child);
  filler_ = nullptr;
  panelFillerRowCount_ = -1;
  actionButtons_.clear();
  selectionControls_.clear();
  selectAllControls_.clear();
  accountSectionCount_ = static_cast<int>(latestAccounts_.size());
  emptyLabel_.set_visible(false);

  if (appliedError_) {
    auto* banner = V3SettingsLabel(*appliedError_, 12, FontWeight::regular, V3SettingsStyle::danger);
    banner->set_ellipsize(Pango::EllipsizeMode::NONE);
    banner->set_single_line_mode(false);
    banner->set_wrap(true);
    banner->set_xalign(0);
    banner->set_name("management-error");
    auto* container = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    banner->set_margin_start(8);
    banner->set_margin_end(8);
    banner->set_margin_top(8);
    container->append(*banner);
    stack_.append(*container);
  }

  if (latestAccounts_.empty()) {
    if (fillsSchedulerPanel_ && previewsFourPlays_ && !previewNames_.empty()) stack_.append(*makePreviewTable());
    else stack_.append(*makeEmptyTable());
  } else {
    std::vector<Gtk::Widget*> sections;
    sections.reserve(latestAccounts_.size());
    for (const auto& account : latestAccounts_) sections.push_back(makeSection(account, false, false));
    stack_.append(*continuousAccountGroup(sections, fillsSchedulerPanel_));
  }
  refreshHeader();
  if (fillsSchedulerPanel_) scheduleFit();
}

// --- Fitting the scheduler panel ------------------------------------------------------------------------

void V3DistributionManagementSectionsView::scheduleFit() {
  if (!fillsSchedulerPanel_ || fitIdle_.connected()) return;
  fitIdle_ = Glib::signal_idle().connect([this] {
    fitRows();
    return false;
  });
}

void V3DistributionManagementSectionsView::fitRows() {
  if (!fillsSchedulerPanel_ || !processingScroll_) return;
  const double height = processingScroll_->get_vadjustment()->get_page_size();
  if (height <= 0) return;
  const double fitted = fittedRowHeight(height, V3SettingsHairline::thickness());
  if (std::abs(fitted - fittedRowHeight_) > 0.01 || emptyRowCount_ != kPanelRows) {
    fittedRowHeight_ = fitted;
    emptyRowCount_ = kPanelRows;
    apply(latestAccounts_, true);
  }
  placeFiller();
}

void V3DistributionManagementSectionsView::placeFiller() {
  const bool preview = latestAccounts_.empty() && previewsFourPlays_ && !previewNames_.empty();
  if (latestAccounts_.empty() && !preview) return;
  const int filler = fillerRowCount(latestAccounts_, preview ? previewNames_.size() : 0);
  if (filler == panelFillerRowCount_) return;
  panelFillerRowCount_ = filler;
  if (filler_) {
    retire(*filler_);
    filler_ = nullptr;
  }
  if (filler <= 0) return;
  auto* block = columnStack();
  block->set_name("management-panel-filler");
  block->append(*Gtk::make_managed<V3SettingsHairline>());
  block->append(*makeEmptyTable(filler));
  stack_.append(*block);
  filler_ = block;
}

// --- Sections ------------------------------------------------------------------------------------------

double V3DistributionManagementSectionsView::widestName(bool archived) const {
  // One measure per build: every section of a build shares the name column.
  auto& cached = archived ? widestArchivedName_ : widestLiveName_;
  if (cached) return *cached;
  cached = measureWidestName(archived);
  return *cached;
}

double V3DistributionManagementSectionsView::measureWidestName(bool archived) const {
  const auto& snapshot = model_->snapshot();
  static const std::vector<Account> none;
  const auto& accounts = archived ? (snapshot ? snapshot->submissionHistory.accounts : none) : latestAccounts_;
  if (accounts.empty()) return 0;
  auto* self = const_cast<V3DistributionManagementSectionsView*>(this);
  auto layout = makeLayout(*self, "", FontSpec{12, FontWeight::semibold});
  double widest = 0;
  for (const auto& account : accounts) {
    layout->set_text(account.accountName);
    widest = std::max(widest, layoutWidth(layout));
  }
  return widest;
}

V3ManagementRow* V3DistributionManagementSectionsView::makeHeaderRow(const char* identifier, Gtk::Widget* selectControl,
                                                                     V3ManagementColumnWidths widths,
                                                                     bool emptyTableTitles) {
  auto* row = Gtk::make_managed<V3ManagementRow>(identifier, kHeaderHeight, V3SettingsStyle::tableHeader, widths);
  if (selectControl || !emptyTableTitles) row->addControl(selectControl);
  else row->addText(cellText("全选", 12, FontWeight::regular, V3SettingsStyle::headText));
  for (const char* title : kColumnTitles) row->addText(cellText(title, 12, FontWeight::semibold, V3SettingsStyle::headText));
  return row;
}

Gtk::Widget* V3DistributionManagementSectionsView::makeSection(const Account& account, bool archived, bool preview) {
  const bool live = !archived && !preview;
  V3ManagementColumnWidths widths;
  widths.select = nameColumnWidth(widestName(!live), fillsSchedulerPanel_);
  const bool manual = live && account.requiresManualAssistance;

  std::set<foundation::ActionID> selection;
  if (live) {
    if (auto found = selectedByAccount_.find(account.id); found != selectedByAccount_.end()) selection = found->second;
  } else {
    selection.insert(account.selectedActionIDs.begin(), account.selectedActionIDs.end());
  }
  std::size_t selectedCount = 0;
  for (const auto& row : account.rows) selectedCount += selection.count(row.id);

  auto* root = columnStack();
  root->set_name("management-section");

  // Column header with the select-all box.
  if (!fillsSchedulerPanel_) {
    auto* selectAll = Gtk::make_managed<V3ManagementSelectAllButton>(account.id);
    selectAll->setState(selectedCount == 0 ? V3DialogCheckbox::State::off
                        : selectedCount == account.rows.size() ? V3DialogCheckbox::State::on
                                                               : V3DialogCheckbox::State::mixed);
    selectAll->setEnabled(live && !account.rows.empty());
    selectAll->set_tooltip_text("仅选择当前账号的全部明细；已选 " + std::to_string(selectedCount) + " 条");
    if (live) {
      selectAllControls_.push_back(selectAll);
      selectAll->signal_toggled().connect([this, selectAll] { selectAllChanged(*selectAll); });
    }
    root->append(*makeHeaderRow("management-table-header", selectAll, widths, false));
    root->append(*Gtk::make_managed<V3SettingsHairline>());
  } else if (live) {
    // The frozen header stands above the sections; the section's own select-all stays off screen.
    auto* selectAll = Gtk::make_managed<V3ManagementSelectAllButton>(account.id);
    selectAll->setState(selectedCount == 0 ? V3DialogCheckbox::State::off
                        : selectedCount == account.rows.size() ? V3DialogCheckbox::State::on
                                                               : V3DialogCheckbox::State::mixed);
    selectAll->setEnabled(!account.rows.empty());
    selectAllControls_.push_back(selectAll);
    selectAll->signal_toggled().connect([this, selectAll] { selectAllChanged(*selectAll); });
    selectAll->set_visible(false);
    root->append(*selectAll);
  }

  // Order lines.
  const double rowHeight = effectiveRowHeight();
  auto* lines = columnStack();
  for (std::size_t i = 0; i < account.rows.size(); ++i) {
    const auto& line = account.rows[i];
    auto* check = Gtk::make_managed<V3ManagementSelectionButton>(account.id, line.id);
    check->setState(selection.count(line.id) != 0 ? V3DialogCheckbox::State::on : V3DialogCheckbox::State::off);
    check->setEnabled(live);
    if (live) {
      selectionControls_.push_back(check);
      check->signal_toggled().connect([this, check] { selectionChanged(*check); });
    }
    auto* row = Gtk::make_managed<V3ManagementRow>("management-order-line", rowHeight,
                                                    i % 2 == 1 ? V3SettingsStyle::zebra : Rgba{1, 1, 1, 1}, widths);
    row->addControl(check);
    row->addText(cellText(line.targetPeriod.rawValue(), 12.5, FontWeight::regular, V3SettingsStyle::txt, true));
    row->addText(cellText(line.productText, 12.5, FontWeight::regular, V3SettingsStyle::txt));
    row->addText(cellText(line.playAndOddsText, 12.5, FontWeight::regular, V3SettingsStyle::txt));
    row->addText(cellText(line.actualAmountText, 12.5, FontWeight::regular, V3SettingsStyle::txt, true));
    row->addText(cellText(line.virtualAmountText, 12.5, FontWeight::regular, V3SettingsStyle::txt, true));
    row->addText(cellText(line.submissionStatusText, 12.5, FontWeight::regular, V3SettingsStyle::txt));
    row->addText(cellText(line.verificationStatusText, 12.5, FontWeight::regular, V3SettingsStyle::txt));
    lines->append(*row);
    if (i + 1 < account.rows.size()) lines->append(*Gtk::make_managed<V3SettingsHairline>());
  }
  if (account.rows.empty()) {
    auto* none = V3SettingsLabel("本期没有明细", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
    none->set_name("management-no-lines");
    none->set_size_request(-1, static_cast<int>(std::round(rowHeight)));
    none->set_xalign(0.5);
    lines->append(*none);
  }

  // Actions.
  const auto commands = sectionCommands(account, selection);
  const bool busy = account.actionInFlight || account.verificationInFlight;
  const bool running = schedulerRunning();
  struct Spec {
    const char* title;
    V3SettingsActionButton::Kind kind;
    const HomepageUICommand* command;
    bool verify;
  };
  const Spec specs[] = {
      {"平台验证", V3SettingsActionButton::Kind::primary, &commands.verify, true},
      {"确认成功", V3SettingsActionButton::Kind::normal, &commands.confirm, false},
      {"整个计划重新提交", V3SettingsActionButton::Kind::normal, &commands.retryEntire, false},
      {"重新提交", V3SettingsActionButton::Kind::normal, &commands.retry, false},
      {"封盘放弃", V3SettingsActionButton::Kind::danger, &commands.abandon, false},
  };
  auto* verificationTag = Gtk::make_managed<V3SettingsTag>(
      verificationTagText(account.verificationStatusText),
      account.verificationInFlight ? V3SettingsStyle::blue : V3SettingsStyle::txt2);
  verificationTag->set_size_request(static_cast<int>(std::max(64.0, verificationTag->fittingTextWidth())), 23);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  actions->set_valign(Gtk::Align::CENTER);
  actions->append(*verificationTag);
  V3ManagementActionButton* hiddenRetry = nullptr;
  for (const auto& spec : specs) {
    auto* button = Gtk::make_managed<V3ManagementActionButton>(spec.title, spec.kind, *spec.command);
    bool enabled = spec.verify ? model_->canSend(*spec.command) : !busy && allows(*spec.command);
    if (preview) enabled = false;
    button->setEnabled(enabled);
    if (isRetry(*spec.command) && !running) button->set_tooltip_text("需先点「调度开始」");
    if (!preview) button->signal_clicked().connect([this, button] { action(*button); });
    if (live) actionButtons_.push_back(button);
    if (std::string_view(spec.title) == "整个计划重新提交") {
      button->set_visible(false);
      hiddenRetry = button;
    } else {
      actions->append(*button);
    }
  }

  // Account row.
  auto* submissionTag = Gtk::make_managed<V3SettingsTag>(submissionTagText(account.submissionStatusText),
                                                         V3SettingsStyle::txt2);
  submissionTag->set_size_request(static_cast<int>(std::max(64.0, submissionTag->fittingTextWidth())), 23);
  auto* accountRow = Gtk::make_managed<V3ManagementRow>(
      "account-header", fillsSchedulerPanel_ ? rowHeight : kAccountRowHeight, Rgba{1, 1, 1, 1}, widths);
  accountRow->addText(cellText(account.accountName, 12, FontWeight::semibold,
                               manual ? Rgba::grey(0.08) : V3SettingsStyle::txt));
  accountRow->addText(cellText(account.targetPeriod.rawValue(), 12, FontWeight::medium, V3SettingsStyle::blue));
  auto note = cellText(preview ? "布局预览 · 不提交" : "", 12, FontWeight::regular, V3SettingsStyle::txt);
  note.leading = true;
  accountRow->addText(std::move(note));
  accountRow->addText(cellText(account.actualTotalText, 12.5, FontWeight::regular, V3SettingsStyle::blue));
  accountRow->addText(cellText(account.virtualTotalText, 12.5, FontWeight::regular, V3SettingsStyle::blue));
  accountRow->addControl(submissionTag);
  accountRow->addControl(actions);
  if (manual) accountRow->setFirstCellFill(V3VectorNumberBallRenderer::yellowBaseColor());

  root->append(*lines);
  root->append(*Gtk::make_managed<V3SettingsHairline>());
  root->append(*accountRow);
  if (hiddenRetry) root->append(*hiddenRetry);
  return root;
}

Gtk::Widget* V3DistributionManagementSectionsView::makeEmptyTable(std::optional<int> rowCount) {
  const int count = rowCount.value_or(emptyRowCount_);
  const int first = fillsSchedulerPanel_ ? 1 : 0;
  V3ManagementColumnWidths widths;
  widths.select = 96;
  std::vector<Gtk::Widget*> rows;
  for (int i = first; i <= count; ++i) {
    if (i == 0) {
      rows.push_back(makeHeaderRow("management-empty-header", nullptr, widths, true));
    } else {
      auto* row = Gtk::make_managed<V3ManagementRow>("management-empty-row", effectiveRowHeight(),
                                                      i % 2 == 1 ? Rgba{1, 1, 1, 1} : V3SettingsStyle::zebra, widths);
      for (int cell = 0; cell < 8; ++cell) row->addText(cellText("", 12, FontWeight::semibold, V3SettingsStyle::headText));
      rows.push_back(row);
    }
    if (i < count) rows.push_back(Gtk::make_managed<V3SettingsHairline>());
  }
  if (fillsSchedulerPanel_) {
    auto* box = columnStack();
    for (auto* row : rows) box->append(*row);
    return box;
  }
  return Gtk::make_managed<V3SettingsCard>(rows);
}

Gtk::Widget* V3DistributionManagementSectionsView::makePreviewTable() {
  const auto period = *foundation::PeriodID::make("3485679");
  const bool history = currentPage_ == 1;
  struct Play {
    const char* name;
    const char* amount;
  };
  const Play plays[] = {{"和值13", "100.00"}, {"和值14", "100.00"}, {"极大", "75.00"}, {"极小", "75.00"}};
  std::vector<Gtk::Widget*> sections;
  for (const auto& name : previewNames_) {
    const foundation::AccountID id(kit::Uuid::random());
    std::vector<executor::DistributionManagementRowSnapshot> rows;
    for (const auto& play : plays) {
      rows.push_back(executor::DistributionManagementRowSnapshot::make(
          foundation::ActionID(kit::Uuid::random()), id, name, period, std::string(play.name) + " @ —", play.amount,
          play.amount, history ? "预览已提交" : "预览待提交", history ? "预览成功" : "仅排版预览", false, "奥凡2.0"));
    }
    const auto account = Account::make(id, name, period, "350.00", "350.00", "预览", "预览", false, false, {},
                                       std::move(rows));
    sections.push_back(makeSection(account, true, true));
  }
  return continuousAccountGroup(sections, fillsSchedulerPanel_);
}

// --- Handlers ----------------------------------------------------------------------------------------

void V3DistributionManagementSectionsView::selectionChanged(V3ManagementSelectionButton& button) {
  auto current = selectedByAccount_[button.accountID];
  if (button.state() == V3DialogCheckbox::State::on) current.insert(button.actionID);
  else current.erase(button.actionID);
  selectedByAccount_[button.accountID] = std::move(current);
  apply(latestAccounts_, true);
}

void V3DistributionManagementSectionsView::selectAllChanged(V3ManagementSelectAllButton& button) {
  auto account = std::find_if(latestAccounts_.begin(), latestAccounts_.end(),
                              [&](const Account& candidate) { return candidate.id == button.accountID; });
  if (account == latestAccounts_.end()) return;
  std::set<foundation::ActionID> all;
  for (const auto& row : account->rows) all.insert(row.id);
  auto& entry = selectedByAccount_[button.accountID];
  entry = entry == all ? std::set<foundation::ActionID>{} : all;
  apply(latestAccounts_, true);
}

void V3DistributionManagementSectionsView::action(V3ManagementActionButton& button) {
  const HomepageUICommand sent = button.command;
  // The gate is asked again at the press: a button keeps the state of its build (an archived section's
  // for good), and scheduling may have stopped since.
  if (!allows(sent)) return;
  if (const auto* abandon = std::get_if<command::AbandonPeriod>(&sent)) {
    std::string name = "该账号";
    for (const auto& account : latestAccounts_) {
      if (account.id == abandon->context.accountID) {
        name = account.accountName;
        break;
      }
    }
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    abandonDialog_ = V3DistributionConfirmDialogs::confirmAbandonPeriod(
        name, abandon->context.targetPeriod.rawValue(), window, [this, alive = std::weak_ptr<bool>(alive_), sent] {
          if (alive.expired() || !allows(sent)) return;
          model_->send(sent);
        });
    return;
  }
  model_->send(sent);
}

// --- Scheduler panel ---------------------------------------------------------------------------------

void V3DistributionManagementSectionsView::installSchedulerBottomBar() {
  if (fillsSchedulerPanel_) return;
  fillsSchedulerPanel_ = true;
  stack_.set_margin(0);
  stack_.set_spacing(0);
  pageSelector_->reference();
  header_->remove(*pageSelector_);
  title_->set_visible(false);
  header_->set_margin_top(0);

  if (processingScroll_) {
    V3ManagementColumnWidths widths;
    widths.select = 96;
    frozenHeader_ = makeHeaderRow("management-frozen-header", nullptr, widths, true);
    insert_child_after(*frozenHeader_, *header_);
    bodyOverlay_.set_margin_top(0);
  }

  // The history page goes edge to edge and its buttons move into the bar.
  historyView_->setUsesEdgeToEdgeTable(true);
  auto* footer = historyView_->detachFooter();
  footer->set_name("management-history-footer");
  historyFooter_ = footer;
  historyFooter_->set_visible(currentPage_ == 1);

  auto* bar = Gtk::make_managed<Gtk::Overlay>();
  bar->set_name("management-bottom-bar");
  auto* line = Gtk::make_managed<V3V2SidebarFooterLine>();
  line->set_size_request(-1, static_cast<int>(kBottomBarHeight));
  bar->set_child(*line);
  auto* centre = Gtk::make_managed<Gtk::CenterBox>();
  pageSelector_->set_valign(Gtk::Align::CENTER);
  centre->set_center_widget(*pageSelector_);
  pageSelector_->unreference();
  footer->set_valign(Gtk::Align::CENTER);
  footer->set_margin_end(12);
  footer->set_margin_start(12);
  centre->set_end_widget(*footer);
  bar->add_overlay(*centre);
  append(*bar);
  bottomBar_ = bar;

  header_->set_visible(false);
  apply(latestAccounts_, true);
}

}  // namespace orv::ui
