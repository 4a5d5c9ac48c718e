#include "ui/distribution/V3DistributionManagementSnapshotView.h"

#include <gtkmm/columnviewcolumn.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>

#include <utility>

#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

constexpr const char* kNoSnapshotSummary = "尚未提供账号分销快照";

}  // namespace

const std::vector<V3DistributionManagementSnapshotView::Column>& V3DistributionManagementSnapshotView::columns() {
  static const std::vector<Column> list = {
      {"account", "账号", 120},       {"period", "期号", 120},      {"product", "彩种", 100},
      {"content", "玩法内容 @ 赔率", 260}, {"actual", "实货", 100},  {"virtual", "虚货", 100},
      {"submission", "提交状态", 130}, {"verification", "核验状态", 130},
  };
  return list;
}

std::string V3DistributionManagementSnapshotView::summaryText(const std::vector<Account>& accounts) {
  if (accounts.empty()) return kNoSnapshotSummary;
  std::string text;
  for (const auto& account : accounts) {
    if (!text.empty()) text += '\n';
    text += "【" + account.accountName + "】期号 " + account.targetPeriod.rawValue() + " ｜ 实货 " +
            account.actualTotalText + " ｜ 虚货 " + account.virtualTotalText + " ｜ " + account.submissionStatusText +
            " ｜ " + account.verificationStatusText;
  }
  return text;
}

std::vector<V3DistributionManagementSnapshotView::Row> V3DistributionManagementSnapshotView::tableRows(
    const std::vector<Account>& accounts) {
  std::vector<Row> rows;
  for (const auto& account : accounts) rows.insert(rows.end(), account.rows.begin(), account.rows.end());
  return rows;
}

const std::string& V3DistributionManagementSnapshotView::cellText(const Row& row, std::string_view column) {
  if (column == "account") return row.accountName;
  if (column == "period") return row.targetPeriod.rawValue();
  if (column == "product") return row.productText;
  if (column == "content") return row.playAndOddsText;
  if (column == "actual") return row.actualAmountText;
  if (column == "virtual") return row.virtualAmountText;
  if (column == "submission") return row.submissionStatusText;
  return row.verificationStatusText;
}

V3DistributionManagementSnapshotView::V3DistributionManagementSnapshotView(
    std::shared_ptr<V3HomepageDisplayModel> model)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(std::move(model)),
      items_(Gtk::StringList::create({})),
      selection_(Gtk::SingleSelection::create(items_)),
      verifyButton_("平台验证") {
  installKit();
  installStyle(".v3-snapshot-view { background-color: #ffffff; }");
  add_css_class("v3-snapshot-view");
  set_margin_start(24);
  set_margin_end(24);
  set_margin_top(24);
  set_margin_bottom(18);

  title_.set_text("分销计划管理中心");
  title_.set_halign(Gtk::Align::START);
  styleLabel(title_, {24, FontWeight::bold}, V3SettingsStyle::txt);
  append(title_);

  accountSections_.set_text(kNoSnapshotSummary);
  accountSections_.set_halign(Gtk::Align::START);
  accountSections_.set_xalign(0);
  accountSections_.set_wrap(true);
  accountSections_.set_margin_top(12);
  styleLabel(accountSections_, {11.5, FontWeight::medium, true}, V3SettingsStyle::txt2);
  append(accountSections_);

  selection_->set_autoselect(false);
  selection_->set_can_unselect(true);
  table_.set_model(selection_);
  styleBoardTable(table_);
  for (const auto& column : columns()) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      auto* label = Gtk::make_managed<Gtk::Label>();
      label->set_halign(Gtk::Align::CENTER);
      label->set_valign(Gtk::Align::CENTER);
      label->set_size_request(-1, 44);
      label->set_ellipsize(Pango::EllipsizeMode::END);
      styleLabel(*label, {12}, V3SettingsStyle::txt);
      item->set_child(*label);
    });
    factory->signal_bind().connect([this, identifier = std::string(column.identifier)](
                                       const Glib::RefPtr<Gtk::ListItem>& item) {
      auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
      if (label == nullptr) return;
      const auto index = item->get_position();
      label->set_text(index < rows_.size() ? cellText(rows_[index], identifier) : std::string());
    });
    auto viewColumn = Gtk::ColumnViewColumn::create(column.title, factory);
    viewColumn->set_fixed_width(column.width);
    table_.append_column(viewColumn);
  }
  selection_->signal_selection_changed().connect([this](guint, guint) { selectionChanged(); });

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  scroll->set_has_frame(false);
  scroll->set_vexpand(true);
  scroll->set_margin_top(12);
  scroll->set_margin_bottom(12);
  scroll->set_child(table_);
  append(*scroll);

  note_.set_text("只查看选中账号与期号，不自动确认或重新提交");
  styleLabel(note_, {11.5}, V3SettingsStyle::txt2);
  note_.set_hexpand(true);
  note_.set_halign(Gtk::Align::START);
  footer_.set_size_request(-1, 30);
  footer_.set_valign(Gtk::Align::CENTER);
  footer_.append(note_);
  verifyButton_.set_sensitive(false);
  verifyButton_.set_valign(Gtk::Align::CENTER);
  verifyButton_.signal_clicked().connect([this] { verifySelectedAccount(); });
  footer_.append(verifyButton_);
  append(footer_);

  // Removed in the destructor, so the callback never outlives the view.
  observer_ = model_->observe([this](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
    apply(snapshot ? snapshot->managementAccounts : std::vector<Account>{});
  });
}

V3DistributionManagementSnapshotView::~V3DistributionManagementSnapshotView() {
  model_->removeObserver(observer_);
}

void V3DistributionManagementSnapshotView::apply(const std::vector<Account>& accounts) {
  accounts_ = accounts;
  rows_ = tableRows(accounts_);
  accountSections_.set_text(summaryText(accounts_));
  // Reload every row (the selection position stays where the list keeps it).
  const auto selected = selection_->get_selected();
  std::vector<Glib::ustring> keys(rows_.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::to_string(i);
  items_->splice(0, items_->get_n_items(), keys);
  if (selected != GTK_INVALID_LIST_POSITION && selected < rows_.size()) selection_->set_selected(selected);
  selectionChanged();
}

std::optional<std::size_t> V3DistributionManagementSnapshotView::selectedRow() const {
  const auto selected = selection_->get_selected();
  if (selected == GTK_INVALID_LIST_POSITION || selected >= rows_.size()) return std::nullopt;
  return selected;
}

void V3DistributionManagementSnapshotView::selectionChanged() {
  const auto index = selectedRow();
  if (!index) {
    verifyButton_.set_sensitive(false);
    return;
  }
  const auto& row = rows_[*index];
  verifyButton_.set_sensitive(
      model_->canSend(executor::ui_command::RequestPlatformVerification{row.accountID, row.targetPeriod}));
}

void V3DistributionManagementSnapshotView::verifySelectedAccount() {
  const auto index = selectedRow();
  if (!index) return;
  const auto& row = rows_[*index];
  model_->send(executor::ui_command::RequestPlatformVerification{row.accountID, row.targetPeriod});
  selectionChanged();
}

void V3DistributionManagementSnapshotView::selectRowForValidation(std::optional<unsigned> index) {
  if (index) {
    selection_->set_selected(*index);
  } else {
    selection_->set_selected(GTK_INVALID_LIST_POSITION);
  }
}

}  // namespace orv::ui
