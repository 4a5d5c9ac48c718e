#include "ui/SettingsFrame.h"

#include <glib.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/SettingsViews.h"

namespace orv::ui {

namespace {

const V3SettingsSectionTexts kSectionTexts[] = {
    {"proxy", "采集代理", "开奖采集走的代理节点",
     "官方开奖站本机常常直连不通；这里保存的节点只给开奖采集用，有节点就自动走软件代理。", "globe"},
    {"odds", "赔率设置", "预设赔率｜退水设置", "预设赔率是核对基准；盘口赔率来自平台，两者的差值决定是否放行。",
     "slider.horizontal.3"},
    {"history", "历史设置", "采集周期、补缺、核验", "开奖历史的采集周期、补缺重抓与核验口径。", "clock"},
    {"time", "时间设置", "开奖时钟、软件停盘、策略库",
     "开奖时钟换算、本地校准与软件停盘；右栏是策略库，导入的脚本在这里编辑、删除。", "timer"},
};

std::string trimmed(const std::string& text) {
  gchar* copy = g_strdup(text.c_str());
  g_strstrip(copy);  // ASCII white space and line breaks
  std::string out = copy;
  g_free(copy);
  // Also the ideographic space, which a Chinese input method may leave.
  const std::string ideographic = "\xE3\x80\x80";
  while (out.rfind(ideographic, 0) == 0) out.erase(0, ideographic.size());
  while (out.size() >= ideographic.size() && out.compare(out.size() - ideographic.size(), ideographic.size(), ideographic) == 0) {
    out.erase(out.size() - ideographic.size());
  }
  return out;
}

std::string folded(const std::string& text) {
  gchar* fold = g_utf8_casefold(text.c_str(), -1);
  gchar* normal = g_utf8_normalize(fold, -1, G_NORMALIZE_ALL);
  std::string out = normal != nullptr ? normal : fold;
  g_free(normal);
  g_free(fold);
  return out;
}

}  // namespace

const V3SettingsSectionTexts& textsOf(V3SettingsSection section) { return kSectionTexts[static_cast<int>(section)]; }

std::optional<V3SettingsSection> settingsSectionFromRawValue(std::string_view raw) {
  for (auto section : kAllSettingsSections) {
    if (raw == textsOf(section).rawValue) return section;
  }
  return std::nullopt;
}

bool settingsSearchMatches(const std::string& searchText, const std::string& query) {
  std::string wanted = trimmed(query);
  if (wanted.empty()) return true;
  return folded(searchText).find(folded(wanted)) != std::string::npos;
}

// --- Category row --------------------------------------------------------------------------------------

V3SettingsCategoryRow::V3SettingsCategoryRow(V3SettingsPageKey key, const std::string& title, const std::string& note,
                                             const std::string& subtitle, const std::string& symbol)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), key_(std::move(key)), searchText_(title + " " + note + " " + subtitle) {
  installKit();
  set_focusable(true);
  setPointerCursor(*this, true);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  if (hasSymbol(symbol)) icon->set_from_icon_name(symbolicIconName(symbol));
  icon->set_pixel_size(15);
  icon->set_size_request(22, 22);
  icon->set_margin_start(10);
  icon->set_valign(Gtk::Align::CENTER);
  append(*icon);
  auto* text = V3SettingsLayout::vStack({V3SettingsLabel(title, 14, FontWeight::medium),
                                         V3SettingsLabel(note, 11.5, FontWeight::regular, V3SettingsStyle::txt3)},
                                        2);
  text->set_margin_top(9);
  text->set_margin_bottom(9);
  text->set_valign(Gtk::Align::CENTER);
  text->set_hexpand(true);
  append(*text);
  auto* chevron = Gtk::make_managed<Gtk::Image>();
  chevron->set_from_icon_name(symbolicIconName("chevron.right"));
  chevron->set_pixel_size(11);
  chevron->set_margin_start(8);
  chevron->set_margin_end(10);
  chevron->set_valign(Gtk::Align::CENTER);
  append(*chevron);
  // Symbolic icons take the CSS colour: txt2 for the symbol, txt3 for the chevron.
  icon->add_css_class("v3-category-icon");
  chevron->add_css_class("v3-category-chevron");

  auto press = Gtk::GestureClick::create();
  press->signal_pressed().connect([this](int, double, double) {
    if (onPick) onPick();
  });
  add_controller(press);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) {
    hovering_ = true;
    queue_draw();
  });
  motion->signal_leave().connect([this] {
    hovering_ = false;
    queue_draw();
  });
  add_controller(motion);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Return && keyval != GDK_KEY_space && keyval != GDK_KEY_KP_Enter) return false;
        if (onPick) onPick();
        return true;
      },
      false);
  add_controller(keys);
}

V3SettingsCategoryRow::V3SettingsCategoryRow(V3SettingsSection section)
    : V3SettingsCategoryRow(V3SettingsPageKey::builtin(section), textsOf(section).title, textsOf(section).note,
                            textsOf(section).subtitle, textsOf(section).symbol) {}

V3SettingsCategoryRow::V3SettingsCategoryRow(const V3CustomSettingsSection& custom)
    : V3SettingsCategoryRow(V3SettingsPageKey::custom(custom.id), custom.title, custom.note, custom.subtitle,
                            custom.symbol) {}

void V3SettingsCategoryRow::setSelected(bool selected) {
  selected_ = selected;
  queue_draw();
}

double V3SettingsCategoryRow::fillAlpha() const { return selected_ ? 0.08 : hovering_ ? 0.04 : 0; }

void V3SettingsCategoryRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (fillAlpha() > 0) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), V3Radius::clock);
    setSourceColor(cr, Palette::categoryRowFill.withAlpha(fillAlpha()));
    cr->fill();
  }
  Gtk::Box::snapshot_vfunc(snapshot);
}

// --- Scroll body and aside column ----------------------------------------------------------------------

V3SettingsScrollBody::V3SettingsScrollBody(const std::vector<Gtk::Widget*>& main) : Gtk::Box(Gtk::Orientation::VERTICAL) {
  installKit();
  scroll_ = slimScrolledWindow(true);
  scroll_->set_vexpand(true);
  scroll_->set_hexpand(true);
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  stack->set_margin_start(28);
  stack->set_margin_end(28);
  stack->set_margin_bottom(24);
  stack->set_valign(Gtk::Align::START);
  for (auto* view : main) {
    view->set_hexpand(true);
    stack->append(*view);
  }
  scroll_->set_child(*stack);
  append(*scroll_);
}

V3SettingsAsideColumn::V3SettingsAsideColumn(const std::string& title, const std::vector<Gtk::Widget*>& cards)
    : Gtk::Box(Gtk::Orientation::VERTICAL) {
  installKit();
  auto* scroll = slimScrolledWindow(false);
  scroll->set_vexpand(true);
  stack_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  stack_->set_margin_start(14);
  stack_->set_margin_end(14);
  stack_->set_margin_top(12);
  stack_->set_margin_bottom(20);
  stack_->set_valign(Gtk::Align::START);
  if (!title.empty()) stack_->append(*V3SettingsLayout::sectionTitle(title));
  for (auto* card : cards) {
    card->set_hexpand(true);
    stack_->append(*card);
  }
  scroll->set_child(*stack_);
  append(*scroll);
}

}  // namespace orv::ui
