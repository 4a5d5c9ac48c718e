#include "ui/sidebar/V3V2ProductPillView.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/SheetHost.h"

namespace orv::ui {

namespace {

void installPillStyle() {
  const Shadow card{Rgba::bytes(16, 24, 50, 0.22), 34, 0, -14};
  installStyle(".v3-product-pill { border-radius: 18px; }\n"
               ".v3-product-pill.hovered { background-color: " + Rgba::bytes(20, 24, 34, 0.08).css() + "; }\n"
               ".v3-product-pill.open { background-color: " + Rgba::bytes(20, 24, 34, 0.10).css() + "; }\n"
               ".v3-product-menu-card { background-color: white; border-radius: " + std::to_string(V3Radius::clock) +
               "px; border: 0.5px solid " + Rgba::grey(0, 0.09).css() + "; box-shadow: " + card.css() + "; }\n"
               ".v3-product-menu-row { border-radius: " + std::to_string(V3Radius::clock) + "px; }\n"
               ".v3-product-menu-row.hovered { background-color: " + Rgba::grey(0, 0.05).css() + "; }\n");
}

}  // namespace

// The menu: a white card of rows under the pill, in the window's sheet overlay.
class V3V2ProductPillView::Menu : public Gtk::Box {
 public:
  Menu(const std::vector<Item>& items, const std::set<int>& checked, double width,
       std::function<void(std::optional<int>)> onPick)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 2), onPick_(std::move(onPick)) {
    add_css_class("v3-product-menu-card");
    set_name("v3-v2-product-menu");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const int index = static_cast<int>(i);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      row->add_css_class("v3-product-menu-row");
      row->set_size_request(static_cast<int>(std::max(0.0, width - 16)), -1);
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
      auto* title = Gtk::make_managed<Gtk::Label>(items[i].first);
      styleLabel(*title, FontSpec{15, FontWeight::medium}, V3SettingsStyle::txt);
      title->set_xalign(0);
      auto* subtitle = Gtk::make_managed<Gtk::Label>(items[i].second);
      styleLabel(*subtitle, FontSpec{13}, Rgba::bytes(139, 147, 161));
      subtitle->set_xalign(0);
      texts->append(*title);
      texts->append(*subtitle);
      texts->set_margin_top(9);
      texts->set_margin_bottom(9);
      texts->set_margin_start(12);
      auto* spacer = Gtk::make_managed<Gtk::Box>();
      spacer->set_hexpand(true);
      auto* tick = Gtk::make_managed<Gtk::Label>("✓");
      styleLabel(*tick, FontSpec{15, FontWeight::semibold}, V3SettingsStyle::txt);
      tick->set_margin_end(12);
      tick->set_valign(Gtk::Align::CENTER);
      tick->set_opacity(checked.contains(index) ? 1 : 0);
      row->append(*texts);
      row->append(*spacer);
      row->append(*tick);
      auto press = Gtk::GestureClick::create();
      press->signal_pressed().connect([this, index, gesture = press.get()](int, double, double) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        auto pick = onPick_;
        pick(index);
      });
      row->add_controller(press);
      auto motion = Gtk::EventControllerMotion::create();
      motion->signal_enter().connect([row](double, double) { row->add_css_class("hovered"); });
      motion->signal_leave().connect([row] { row->remove_css_class("hovered"); });
      row->add_controller(motion);
      append(*row);
      rows_.push_back(row);
      ticks_.push_back(tick);
      titles_.push_back(items[i].first);
    }
    if (!rows_.empty()) {
      rows_.front()->set_margin_top(8);
      rows_.back()->set_margin_bottom(8);
    }
    for (auto* row : rows_) {
      row->set_margin_start(8);
      row->set_margin_end(8);
    }
    set_size_request(static_cast<int>(width), -1);
  }
  ~Menu() override {
    monitor_.reset();
    takeOutOfWindow(*this);
  }

  void present(Gtk::Window& window, Gtk::Widget& anchor, double width) {
    Gtk::Widget& container = SheetHost::of(window).overlay();
    auto bounds = boundsIn(anchor, container);
    if (!bounds) return;
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    measure(Gtk::Orientation::VERTICAL, static_cast<int>(width), minimum, natural, minimumBaseline, naturalBaseline);
    frame_ = V3MenuPlacement::productMenu(*bounds, width, natural);
    layIntoWindow(window, *this, frame_);
    window_ = &window;
    std::weak_ptr<bool> alive = alive_;
    // A press outside the card closes the menu once the press has gone on to what it hit.
    monitor_ = std::make_unique<V3OutsideClickMonitor>(window, [this, alive](double x, double y) {
      if (alive.expired() || window_ == nullptr) return false;
      if (auto card = boundsIn(*this, *window_); card && frameContains(*card, x, y)) return false;
      auto pick = onPick_;
      Glib::signal_idle().connect_once([alive, pick] {
        if (!alive.expired()) pick(std::nullopt);
      });
      return false;
    });
  }
  void setChecked(const std::set<int>& checked) {
    for (std::size_t i = 0; i < ticks_.size(); ++i) ticks_[i]->set_opacity(checked.contains(static_cast<int>(i)) ? 1 : 0);
  }
  const std::vector<std::string>& titles() const { return titles_; }
  std::vector<bool> checks() const {
    std::vector<bool> shown;
    for (auto* tick : ticks_) shown.push_back(tick->get_opacity() > 0.5);
    return shown;
  }
  V3Frame frame() const { return frame_; }
  Gtk::Widget* row(int index) const {
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(index)] : nullptr;
  }

 private:
  std::function<void(std::optional<int>)> onPick_;
  std::vector<Gtk::Box*> rows_;
  std::vector<Gtk::Label*> ticks_;
  std::vector<std::string> titles_;
  std::unique_ptr<V3OutsideClickMonitor> monitor_;
  Gtk::Window* window_ = nullptr;
  V3Frame frame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

const std::vector<V3V2ProductPillView::Item>& V3V2ProductPillView::products() {
  static const std::vector<Item> items{{"奥凡网盘", "主势盘、单球1~3、其他"}, {"奥凡2.0", "主势盘、单球1~3、其他"}};
  return items;
}

V3V2ProductPillView::V3V2ProductPillView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6), items_(products()) {
  installKit();
  installPillStyle();
  add_css_class("v3-product-pill");
  title_.set_text(items_.front().first);
  styleLabel(title_, FontSpec{17, FontWeight::semibold}, Rgba::bytes(32, 37, 47));
  title_.set_valign(Gtk::Align::CENTER);
  title_.set_margin_start(12);
  if (hasSymbol("chevron.down")) caret_.set_from_icon_name(symbolicIconName("chevron.down"));
  caret_.set_pixel_size(12);
  caret_.set_valign(Gtk::Align::CENTER);
  caret_.set_margin_end(10);
  append(title_);
  append(caret_);
  set_size_request(-1, static_cast<int>(pillHeight_));
  auto press = Gtk::GestureClick::create();
  press->signal_pressed().connect([this, gesture = press.get()](int, double, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    pressed();
  });
  add_controller(press);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) {
    hovering_ = true;
    paint();
  });
  motion->signal_leave().connect([this] {
    hovering_ = false;
    paint();
  });
  add_controller(motion);
  setPointerCursor(*this, true);
  paint();
}

V3V2ProductPillView::~V3V2ProductPillView() {
  alive_.reset();
  menu_.reset();
}

double V3V2ProductPillView::washAlpha() const { return open_ ? 0.10 : hovering_ ? 0.08 : 0; }

void V3V2ProductPillView::paint() {
  if (open_) add_css_class("open");
  else remove_css_class("open");
  if (hovering_ && !open_) add_css_class("hovered");
  else remove_css_class("hovered");
}

void V3V2ProductPillView::configure(std::vector<Item> items, int selected) {
  items_ = items.empty() ? products() : std::move(items);
  selected_ = std::clamp(selected, 0, static_cast<int>(items_.size()) - 1);
  title_.set_text(items_[static_cast<std::size_t>(selected_)].first);
}

void V3V2ProductPillView::configure(std::vector<Item> items, std::set<int> checked, const std::string& title) {
  items_ = items.empty() ? products() : std::move(items);
  checked_ = std::move(checked);
  title_.set_text(title);
  if (menu_) menu_->setChecked(checked_);
}

void V3V2ProductPillView::setCompact(double height, double fontSize) {
  pillHeight_ = height;
  set_size_request(-1, static_cast<int>(std::lround(height)));
  styleLabel(title_, FontSpec{fontSize, FontWeight::semibold}, Rgba::bytes(32, 37, 47));
  installStyle(".v3-product-pill.compact-" + std::to_string(static_cast<int>(height)) + " { border-radius: " +
               std::to_string(height / 2) + "px; }\n");
  add_css_class("compact-" + std::to_string(static_cast<int>(height)));
}

void V3V2ProductPillView::pressed() {
  open_ = !open_;
  paint();
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (open_ && window != nullptr) {
    std::weak_ptr<bool> alive = alive_;
    menu_ = std::make_unique<Menu>(items_, multiSelect ? checked_ : std::set<int>{selected_}, menuWidth,
                                   [this, alive](std::optional<int> index) {
                                     if (!alive.expired()) picked(index);
                                   });
    menu_->present(*window, *this, menuWidth);
    return;
  }
  if (!open_) {
    menu_.reset();
  } else {
    open_ = false;  // no window: nothing opens
    paint();
  }
}

void V3V2ProductPillView::picked(std::optional<int> index) {
  if (index && multiSelect) {
    if (onPick) onPick(*index);
    return;
  }
  if (index && *index >= 0 && *index < static_cast<int>(items_.size())) {
    selected_ = *index;
    title_.set_text(items_[static_cast<std::size_t>(*index)].first);
    if (onPick) onPick(*index);
  }
  close();
}

void V3V2ProductPillView::close() {
  open_ = false;
  paint();
  // The menu may be in the middle of its own press: it goes at the next turn.
  if (menu_) {
    auto menu = std::shared_ptr<Menu>(std::move(menu_));
    menu->set_visible(false);
    Glib::signal_idle().connect_once([menu] {});
  }
}

std::vector<std::string> V3V2ProductPillView::menuTitlesForValidation() const {
  return menu_ ? menu_->titles() : std::vector<std::string>{};
}
std::vector<bool> V3V2ProductPillView::menuChecksForValidation() const {
  return menu_ ? menu_->checks() : std::vector<bool>{};
}
std::optional<V3Frame> V3V2ProductPillView::menuFrameForValidation() const {
  return menu_ ? std::optional<V3Frame>(menu_->frame()) : std::nullopt;
}
Gtk::Widget* V3V2ProductPillView::menuRowForValidation(int index) const { return menu_ ? menu_->row(index) : nullptr; }

}  // namespace orv::ui
