#include "ui/V3HeaderControls.h"

#include <gtk/gtk.h>
#include <gtkmm/binlayout.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "browser/V3BrowserChrome.h"
#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/V3HeaderPopovers.h"
#include "ui/V3WorkspaceLabel.h"

namespace orv::ui {

namespace {

void installHeaderControlStyle() {
  installStyle("image.v3-header-sound-icon { color: " + V3WorkspacePalette::muted.css() + "; }\n", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Lets the popover go at the next main-loop turn (it may be running its own event handler now).
template <class Popover>
void releaseLater(std::shared_ptr<Popover>& popover) {
  if (!popover) return;
  std::shared_ptr<Popover> keep = std::move(popover);
  popover.reset();
  Glib::signal_idle().connect_once([keep] {});
}

}  // namespace

// --- Sound control --------------------------------------------------------------------------------

V3HeaderSoundControl::V3HeaderSoundControl() : hover_(*this, [this](bool) { queue_draw(); }) {
  installKit();
  installHeaderControlStyle();
  set_layout_manager(Gtk::BinLayout::create());
  set_size_request(30, 23);
  set_cursor("pointer");
  icon_.add_css_class("v3-header-sound-icon");
  icon_.set_pixel_size(13);
  icon_.set_halign(Gtk::Align::CENTER);
  icon_.set_valign(Gtk::Align::CENTER);
  icon_.set_can_target(false);
  icon_.insert_at_end(*this);
  press_ = Gtk::GestureClick::create();
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double, double) {
    press_->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onClick) {
      auto action = onClick;
      action();
    }
  });
  add_controller(press_);
  paintIcon();
}

V3HeaderSoundControl::~V3HeaderSoundControl() { icon_.unparent(); }

void V3HeaderSoundControl::setOn(bool on) {
  isOn_ = on;
  paintIcon();
}

void V3HeaderSoundControl::paintIcon() {
  const char* symbol = isOn_ ? "bell" : "bell.slash";
  description_ = isOn_ ? "开奖声音已开" : "开奖声音已关";
  icon_.set_from_icon_name(hasSymbol(symbol) ? symbolicIconName(symbol) : std::string());
  gtk_accessible_update_property(GTK_ACCESSIBLE(icon_.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 description_.c_str(), -1);
  icon_.set_opacity(isOn_ ? 1.0 : 0.6);
}

void V3HeaderSoundControl::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (hover_.hovering()) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), V3Radius::clock);
    setSourceColor(cr, V3PeriodStyle::wash(0.06));
    cr->fill();
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Manual-draw shortcut -------------------------------------------------------------------------

V3ManualDrawShortcut::V3ManualDrawShortcut() : hover_(*this, [this](bool hovering) { hoverChanged(hovering); }) {
  installKit();
  set_cursor("pointer");
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "手动开奖", -1);
  press_ = Gtk::GestureClick::create();
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double, double) {
    press_->set_state(Gtk::EventSequenceState::CLAIMED);
    pressed_ = true;
    queue_draw();
  });
  press_->signal_released().connect([this](int, double x, double y) {
    pressed_ = false;
    queue_draw();
    if (x >= 0 && y >= 0 && x < get_width() && y < get_height() && onClick) {
      auto action = onClick;
      action();
    }
  });
  press_->signal_stopped().connect([this] {
    if (!pressed_) return;
    pressed_ = false;
    queue_draw();
  });
  add_controller(press_);
}

V3ManualDrawShortcut::~V3ManualDrawShortcut() { browser::V3HoverTip::hide(*this); }

void V3ManualDrawShortcut::setIcon(std::optional<std::string> symbol) {
  symbol_ = std::move(symbol);
  queue_draw();
}

void V3ManualDrawShortcut::hoverChanged(bool hovering) {
  queue_draw();
  if (hovering) browser::V3HoverTip::show("手动开奖", *this, browser::V3HoverTip::Side::above);
  else browser::V3HoverTip::hide(*this);
}

void V3ManualDrawShortcut::unroot_vfunc() {
  hover_.clear();
  browser::V3HoverTip::hide(*this);
  Gtk::Widget::unroot_vfunc();
}

void V3ManualDrawShortcut::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = get_width();
  const double h = get_height();
  if (hover_.hovering()) {
    auto cr = cairoFor(snapshot, *this);
    const double d = std::min(w, h);
    cr->arc(w / 2, h / 2, d / 2, 0, 2 * G_PI);
    setSourceColor(cr, V3PeriodStyle::wash(0.06));
    cr->fill();
  }
  if (!symbol_ || !hasSymbol(*symbol_)) return;
  auto theme = Gtk::IconTheme::get_for_display(get_display());
  auto icon = theme->lookup_icon(symbolicIconName(*symbol_), 29, 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags{});
  if (!icon) return;
  GtkSnapshot* raw = snapshot->gobj();
  gtk_snapshot_save(raw);
  const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(w / 2 - 14.5), static_cast<float>(h / 2 - 14.5));
  gtk_snapshot_translate(raw, &origin);
  gtk_snapshot_push_opacity(raw, iconOpacity());
  const Rgba ink = V3PeriodStyle::ink;
  GdkRGBA colors[4] = {{static_cast<float>(ink.red), static_cast<float>(ink.green), static_cast<float>(ink.blue), 1},
                       {0.8f, 0.1f, 0.1f, 1}, {0.9f, 0.5f, 0.1f, 1}, {0.2f, 0.6f, 0.2f, 1}};
  gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), raw, 29, 29, colors, 4);
  gtk_snapshot_pop(raw);
  gtk_snapshot_restore(raw);
}

// --- Chips ----------------------------------------------------------------------------------------

V3HeaderChip::V3HeaderChip(const Rgba& color, const std::string& text) : color_(color) {
  installKit();
  set_layout_manager(Gtk::BinLayout::create());
  set_size_request(-1, 23);
  set_valign(Gtk::Align::CENTER);
  set_can_target(false);
  label_.set_text(text);
  label_.set_margin_start(11);
  label_.set_margin_end(11);
  label_.set_valign(Gtk::Align::CENTER);
  styleLabel(label_, FontSpec{13.5, FontWeight::medium, true}, Rgba{1, 1, 1, 1});
  label_.insert_at_end(*this);
}

V3HeaderChip::~V3HeaderChip() { label_.unparent(); }

void V3HeaderChip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0, 0, get_width(), get_height(), V3Radius::clock);
  setSourceColor(cr, color_);
  cr->fill();
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Seal pill ------------------------------------------------------------------------------------

V3HeaderSealControl::V3HeaderSealControl() : chip_(Rgba::bytes(224, 20, 20), "--:--") {
  chip_.set_name("v3-seal-time-chip");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto& caption = V3WorkspaceLabel("距离封盘", 13, V3WorkspacePalette::muted);
  caption.set_valign(Gtk::Align::CENTER);
  row->append(caption);
  row->append(chip_);
  row->append(chevron);
  row->set_margin_start(5);
  row->set_margin_end(5);
  row->set_margin_top(3);
  row->set_margin_bottom(3);
  setContent(*row);
  std::weak_ptr<bool> alive = alive_;
  onToggle = [this, alive](bool open) {
    if (alive.expired()) return;
    if (open) showOverlay();
    else closeOverlay();
  };
}

V3HeaderSealControl::~V3HeaderSealControl() {
  alive_.reset();
  if (overlay_) overlay_->withdraw();
}

void V3HeaderSealControl::showOverlay() {
  if (dynamic_cast<Gtk::Window*>(get_root()) == nullptr) {
    setOpen(false);
    return;
  }
  const std::uint64_t generation = ++openGeneration_;
  asio::co_spawn(kit::mainthread::executor(), openWhenRead(alive_, this, generation), asio::detached);
}

asio::awaitable<void> V3HeaderSealControl::openWhenRead(std::weak_ptr<bool> alive, V3HeaderSealControl* pill,
                                                        std::uint64_t generation) {
  if (alive.expired()) co_return;
  std::optional<int> lead;
  if (auto provider = pill->secondsProvider) {
    try {
      lead = co_await provider();
    } catch (...) {
      lead.reset();  // no current lead to show
    }
  }
  if (alive.expired()) co_return;
  // Closed (or closed and opened again) while the lead was read, or gone from its window: nothing.
  if (!pill->isOpen() || pill->openGeneration_ != generation || pill->overlay_) co_return;
  auto* window = dynamic_cast<Gtk::Window*>(pill->get_root());
  if (window == nullptr) {
    pill->setOpen(false);
    co_return;
  }
  std::weak_ptr<bool> pillAlive = alive;
  auto overlay = std::make_shared<V3SealSettingOverlay>(
      *pill, lead, pill->canSaveProvider ? pill->canSaveProvider() : false,
      pill->tipProvider ? pill->tipProvider() : std::string(), [pill, pillAlive] {
        if (pillAlive.expired()) return;
        releaseLater(pill->overlay_);
        pill->setOpen(false);
      });
  overlay->onSave = pill->saveSeconds;
  overlay->present(*window);
  pill->overlay_ = std::move(overlay);
}

void V3HeaderSealControl::closeOverlay() {
  if (overlay_) overlay_->withdraw();
  releaseLater(overlay_);
}

// --- Period pill ----------------------------------------------------------------------------------

V3HeaderPeriodControl::V3HeaderPeriodControl() : chip_(Rgba{0, 0, 0, 1}, "--") {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
  auto& before = V3WorkspaceLabel("第", 13.5, V3WorkspacePalette::muted, FontWeight::semibold);
  auto& after = V3WorkspaceLabel("期", 13.5, V3WorkspacePalette::muted, FontWeight::semibold);
  before.set_valign(Gtk::Align::CENTER);
  after.set_valign(Gtk::Align::CENTER);
  row->append(before);
  row->append(chip_);
  row->append(after);
  row->append(chevron);
  row->set_margin_start(7);
  row->set_margin_end(5);
  row->set_margin_top(3);
  row->set_margin_bottom(3);
  setContent(*row);
  std::weak_ptr<bool> alive = alive_;
  onToggle = [this, alive](bool open) {
    if (alive.expired()) return;
    if (open) showOverlay();
    else closeOverlay();
  };
}

V3HeaderPeriodControl::~V3HeaderPeriodControl() {
  alive_.reset();
  if (overlay_) overlay_->withdraw();
}

void V3HeaderPeriodControl::showOverlay() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (window == nullptr) {
    setOpen(false);
    return;
  }
  auto [text, color] = statusProvider ? statusProvider() : std::pair<std::string, Rgba>{"未启动", Rgba{0, 0, 0, 1}};
  std::optional<history::V3HistoryRuntimeConnection> connection;
  if (connectionProvider) connection = connectionProvider();
  std::weak_ptr<bool> alive = alive_;
  auto overlay = std::make_shared<V3HistoryStatusDropdownOverlay>(*this, text, color, std::move(connection),
                                                                  [this, alive] {
                                                                    if (alive.expired()) return;
                                                                    releaseLater(overlay_);
                                                                    setOpen(false);
                                                                  });
  overlay->present(*window);
  overlay_ = std::move(overlay);
}

void V3HeaderPeriodControl::closeOverlay() {
  if (overlay_) overlay_->withdraw();
  releaseLater(overlay_);
}

}  // namespace orv::ui
