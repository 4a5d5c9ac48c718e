#include "ui/V3AccountInformationDialog.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/V3OddsSettings.h"

namespace orv::ui {

namespace V3AccountInformationDialog {

namespace {

struct Cell {
  std::string text;
  Rgba background;
  int weight;
};

// A plain view filled with one colour.
class FilledView : public Gtk::Box {
 public:
  explicit FilledView(Rgba color) : color_(color) { installKit(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    cr->rectangle(0, 0, get_width(), get_height());
    setSourceColor(cr, color_);
    cr->fill();
    Gtk::Box::snapshot_vfunc(snapshot);
  }

 private:
  Rgba color_;
};

// The rounded frame of a table: its content clipped to the rounded bounds, a one-pixel border on top.
class TableFrame : public Gtk::Box {
 public:
  TableFrame() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) { installKit(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    const float w = static_cast<float>(get_width());
    const float h = static_cast<float>(get_height());
    const float r = static_cast<float>(V3Radius::clock);
    GskRoundedRect clip;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    graphene_size_t corner = GRAPHENE_SIZE_INIT(r, r);
    gsk_rounded_rect_init(&clip, &bounds, &corner, &corner, &corner, &corner);
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
    Gtk::Box::snapshot_vfunc(snapshot);
    gtk_snapshot_pop(snapshot->gobj());
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0.5, 0.5, w - 1, h - 1, V3Radius::clock);
    setSourceColor(cr, V3SettingsStyle::line);
    cr->set_line_width(1);
    cr->stroke();
  }
};

Gtk::Widget* cellRow(const std::vector<Cell>& cells, int height = 22) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 1);
  row->set_homogeneous(true);
  for (const auto& cell : cells) {
    auto* view = Gtk::make_managed<FilledView>(cell.background);
    view->set_size_request(-1, height);
    view->set_hexpand(true);
    const Rgba textColor = cell.background == V3BoardPalette::band ? V3SettingsStyle::headText : V3SettingsStyle::txt;
    auto* label = V3SettingsLabel(cell.text, 12.5, cell.weight, textColor);
    label->set_xalign(0.5);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_halign(Gtk::Align::CENTER);
    label->set_valign(Gtk::Align::CENTER);
    label->set_hexpand(true);
    label->set_vexpand(true);
    view->append(*label);
    row->append(*view);
  }
  return row;
}

Gtk::Widget* framed(const std::vector<Gtk::Widget*>& rows) {
  auto* stack = V3SettingsLayout::vStack(rows, 0);
  for (auto* row : rows) row->set_halign(Gtk::Align::FILL);
  auto* frame = Gtk::make_managed<TableFrame>();
  stack->set_hexpand(true);
  frame->append(*stack);
  return frame;
}

constexpr Rgba kWhite{1, 1, 1, 1};

Gtk::Widget* makeBasicInformation(const BasicRows& rows) {
  std::vector<Gtk::Widget*> items = {cellRow({{"基本信息", V3BoardPalette::band, FontWeight::semibold},
                                              {"", V3BoardPalette::band, FontWeight::regular}},
                                             24)};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Rgba background = i % 2 == 0 ? kWhite : V3SettingsStyle::zebra;
    items.push_back(cellRow({{rows[i].first, background, FontWeight::semibold},
                             {rows[i].second, background, FontWeight::regular}}));
  }
  return framed(items);
}

Gtk::Widget* makeTable(const std::vector<Row>& rows) {
  std::vector<Gtk::Widget*> items = {cellRow({{"玩法", V3BoardPalette::band, FontWeight::semibold},
                                              {"退水", V3BoardPalette::band, FontWeight::semibold},
                                              {"单注", V3BoardPalette::band, FontWeight::semibold},
                                              {"单期", V3BoardPalette::band, FontWeight::semibold}},
                                             24)};
  if (rows.empty()) {
    auto* empty = Gtk::make_managed<Gtk::Box>();
    empty->set_size_request(-1, 60);
    auto* label = V3SettingsLabel("尚未获取（共 " + std::to_string(capturedCount) + " 项）", 12.5, FontWeight::regular,
                                  V3SettingsStyle::txt3);
    label->set_xalign(0.5);
    label->set_halign(Gtk::Align::CENTER);
    label->set_valign(Gtk::Align::CENTER);
    label->set_hexpand(true);
    empty->append(*label);
    items.push_back(empty);
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Rgba background = i % 2 == 0 ? kWhite : V3SettingsStyle::zebra;
      items.push_back(cellRow({{rows[i].play, background, FontWeight::regular},
                               {rows[i].rebate, background, FontWeight::regular},
                               {rows[i].single, background, FontWeight::regular},
                               {rows[i].period, background, FontWeight::regular}}));
    }
  }
  return framed(items);
}

void install(Gtk::Box& host, const std::vector<Row>& rows) {
  while (auto* child = host.get_first_child()) host.remove(*child);
  auto* table = makeTable(rows);
  table->set_hexpand(true);
  host.append(*table);
}

std::shared_ptr<V3EditPanelController>& remotePanel() {
  static std::shared_ptr<V3EditPanelController> panel;
  return panel;
}

template <class T>
T* findChild(Gtk::Widget* widget) {
  if (widget == nullptr) return nullptr;
  if (auto* found = dynamic_cast<T*>(widget)) return found;
  for (auto* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* found = findChild<T>(child)) return found;
  }
  return nullptr;
}

// The table host is a box of its own type, so that tests can find it.
class TableHost : public Gtk::Box {
 public:
  TableHost() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {}
};

}  // namespace

std::shared_ptr<V3EditPanelController> present(const std::string& accountName, const std::optional<BasicRows>& basic,
                                               const std::optional<ProductRows>& rows, Gtk::Window* from) {
  installKit();
  const BasicRows basicRows =
      basic.value_or(BasicRows{{"账号", accountName}, {"信用类型", "待获取"}, {"现金额度", "待获取"}, {"盘口", "待获取"}});
  auto* basicView = makeBasicInformation(basicRows);
  auto* tableHost = Gtk::make_managed<TableHost>();
  install(*tableHost, rows ? rows->orvaneDisk : std::vector<Row>{});

  auto* selector = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"奥凡网盘", "奥凡 2.0"}, 110, 28, false);
  selector->select(0);
  // The table host is part of the same content as the selector, so it lives as long as the handler.
  selector->onSelectionChanged = [tableHost, products = rows](int index) {
    if (index == 0) install(*tableHost, products ? products->orvaneDisk : std::vector<Row>{});
    else install(*tableHost, products ? products->orvane20 : std::vector<Row>{});
  };
  auto* selectorRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  selectorRow->set_size_request(-1, 34);
  selector->set_valign(Gtk::Align::CENTER);
  selector->set_margin_start(6);
  selectorRow->append(*selector);

  auto* note = V3SettingsLabel(rows ? "退水 / 限额由账号登录后自动获取，不手工填写" : "尚未获取完整个人资讯，请登录账号后自动获取",
                               12.5, FontWeight::regular, V3WorkspacePalette::muted);
  std::vector<Gtk::Widget*> parts = {basicView, selectorRow, tableHost, note};
  auto* content = V3SettingsLayout::vStack(parts, 8);
  for (auto* part : parts) part->set_halign(Gtk::Align::FILL);

  auto panel = V3EditPanelController::create();
  // The content is managed: the panel's scroll view owns it, and it goes with the panel.
  panel->present("个人资讯", "", *content, 720, 900, from, false, nullptr);
  return panel;
}

std::shared_ptr<V3EditPanelController> show(const std::string& accountName, const std::optional<BasicRows>& basic,
                                            const std::optional<ProductRows>& rows, Gtk::Window* from) {
  auto panel = present(accountName, basic, rows, from);
  remotePanel() = panel;
  return panel;
}

V3PillSelector* productSelectorOf(const V3EditPanelController& panel) {
  return findChild<V3PillSelector>(panel.contentForValidation());
}

Gtk::Box* tableHostOf(const V3EditPanelController& panel) {
  return findChild<TableHost>(panel.contentForValidation());
}

}  // namespace V3AccountInformationDialog

}  // namespace orv::ui
