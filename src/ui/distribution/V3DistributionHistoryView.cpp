#include "ui/distribution/V3DistributionHistoryView.h"

#include <set>
#include <utility>

#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/distribution/V3DistributionAccountGroup.h"

namespace orv::ui {

namespace {

constexpr int kClearConfirmed = 1000;

// The page column's insets: top 4, sides 16, bottom 16; none edge to edge.
void historyStackInsets(Gtk::Box& stack, bool edgeToEdge) {
  stack.set_margin_top(edgeToEdge ? 0 : 4);
  stack.set_margin_start(edgeToEdge ? 0 : 16);
  stack.set_margin_end(edgeToEdge ? 0 : 16);
  stack.set_margin_bottom(edgeToEdge ? 0 : 16);
}

// Scrollers that hide themselves, or (edge to edge) always shown.
void historyScrollers(Gtk::ScrolledWindow& scroll, bool edgeToEdge) {
  scroll.set_policy(Gtk::PolicyType::NEVER, edgeToEdge ? Gtk::PolicyType::ALWAYS : Gtk::PolicyType::AUTOMATIC);
  scroll.set_overlay_scrolling(!edgeToEdge);
}

// Moves a managed widget from its parent into `box` (kept alive meanwhile).
void historyMove(Gtk::Widget& widget, Gtk::Box& box) {
  widget.reference();
  if (auto* parent = dynamic_cast<Gtk::Box*>(widget.get_parent())) parent->remove(widget);
  box.append(widget);
  widget.unreference();
}

}  // namespace

V3DistributionHistoryView::V3DistributionHistoryView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
  installKit();
  add_css_class("v3-distribution-history");
  set_hexpand(true);
  set_vexpand(true);

  stack_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  stack_->set_valign(Gtk::Align::START);
  historyStackInsets(*stack_, false);

  scroll_ = slimScrolledWindow(true);
  historyScrollers(*scroll_, false);
  scroll_->set_child(*stack_);
  scroll_->set_vexpand(true);
  scroll_->set_hexpand(true);

  emptyLabel_ = V3SettingsLabel("还没有归档的提交历史", 15, FontWeight::regular, V3SettingsStyle::txt3);
  emptyLabel_->set_halign(Gtk::Align::CENTER);
  emptyLabel_->set_valign(Gtk::Align::CENTER);
  emptyLabel_->set_can_target(false);

  body_ = Gtk::make_managed<Gtk::Overlay>();
  body_->set_child(*scroll_);
  body_->add_overlay(*emptyLabel_);
  body_->set_vexpand(true);
  append(*body_);

  summary_ = V3SettingsLabel("共 0 期", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
  previousButton_ = Gtk::make_managed<V3SettingsActionButton>("上一页", V3SettingsActionButton::Kind::normal);
  nextButton_ = Gtk::make_managed<V3SettingsActionButton>("下一页", V3SettingsActionButton::Kind::normal);
  clearButton_ = Gtk::make_managed<V3SettingsActionButton>("清除历史", V3SettingsActionButton::Kind::danger);
  clearButton_->setEnabled(false);
  previousButton_->setEnabled(false);
  nextButton_->setEnabled(false);
  previousButton_->signal_clicked().connect([this] { previousPage(); });
  nextButton_->signal_clicked().connect([this] { nextPage(); });
  clearButton_->signal_clicked().connect([this] { confirmClear(); });

  footer_ = V3SettingsLayout::hStack(
      {summary_, V3SettingsLayout::flexibleSpace(), previousButton_, nextButton_, clearButton_}, 10);
  summary_->set_hexpand(false);
  footer_->set_margin_top(8);
  footer_->set_margin_start(24);
  footer_->set_margin_end(24);
  footer_->set_margin_bottom(20);
  footer_->set_size_request(-1, 30);
  append(*footer_);
}

V3DistributionHistoryView::~V3DistributionHistoryView() { lifeline_.end(); }

void V3DistributionHistoryView::setOnClear(std::function<void()> onClear) {
  onClear_ = std::move(onClear);
  refreshClearButton(false);
}

void V3DistributionHistoryView::refreshClearButton(bool busy) {
  clearButton_->setEnabled(onClear_ != nullptr && periodCount_ > 0 && !busy);
}

void V3DistributionHistoryView::setUsesEdgeToEdgeTable(bool edgeToEdge) {
  usesEdgeToEdgeTable_ = edgeToEdge;
  if (scroll_ != nullptr) historyScrollers(*scroll_, edgeToEdge);
  historyStackInsets(*stack_, edgeToEdge);
  apply(displayedEntries_.value_or(std::vector<Entry>{}));
}

void V3DistributionHistoryView::setSummary(const std::string& text, bool danger) {
  summaryDanger_ = danger;
  summaryText_ = text;
  if (summary_ == nullptr) return;  // detached with the footer
  summary_->set_text(text);
  styleLabel(*summary_, {12.5, FontWeight::regular}, danger ? V3SettingsStyle::danger : V3SettingsStyle::txt3);
}

void V3DistributionHistoryView::applySnapshot(const Page& page, bool busy, const std::optional<std::string>& error) {
  pageSnapshot_ = page;
  const bool changed = !displayedEntries_ || *displayedEntries_ != page.entries || displayedTotals_ != page.totals ||
                       displayedAccounts_ != page.accounts;
  if (changed) {
    displayedTotals_ = page.totals;
    displayedAccounts_ = page.accounts;
    apply(page.entries);
  }
  previousButton_->setEnabled(page.hasPrevious && !busy);
  nextButton_->setEnabled(page.hasNext && !busy);
  refreshClearButton(busy);
  if (error) {
    setSummary(*error, true);
  } else if (!page.entries.empty()) {
    setSummary("期号 " + page.entries.front().period + " · " + std::to_string(page.entries.size()) + " 条 · 第 " +
                   std::to_string(page.pageIndex) + " 页",
               false);
  } else {
    setSummary("暂无提交历史", false);
  }
}

void V3DistributionHistoryView::apply(const std::vector<Entry>& entries) {
  displayedEntries_ = entries;
  ++rebuilds_;
  while (auto* child = stack_->get_first_child()) stack_->remove(*child);

  std::set<std::string> periods;
  for (const auto& entry : entries) periods.insert(entry.period);
  periodCount_ = static_cast<int>(periods.size());
  emptyLabel_->set_visible(entries.empty());
  setSummary("共 " + std::to_string(periodCount_) + " 期 · " + std::to_string(entries.size()) + " 条", summaryDanger_);
  refreshClearButton(false);

  std::vector<Gtk::Widget*> sections;
  if (makeAccountSection) {
    for (const auto& account : displayedAccounts_) {
      if (auto* section = makeAccountSection(account)) sections.push_back(section);
    }
  }
  if (sections.empty()) return;
  auto* group = continuousAccountGroup(sections, usesEdgeToEdgeTable_);
  group->set_hexpand(true);
  stack_->append(*group);
}

Gtk::Widget* V3DistributionHistoryView::detachFooter() {
  if (footer_ == nullptr || scroll_ == nullptr) return Gtk::make_managed<Gtk::Box>();
  // The buttons move to the host's bar; the summary and the spring go with the footer.
  auto* buttons = V3SettingsLayout::hStack({}, 10);
  for (auto* button : {previousButton_, nextButton_, clearButton_}) historyMove(*button, *buttons);
  remove(*footer_);
  footer_ = nullptr;
  summary_ = nullptr;
  return buttons;
}

void V3DistributionHistoryView::previousPage() {
  if (onPage) onPage(Direction::previous);
}

void V3DistributionHistoryView::nextPage() {
  if (onPage) onPage(Direction::next);
}

void V3DistributionHistoryView::confirmClear() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (window == nullptr) return;
  auto dialog = V3Dialog::create();
  dialog->setMessageText("确定清除全部提交历史？");
  dialog->setInformativeText("清除后全部已归档提交记录（包括其他页）将从历史中移除；不影响账号和当前期的处理。");
  dialog->addButton("清除历史");
  dialog->addButton("取消");
  clearDialog_ = dialog;
  const kit::Lifeline::Token token = lifeline_.token();
  dialog->beginSheetModal(SheetHost::of(*window), [this, token](int code) {
    if (code != kClearConfirmed || !token.alive() || !onClear_) return;
    // The history clears with a later snapshot; nothing changes here.
    auto clear = onClear_;
    clear();
  });
}

}  // namespace orv::ui
