#include "ui/V3Dropdown.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <glibmm/main.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/Layout.h"

namespace orv::ui {

// One row of the open list: a rounded band, white or grey while highlighted, the title from x 14 and a
// check mark 28 from the right.
class V3Dropdown::Row : public Control {
 public:
  Row(std::string title, FontSpec font, bool checked, bool enabled, std::function<bool()> highlighted)
      : Control(false, false),
        title_(std::move(title)),
        font_(font),
        checked_(checked),
        highlighted_(std::move(highlighted)) {
    setEnabled(enabled);
    set_focusable(false);
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    const double width = get_width();
    const double height = get_height();
    roundedRectangle(cr, 0, 0, width, height, 10);
    setSourceColor(cr, highlighted_() || isHovering() ? Palette::controlTrack : Rgba{1, 1, 1, 1});
    cr->fill();
    auto layout = makeLayout(*this, title_, font_);
    setSourceColor(cr, isEnabled() ? V3SettingsStyle::txt : V3SettingsStyle::txt2);
    cr->move_to(14, (height - layoutHeight(layout)) / 2);
    layout->show_in_cairo_context(cr);
    if (checked_) {
      auto mark = makeLayout(*this, "✓", {17, FontWeight::medium});
      setSourceColor(cr, V3SettingsStyle::txt);
      cr->move_to(width - 28, (height - layoutHeight(mark)) / 2);
      mark->show_in_cairo_context(cr);
    }
  }

 private:
  std::string title_;
  FontSpec font_;
  bool checked_;
  std::function<bool()> highlighted_;
};

V3Dropdown::V3Dropdown(bool pullsDown) : Control(true, false), pullsDown_(pullsDown) {
  signal_clicked().connect([this] { showList(); });
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        if (isListOpen() || hasCommandModifier(state)) return false;
        if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_space &&
            keyval != GDK_KEY_Down && keyval != GDK_KEY_Up) {
          return false;
        }
        showList();
        return true;
      },
      false);
  add_controller(keys);
  signal_hide().connect([this] { closeList(); });
  signal_unrealize().connect([this] { closeList(); });
}

V3Dropdown::~V3Dropdown() {
  if (popover_) {
    cleanUpAfterClose();
    popover_->unparent();
  }
}

void V3Dropdown::addItem(const std::string& title) {
  V3DropdownItem item;
  item.title = title;
  items_.push_back(std::move(item));
  if (!pullsDown_ && selected_ < 0) selected_ = 0;
  queue_draw();
}

void V3Dropdown::addSeparator() {
  V3DropdownItem item;
  item.separator = true;
  items_.push_back(std::move(item));
}

void V3Dropdown::removeAllItems() {
  closeList();
  items_.clear();
  selected_ = -1;
  queue_draw();
}

void V3Dropdown::selectItem(int index) {
  selected_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  queue_draw();
}

std::string V3Dropdown::title() const {
  if (pullsDown_) return items_.empty() ? std::string() : items_.front().title;
  return selected_ >= 0 ? items_[static_cast<std::size_t>(selected_)].title : std::string();
}

void V3Dropdown::setFont(const FontSpec& font) {
  font_ = font;
  queue_resize();
}

void V3Dropdown::setFixedSize(double width, double height) {
  fixedWidth_ = width;
  fixedHeight_ = height;
  queue_resize();
}

void V3Dropdown::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  auto layout = makeLayout(const_cast<V3Dropdown&>(*this), title(), font_);
  const double fixed = orientation == Gtk::Orientation::HORIZONTAL ? fixedWidth_ : fixedHeight_;
  if (fixed >= 0) {
    minimum = natural = static_cast<int>(std::ceil(fixed));
    return;
  }
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = 40;
    natural = static_cast<int>(std::ceil(layoutWidth(layout))) + 48;
  } else {
    minimum = natural = std::max(30, static_cast<int>(std::ceil(layoutHeight(layout))) + 8);
  }
}

void V3Dropdown::size_allocate_vfunc(int width, int height, int baseline) {
  Control::size_allocate_vfunc(width, height, baseline);
  if (popover_) popover_->present();
}

void V3Dropdown::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double width = get_width();
  const double height = get_height();
  roundedRectangle(cr, 1, 1, width - 2, height - 2, std::min(12.0, (height - 2) / 2));
  setSourceColor(cr, Palette::controlTrack);
  cr->fill();
  auto layout = makeLayout(*this, title(), font_);
  layout->set_width(static_cast<int>(std::max(0.0, width - 32) * PANGO_SCALE));
  layout->set_alignment(Pango::Alignment::CENTER);
  layout->set_ellipsize(Pango::EllipsizeMode::END);
  setSourceColor(cr, isEnabled() ? V3SettingsStyle::txt : V3SettingsStyle::txt2);
  cr->move_to(8, height / 2 - layoutHeight(layout) / 2);
  layout->show_in_cairo_context(cr);
  // The chevron: pointing down, 8 wide and 4 tall, its tip 16 from the right edge.
  setSourceColor(cr, V3SettingsStyle::txt2);
  cr->set_line_width(1.5);
  cr->set_line_cap(Cairo::Context::LineCap::ROUND);
  cr->set_line_join(Cairo::Context::LineJoin::ROUND);
  cr->move_to(width - 20, height / 2 - 2);
  cr->line_to(width - 16, height / 2 + 2);
  cr->line_to(width - 12, height / 2 - 2);
  cr->stroke();
}

void V3Dropdown::showList() {
  if (!isEnabled()) return;
  if (isListOpen()) {
    closeList();
    return;
  }
  if (menuWillOpen) menuWillOpen();
  std::vector<int> listed;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    if (items_[static_cast<std::size_t>(i)].hidden || (pullsDown_ && i == 0)) continue;
    listed.push_back(i);
  }
  if (listed.empty()) return;
  double widest = 0;
  std::vector<DropdownEntry> entries;
  for (int index : listed) {
    const auto& item = items_[static_cast<std::size_t>(index)];
    widest = std::max(widest, layoutWidth(makeLayout(*this, item.title, font_)));
    if (item.separator) entries.push_back({DropdownEntryKind::separator});
    else if (item.view != nullptr) {
      int minimum = 0, natural = 0, baseline = 0;
      item.view->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, baseline);
      entries.push_back({DropdownEntryKind::customView, static_cast<double>(natural)});
    } else {
      entries.push_back({DropdownEntryKind::row});
    }
  }
  auto geometry = dropdownList(get_width(), widest, entries);
  listWidth_ = geometry.width;
  listHeight_ = geometry.height;
  list_ = std::make_unique<Gtk::Fixed>();
  list_->set_size_request(static_cast<int>(geometry.width), static_cast<int>(geometry.height));
  rows_.clear();
  lentViews_.clear();
  highlighted_ = 0;
  int firstChecked = -1;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    int index = listed[k];
    auto& item = items_[static_cast<std::size_t>(index)];
    const double y = geometry.entryY[k];
    if (item.separator) continue;
    if (item.view != nullptr) {
      if (auto* parent = item.view->get_parent()) {
        g_object_ref(item.view->gobj());
        item.view->unparent();
        (void)parent;
      } else {
        g_object_ref(item.view->gobj());
      }
      item.view->set_size_request(static_cast<int>(geometry.width - 12), static_cast<int>(geometry.entryHeight[k]));
      list_->put(*item.view, 6, y);
      g_object_unref(item.view->gobj());
      lentViews_.push_back(index);
      continue;
    }
    bool checked = pullsDown_ ? item.stateOn : index == selected_;
    int rowNumber = static_cast<int>(rows_.size());
    if (checked && firstChecked < 0) firstChecked = rowNumber;
    auto row = std::make_unique<Row>(item.title, font_, checked, item.enabled,
                                     [this, rowNumber] { return highlighted_ == rowNumber; });
    row->set_size_request(static_cast<int>(geometry.width - 12), static_cast<int>(kDropdownRowHeight));
    row->set_name(std::to_string(index));
    row->signal_clicked().connect([this, index] { choose(index); });
    list_->put(*row, 6, y);
    rows_.push_back(std::move(row));
  }
  highlighted_ = firstChecked >= 0 ? firstChecked : 0;
  scroll_ = std::make_unique<Gtk::ScrolledWindow>();
  scroll_->set_policy(Gtk::PolicyType::NEVER, geometry.scrolls ? Gtk::PolicyType::AUTOMATIC : Gtk::PolicyType::NEVER);
  scroll_->set_overlay_scrolling(true);
  scroll_->set_size_request(static_cast<int>(geometry.width), static_cast<int>(geometry.viewportHeight));
  scroll_->set_child(*list_);
  popover_ = std::make_unique<Gtk::Popover>();
  popover_->set_name("v3-dropdown-popover");
  popover_->add_css_class("v3-dropdown-popover");
  // Not autohide: an autohiding popover grabs the pointer and swallows the click that closes it, which
  // must take effect where it lands. Closing on outside clicks and Escape is done below.
  popover_->set_autohide(false);
  popover_->set_has_arrow(false);
  popover_->set_position(Gtk::PositionType::BOTTOM);
  popover_->set_child(*scroll_);
  popover_->set_parent(*this);
  popover_->signal_closed().connect([this] { cleanUpAfterClose(); });
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
    watchedWindow_ = window;
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return listKey(keyval); },
                                       false);
    auto clicks = Gtk::GestureClick::create();
    clicks->set_button(0);
    clicks->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    clicks->signal_pressed().connect([this, clicks](int, double x, double y) {
      // A click on the control itself reaches the control, whose press closes the list.
      double localX = 0, localY = 0;
      if (watchedWindow_ != nullptr && watchedWindow_->translate_coordinates(*this, x, y, localX, localY) &&
          contains(localX, localY)) {
        return;
      }
      Glib::signal_idle().connect_once([this] { closeList(); });
    });
    window->add_controller(keys);
    window->add_controller(clicks);
    windowKeys_ = keys;
    windowClicks_ = clicks;
  }
  popover_->popup();
}

void V3Dropdown::closeList() {
  if (!popover_) return;
  popover_->popdown();
  cleanUpAfterClose();
}

void V3Dropdown::cleanUpAfterClose() {
  if (!popover_) return;
  if (watchedWindow_ != nullptr) {
    if (windowKeys_) watchedWindow_->remove_controller(windowKeys_);
    if (windowClicks_) watchedWindow_->remove_controller(windowClicks_);
  }
  windowKeys_.reset();
  windowClicks_.reset();
  watchedWindow_ = nullptr;
  // Lent views go back to their items (unparented, keeping the size the list gave them).
  for (int index : lentViews_) {
    auto* view = items_[static_cast<std::size_t>(index)].view;
    if (view != nullptr && view->get_parent() == list_.get()) {
      g_object_ref(view->gobj());
      list_->remove(*view);
    }
  }
  lentViews_.clear();
  auto popover = std::move(popover_);
  popover->unparent();
  // The popover's widgets go at the next turn: this may run inside their own signal handlers.
  auto* rows = new std::vector<std::unique_ptr<Row>>(std::move(rows_));
  auto* list = list_.release();
  auto* scroll = scroll_.release();
  auto* dropped = popover.release();
  Glib::signal_idle().connect_once([rows, list, scroll, dropped] {
    delete dropped;
    delete scroll;
    delete list;
    delete rows;
  });
  if (menuDidClose) menuDidClose();
}

std::vector<int> V3Dropdown::rowItemsForValidation() const {
  std::vector<int> out;
  for (const auto& row : rows_) out.push_back(std::stoi(row->get_name()));
  return out;
}

bool V3Dropdown::listKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Escape:
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      closeList();
      if (keyval != GDK_KEY_Escape) grab_focus();
      return true;
    case GDK_KEY_Down:
    case GDK_KEY_Up:
      moveHighlight(keyval == GDK_KEY_Down ? +1 : -1);
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      if (highlighted_ >= 0 && highlighted_ < static_cast<int>(rows_.size()) &&
          rows_[static_cast<std::size_t>(highlighted_)]->isEnabled()) {
        rows_[static_cast<std::size_t>(highlighted_)]->performClick();
      }
      return true;
    default:
      return false;
  }
}

void V3Dropdown::moveHighlight(int step) {
  if (rows_.empty()) return;
  std::vector<bool> enabled;
  for (const auto& row : rows_) enabled.push_back(row->isEnabled());
  highlighted_ = dropdownHighlightAfterMove(highlighted_, step, enabled);
  for (const auto& row : rows_) row->queue_draw();
  auto& row = *rows_[static_cast<std::size_t>(highlighted_)];
  if (scroll_) {
    double x = 0, y = 0;
    if (row.translate_coordinates(*list_, 0, 0, x, y)) {
      auto adjustment = scroll_->get_vadjustment();
      adjustment->clamp_page(y, y + row.get_height());
    }
  }
}

void V3Dropdown::choose(int itemIndex) {
  closeList();
  grab_focus();
  auto& item = items_[static_cast<std::size_t>(itemIndex)];
  if (pullsDown_ && item.action) {
    auto itemAction = item.action;
    itemAction();
    queue_draw();
    return;
  }
  if (!pullsDown_) selected_ = itemIndex;
  if (action) {
    auto controlAction = action;
    controlAction();
  }
  queue_draw();
}

V3Dropdown* V3SettingsSelect(const std::vector<std::string>& titles, double width) {
  auto* select = Gtk::make_managed<V3Dropdown>(false);
  for (const auto& title : titles) select->addItem(title);
  select->setFont({13.5});
  select->setFixedSize(width, 34);
  select->set_halign(Gtk::Align::START);
  select->set_valign(Gtk::Align::CENTER);
  return select;
}

}  // namespace orv::ui
