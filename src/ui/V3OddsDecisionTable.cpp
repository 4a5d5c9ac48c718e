#include "ui/V3OddsDecisionTable.h"

#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"

namespace orv::ui {

using executor::V3OddsCheckPrompt;

std::string OddsDecisionTableLayout::circled(int n) {
  if (n == 1) return "①";
  if (n == 2) return "②";
  return "③";
}

std::string OddsDecisionTableLayout::decimal(const kit::Decimal& value) {
  // Trailing zeros dropped; toString() prints positional digits, so 1E2 comes out as "100".
  return value.normalized().toString();
}

std::string OddsDecisionTableLayout::decrease(const std::optional<kit::Decimal>& locked,
                                              const std::optional<kit::Decimal>& actual) {
  if (!locked || !actual) return "未取得";
  auto drop = kit::Decimal::trySubtract(*locked, *actual);
  if (!drop) return "未取得";
  if (*drop > kit::Decimal::zero()) return decimal(*drop);
  return "赔率一致";
}

OddsDecisionTableLayout OddsDecisionTableLayout::make(const V3OddsCheckPrompt& prompt, bool includeHistory) {
  OddsDecisionTableLayout out;
  std::vector<V3OddsCheckPrompt::History> columns;
  if (includeHistory) {
    const std::size_t earlier = std::min<std::size_t>(2, prompt.history.size());
    columns.assign(prompt.history.end() - static_cast<std::ptrdiff_t>(earlier), prompt.history.end());
    V3OddsCheckPrompt::History own{prompt.period, {}};
    for (const auto& item : prompt.items) own.odds[item.itemKey] = {item.lockedOdds, item.actualOdds};
    columns.push_back(std::move(own));
    const std::size_t keep = static_cast<std::size_t>(std::clamp(prompt.promptNumber, 1, 3));
    if (columns.size() > keep) columns.erase(columns.begin(), columns.end() - static_cast<std::ptrdiff_t>(keep));
  }
  out.consecutiveHistoryCount = static_cast<int>(columns.size());

  out.header = {"内容", "预设赔率", "盘口赔率", "虚货金额"};
  out.columnWidths = {150, 90, 90, 72};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out.header.push_back(columns[i].period + "\n" + circled(static_cast<int>(i) + 1) + "降低");
    out.columnWidths.push_back(98);
  }
  out.header.push_back("确认");
  out.columnWidths.push_back(55);

  for (const auto& item : prompt.items) {
    std::vector<std::string> row{item.displayName, decimal(item.lockedOdds),
                                 item.actualOdds ? decimal(*item.actualOdds) : "未取得", item.virtualAmount};
    for (const auto& column : columns) {
      auto found = column.odds.find(item.itemKey);
      if (found == column.odds.end()) {
        row.push_back(decrease(std::nullopt, std::nullopt));
      } else {
        row.push_back(decrease(found->second.locked, found->second.actual));
      }
    }
    out.rows.push_back(std::move(row));
    out.itemKeys.push_back(item.itemKey);
  }
  for (int w : out.columnWidths) out.gridWidth += w;
  out.gridHeight = rowHeight * static_cast<int>(prompt.items.size() + 1);
  return out;
}

namespace {

// A grid cell: a hairline border (neighbours touch, so inner lines are two hairlines) around its content.
class OddsDecisionCell : public Gtk::Box {
 public:
  OddsDecisionCell(int width) {
    set_size_request(width, OddsDecisionTableLayout::rowHeight);
    set_hexpand(false);
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    const double t = hairlineFor(*this);
    setSourceColor(cr, V3SettingsStyle::line);
    cr->rectangle(t / 2, t / 2, get_width() - t, get_height() - t);
    cr->set_line_width(t);
    cr->stroke();
    Gtk::Box::snapshot_vfunc(snapshot);
  }
};

Gtk::Widget* oddsDecisionTextCell(const std::string& text, int width, bool bold) {
  auto* cell = Gtk::make_managed<OddsDecisionCell>(width);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*label, FontSpec{12, bold ? FontWeight::semibold : FontWeight::regular},
             bold ? V3SettingsStyle::headText : V3SettingsStyle::txt);
  label->set_justify(Gtk::Justification::CENTER);
  label->set_wrap(true);
  label->set_lines(2);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  label->set_hexpand(true);
  label->set_halign(Gtk::Align::FILL);
  label->set_valign(Gtk::Align::CENTER);
  label->set_margin_start(3);
  label->set_margin_end(3);
  label->set_max_width_chars(1);
  cell->append(*label);
  return cell;
}

}  // namespace

V3OddsDecisionTableView::V3OddsDecisionTableView(const V3OddsCheckPrompt& prompt, bool includeHistory)
    : Gtk::Box(Gtk::Orientation::VERTICAL), layout_(OddsDecisionTableLayout::make(prompt, includeHistory)) {
  installKit();
  add_css_class("orv-odds-decision-table");
  set_size_request(layout_.viewWidth(), layout_.viewHeight());
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(0);
  grid->set_column_spacing(0);
  grid->set_halign(Gtk::Align::CENTER);
  grid->set_valign(Gtk::Align::CENTER);
  grid->set_vexpand(true);
  const auto& widths = layout_.columnWidths;
  for (std::size_t c = 0; c < layout_.header.size(); ++c) {
    grid->attach(*oddsDecisionTextCell(layout_.header[c], widths[c], true), static_cast<int>(c), 0);
  }
  for (std::size_t r = 0; r < layout_.rows.size(); ++r) {
    const auto& row = layout_.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      grid->attach(*oddsDecisionTextCell(row[c], widths[c], false), static_cast<int>(c), static_cast<int>(r) + 1);
    }
    auto* cell = Gtk::make_managed<OddsDecisionCell>(widths.back());
    auto* box = Gtk::make_managed<V3DialogCheckbox>("", V3DialogCheckbox::State::on);
    box->set_tooltip_text("勾选后继续执行该内容");
    box->set_halign(Gtk::Align::CENTER);
    box->set_valign(Gtk::Align::CENTER);
    box->set_hexpand(true);
    cell->append(*box);
    checks_[layout_.itemKeys[r]] = box;
    grid->attach(*cell, static_cast<int>(row.size()), static_cast<int>(r) + 1);
  }
  append(*grid);
}

std::vector<std::string> V3OddsDecisionTableView::selectedItemKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, box] : checks_) {
    if (box->state() == V3DialogCheckbox::State::on) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

V3DialogCheckbox* V3OddsDecisionTableView::checkboxForValidation(const std::string& itemKey) const {
  auto it = checks_.find(itemKey);
  return it == checks_.end() ? nullptr : it->second;
}

}  // namespace orv::ui
