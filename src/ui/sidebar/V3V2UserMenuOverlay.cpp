#include "ui/sidebar/V3V2UserMenuOverlay.h"

#include <gtkmm/gestureclick.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/picture.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3UserMenuOptions.h"

namespace orv::ui {

namespace {

namespace cmd = executor::ui_command;

void installUserMenuStyle() {
  const Shadow card{Rgba::bytes(16, 24, 50, 0.22), 34, 0, -14};
  installStyle(".v3-floating-menu-card { background-color: white; border-radius: " +
               std::to_string(V3Radius::clock) + "px; border: 0.5px solid " + Rgba::grey(0, 0.09).css() +
               "; box-shadow: " + card.css() + "; }\n"
               ".v3-floating-menu-row { border-radius: " + std::to_string(V3Radius::clock) + "px; }\n"
               ".v3-floating-menu-row.hovered { background-color: " + Rgba::grey(0, 0.05).css() + "; }\n"
               ".v3-floating-menu-hairline { background-color: " + Rgba::grey(0, 0.08).css() +
               "; min-height: 1px; }\n");
}

// A symbol of the kit at a size, or an empty image of that size.
Gtk::Image* menuSymbol(const std::string& symbol, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  if (hasSymbol(symbol)) image->set_from_icon_name(symbolicIconName(symbol));
  image->set_pixel_size(size);
  image->set_size_request(size, size);
  return image;
}

// A row of the menu: icon, title, spacer, key; washes under the pointer and acts at the press.
Gtk::Box* menuRow(const V3UserMenuItem& item, std::function<void()> onPick) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->add_css_class("v3-floating-menu-row");
  row->set_size_request(-1, 34);
  row->set_hexpand(true);
  auto* icon = menuSymbol(item.icon, 16);
  icon->set_valign(Gtk::Align::CENTER);
  icon->set_margin_start(10);
  auto* title = Gtk::make_managed<Gtk::Label>(item.title);
  styleLabel(*title, FontSpec{13.5}, Rgba::bytes(32, 37, 47));
  title->set_valign(Gtk::Align::CENTER);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  auto* key = Gtk::make_managed<Gtk::Label>(item.key);
  styleLabel(*key, FontSpec{12}, Rgba::bytes(160, 166, 176));
  key->set_valign(Gtk::Align::CENTER);
  key->set_margin_end(10);
  row->append(*icon);
  row->append(*title);
  row->append(*spacer);
  row->append(*key);
  auto press = Gtk::GestureClick::create();
  press->signal_pressed().connect([gesture = press.get(), onPick = std::move(onPick)](int, double, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    auto pick = onPick;
    pick();
  });
  row->add_controller(press);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([row](double, double) { row->add_css_class("hovered"); });
  motion->signal_leave().connect([row] { row->remove_css_class("hovered"); });
  row->add_controller(motion);
  setPointerCursor(*row, true);
  return row;
}

}  // namespace

const std::vector<V3UserMenuItem>& V3V2UserMenuOverlay::standardItems() {
  static const std::vector<V3UserMenuItem> items{
      {"gearshape", "设置", "Ctrl+,", cmd::OpenUserSettings{}},
      {"key", "修改密码", "", cmd::ChangeUserPassword{}},
      {"trash", "清空数据", "", cmd::DeleteUser{}},
      {"rectangle.portrait.and.arrow.right", "退出登录", "", cmd::LogOutUser{}},
      {"power", "退出软件", "Ctrl+Q", cmd::ExitApplication{}},
  };
  return items;
}

V3V2UserMenuOverlay::V3V2UserMenuOverlay(Gtk::Widget& anchor, const std::string& displayName,
                                         std::vector<V3UserMenuItem> items, std::function<void()> onDismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      items_(std::move(items)),
      anchor_(&anchor),
      onDismiss_(std::move(onDismiss)) {
  installKit();
  installUserMenuStyle();
  add_css_class("v3-floating-menu-card");
  set_name("v3-v2-user-menu");
  anchorGone_ = anchor.signal_destroy().connect([this] { anchor_ = nullptr; });

  // Header: picture, name, the hub-settings button.
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* picture = Gtk::make_managed<Gtk::Picture>();
  if (auto texture = V2SidebarImageResource::profile()) picture->set_paintable(texture);
  picture->set_size_request(20, 20);
  picture->set_can_shrink(true);
  picture->set_valign(Gtk::Align::CENTER);
  auto* name = Gtk::make_managed<Gtk::Label>(displayName);
  styleLabel(*name, FontSpec{15, FontWeight::semibold}, Rgba::bytes(32, 37, 47));
  name->set_ellipsize(Pango::EllipsizeMode::END);
  name->set_xalign(0);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  auto* hub = Gtk::make_managed<V3SettingsActionButton>("中转站设置", V3SettingsActionButton::Kind::primary, 24, 8, 11,
                                                        true);
  hub->set_tooltip_text("设置中转站地址和端口");
  hub->set_name("executor-user-menu-hub-settings");
  hub->set_valign(Gtk::Align::CENTER);
  hub->signal_clicked().connect([this] { openHubSettings(); });
  hubButton_ = hub;
  header->append(*picture);
  header->append(*name);
  header->append(*spacer);
  header->append(*hub);

  // Rows, less what the options hide.
  std::weak_ptr<bool> alive = alive_;
  for (const auto& item : items_) {
    if (V3UserMenuOptions::hides(item.command)) continue;
    auto command = item.command;
    auto* row = menuRow(item, [this, alive, command] {
      if (alive.expired()) return;
      picked(command);
    });
    rows_.append(*row);
    rowWidgets_.emplace_back(item.title, row);
  }
  auto* hairline = Gtk::make_managed<Gtk::Box>();
  hairline->add_css_class("v3-floating-menu-hairline");
  hairline->set_size_request(-1, 1);

  // The body lies 12 inside the card's top and 8 inside its other edges; the header 10 further in at
  // the left and 6 at the right; 9 after the header, 8 between the others.
  header->set_margin_top(12);
  header->set_margin_bottom(1);
  header->set_margin_start(18);
  header->set_margin_end(14);
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(hairline), static_cast<Gtk::Widget*>(&rows_)}) {
    part->set_margin_start(8);
    part->set_margin_end(8);
  }
  rows_.set_margin_bottom(8);
  append(*header);
  append(*hairline);
  append(rows_);
  set_size_request(static_cast<int>(kDefaultWidth), -1);
}

V3V2UserMenuOverlay::~V3V2UserMenuOverlay() {
  alive_.reset();
  anchorGone_.disconnect();
  monitor_.reset();
  takeOutOfWindow(*this);
}

void V3V2UserMenuOverlay::setShowsHubSettings(bool shows) {
  showsHubSettings_ = shows;
  hubButton_->set_visible(shows);
}

void V3V2UserMenuOverlay::present(Gtk::Window& window) {
  if (anchor_ == nullptr || monitor_ != nullptr) return;
  Gtk::Widget& container = SheetHost::of(window).overlay();
  const auto anchor = boundsIn(*anchor_, container);
  if (!anchor) return;
  // The column is the anchor's grandparent (the user row sits in the footer, the footer in the column).
  std::optional<V3Frame> column;
  if (Gtk::Widget* parent = anchor_->get_parent(); parent != nullptr && parent->get_parent() != nullptr) {
    column = boundsIn(*parent->get_parent(), container);
  }
  const double width = std::max(0.0, (column ? column->width : anchor->width) - 16);
  set_size_request(static_cast<int>(std::lround(width)), -1);
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  measure(Gtk::Orientation::VERTICAL, static_cast<int>(std::lround(width)), minimum, natural, minimumBaseline,
          naturalBaseline);
  frame_ = V3MenuPlacement::userMenu(*anchor, column, container.get_width(), natural);
  layIntoWindow(window, *this, frame_);
  window_ = &window;
  std::weak_ptr<bool> alive = alive_;
  monitor_ = std::make_unique<V3OutsideClickMonitor>(window, [this, alive](double x, double y) {
    if (alive.expired()) return false;
    return outsidePress(x, y);
  });
}

void V3V2UserMenuOverlay::remove() {
  monitor_.reset();
  takeOutOfWindow(*this);
  window_ = nullptr;
}

std::vector<std::string> V3V2UserMenuOverlay::rowTitles() const {
  std::vector<std::string> titles;
  for (const auto& [title, row] : rowWidgets_) titles.push_back(title);
  return titles;
}

Gtk::Widget* V3V2UserMenuOverlay::rowForValidation(const std::string& title) {
  for (const auto& [rowTitle, row] : rowWidgets_) {
    if (rowTitle == title) return row;
  }
  return nullptr;
}

bool V3V2UserMenuOverlay::pressRowForValidation(const std::string& title) {
  for (const auto& item : items_) {
    if (item.title == title && rowForValidation(title) != nullptr) {
      picked(item.command);
      return true;
    }
  }
  return false;
}

void V3V2UserMenuOverlay::picked(const executor::HomepageUICommand& command) {
  // Taken first: the dismissal may release this menu.
  auto pick = onPick;
  if (onDismiss_) {
    auto dismiss = onDismiss_;
    dismiss();
  }
  if (pick) pick(command);
}

void V3V2UserMenuOverlay::openHubSettings() {
  auto open = onHubSettings;
  if (onDismiss_) {
    auto dismiss = onDismiss_;
    dismiss();
  }
  if (open) open();
}

bool V3V2UserMenuOverlay::outsidePress(double x, double y) {
  if (window_ == nullptr) return false;
  if (auto card = boundsIn(*this, *window_); card && frameContains(*card, x, y)) return false;
  bool onAnchor = false;
  if (anchor_ != nullptr) {
    if (auto anchor = boundsIn(*anchor_, *window_); anchor && frameContains(*anchor, x, y)) onAnchor = true;
  }
  if (onDismiss_) {
    auto dismiss = onDismiss_;
    dismiss();  // may release this menu
  }
  return onAnchor;
}

}  // namespace orv::ui
