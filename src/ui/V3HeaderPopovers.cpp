#include "ui/V3HeaderPopovers.h"

#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Error.h"
#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3Dropdown.h"
#include "ui/V3HistoryAside.h"
#include "ui/V3StrategyCenteredFieldCell.h"

namespace orv::ui {

namespace V3HeaderDisplay {
std::function<void(Gtk::Widget&)>& beepPort() {
  static std::function<void(Gtk::Widget&)> port = [](Gtk::Widget& widget) { beep(widget); };
  return port;
}
}  // namespace V3HeaderDisplay

namespace {

constexpr double kPopoverFadeSeconds = 0.072;

void installPopoverStyle() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  const std::string radius = std::to_string(V3Radius::clock) + "px";
  const FontSpec font{V3PeriodStyle::px(15), FontWeight::medium, true};
  provider->load_from_data(
      "entry.v3-seal-field { background: white; background-image: none; box-shadow: none; outline: none;"
      " border: 1px solid " + V3PeriodStyle::wash(0.12).css() + "; border-radius: " + radius + ";"
      " min-height: 0; padding: 0 6px; font-size: " + std::to_string(static_cast<int>(font.px)) + "px;"
      " font-weight: 500; font-feature-settings: \"tnum\"; color: " + V3PeriodStyle::ink.css() + "; }\n"
      "entry.v3-seal-field:focus-within { outline: none; box-shadow: none; border-color: " +
      V3PeriodStyle::wash(0.12).css() + "; }\n"
      "entry.v3-seal-field.v3-read-only { color: " + V3PeriodStyle::ink.withAlpha(0.55).css() + "; }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The status dot of the static status card: an 8 × 8 disc.
class V3StatusDot : public Gtk::Widget {
 public:
  explicit V3StatusDot(const Rgba& color) : color_(color) {
    set_size_request(8, 8);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), 4);
    setSourceColor(cr, color_);
    cr->fill();
  }

 private:
  Rgba color_;
};

asio::awaitable<void> sealSave(std::weak_ptr<bool> alive, V3SealSettingOverlay* overlay,
                               std::function<asio::awaitable<void>(int)> save, int seconds,
                               std::function<void()> succeeded, std::function<void()> failedAlive) {
  std::exception_ptr failure;
  try {
    co_await save(seconds);
  } catch (...) {
    failure = std::current_exception();
  }
  (void)overlay;
  if (!failure) {
    if (!alive.expired()) succeeded();
    co_return;
  }
  if (!alive.expired()) failedAlive();
  auto dialog = V3Dialog::create();
  dialog->setMessageText("保存失败");
  dialog->setInformativeText(kit::describeError(failure));
  dialog->presentModal([dialog](int) {});
}

}  // namespace

// --- Cover ----------------------------------------------------------------------------------------

V3HeaderPopoverCover::V3HeaderPopoverCover(Gtk::Widget& anchor, std::function<void()> onClose, bool fadesCard)
    : anchor_(&anchor), onClose_(std::move(onClose)), fadesCard_(fadesCard) {
  installKit();
  set_hexpand(true);
  set_vexpand(true);
  set_halign(Gtk::Align::FILL);
  set_valign(Gtk::Align::FILL);
  anchorGone_ = anchor.signal_destroy().connect([this] { anchor_ = nullptr; });
  card_.insert_at_end(*this);
  press_ = Gtk::GestureClick::create();
  press_->set_button(0);
  press_->signal_pressed().connect([this](int, double x, double y) {
    press_->set_state(Gtk::EventSequenceState::CLAIMED);
    pressed(x, y);
  });
  add_controller(press_);
}

V3HeaderPopoverCover::~V3HeaderPopoverCover() {
  alive_.reset();
  anchorGone_.disconnect();
  if (fadeTick_ != 0) remove_tick_callback(fadeTick_);
  if (host_ != nullptr && get_parent() != nullptr) host_->overlay().remove_overlay(*this);
  card_.unparent();
}

void V3HeaderPopoverCover::present(Gtk::Window& window) {
  if (anchor_ == nullptr || host_ != nullptr || dismissed_) return;
  host_ = &SheetHost::of(window);
  host_->overlay().add_overlay(*this);
  startFade();
}

void V3HeaderPopoverCover::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  if (host_ != nullptr && get_parent() != nullptr) {
    if (auto* root = get_root(); root != nullptr && root->get_focus() != nullptr && root->get_focus()->is_ancestor(*this)) {
      root->unset_focus();
    }
    host_->overlay().remove_overlay(*this);
  }
  host_ = nullptr;
  if (onClose_) {
    auto close = std::move(onClose_);
    onClose_ = nullptr;
    close();  // may release this popover: nothing runs after it
  }
}

void V3HeaderPopoverCover::withdraw() {
  if (dismissed_) return;
  dismissed_ = true;
  onClose_ = nullptr;
  if (host_ != nullptr && get_parent() != nullptr) host_->overlay().remove_overlay(*this);
  host_ = nullptr;
}

void V3HeaderPopoverCover::pressed(double x, double y) {
  const bool inside = x >= frame_.x && y >= frame_.y && x < frame_.x + frame_.width && y < frame_.y + frame_.height;
  if (!inside) dismiss();
}

void V3HeaderPopoverCover::startFade() {
  Gtk::Widget& faded = fadesCard_ ? static_cast<Gtk::Widget&>(card_) : static_cast<Gtk::Widget&>(*this);
  faded.set_opacity(0);
  fadeStart_ = -1;
  if (fadeTick_ != 0) remove_tick_callback(fadeTick_);
  fadeTick_ = add_tick_callback([this, &faded](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (fadeStart_ < 0) fadeStart_ = now;
    const double t = static_cast<double>(now - fadeStart_) / 1e6 / kPopoverFadeSeconds;
    faded.set_opacity(std::clamp(t, 0.0, 1.0));
    if (t < 1) return true;
    fadeTick_ = 0;
    return false;
  });
}

double V3HeaderPopoverCover::cardHeightFor(double width) const {
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  card_.measure(Gtk::Orientation::VERTICAL, static_cast<int>(width), minimum, natural, minimumBaseline,
                naturalBaseline);
  return std::ceil(static_cast<double>(std::max(minimum, natural)));
}

void V3HeaderPopoverCover::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                         int& naturalBaseline) const {
  minimum = natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

void V3HeaderPopoverCover::size_allocate_vfunc(int width, int height, int) {
  if (anchor_ != nullptr && get_parent() != nullptr) {
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(anchor_->gobj(), gobj(), &bounds)) {
      const V3PopoverFrame anchor{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
      const V3PopoverFrame frame = place(anchor, width, height);
      if (!(frame == frame_)) frame_ = frame;
    }
  }
  // The card must be measured before it is allocated.
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  card_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
  Gtk::Allocation allocation(static_cast<int>(std::lround(frame_.x)), static_cast<int>(std::lround(frame_.y)),
                             static_cast<int>(std::lround(frame_.width)),
                             static_cast<int>(std::lround(frame_.height)));
  card_.size_allocate(allocation, -1);
}

// --- Seal setting ---------------------------------------------------------------------------------

V3SealSettingOverlay::V3SealSettingOverlay(Gtk::Widget& anchor, std::optional<int> currentSeconds, bool canSave,
                                           const std::string& tipText, std::function<void()> onClose)
    : V3HeaderPopoverCover(anchor, std::move(onClose), false),
      input_(std::make_unique<V3StrategyCenteredFieldCell>()),
      cancel_("取消", false),
      save_("保存", true) {
  using V3PeriodStyle::px;
  installPopoverStyle();
  set_name("v3-seal-setting-overlay");

  title_.set_text("封盘提前时间");
  styleLabel(title_, FontSpec{px(13.5), FontWeight::semibold}, V3PeriodStyle::ink);
  formula_.set_text("封盘时间 ＝ 开奖时间 − 提前时间");
  styleLabel(formula_, FontSpec{px(11.5)}, V3PeriodStyle::muted);
  tip_.set_text(tipText);
  tip_.set_wrap(true);
  tip_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  tip_.set_max_width_chars(1);  // wraps to the card's width rather than widening it
  tip_.set_size_request(static_cast<int>(px(222)), -1);
  styleLabel(tip_, FontSpec{px(11.5), FontWeight::medium}, Rgba::bytes(232, 55, 41));
  for (auto* label : {&title_, &formula_, &tip_}) {
    label->set_xalign(0);
    label->set_halign(Gtk::Align::START);
  }

  auto& field = *input_;
  field.add_css_class("v3-seal-field");
  field.set_alignment(0.5);
  field.set_placeholder_text("0–210");
  field.set_text(currentSeconds ? std::to_string(*currentSeconds) : std::string());
  field.set_editable(canSave);
  field.set_can_focus(canSave);
  field.set_can_target(canSave);
  if (!canSave) field.add_css_class("v3-read-only");
  field.set_hexpand(true);
  field.set_size_request(-1, static_cast<int>(px(36)));
  unit_.set_text("秒");
  styleLabel(unit_, FontSpec{px(12.5)}, V3PeriodStyle::muted);
  unit_.set_hexpand(false);

  auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, static_cast<int>(px(8)));
  fieldRow->set_valign(Gtk::Align::CENTER);
  fieldRow->append(field);
  fieldRow->append(unit_);
  unit_.set_valign(Gtk::Align::CENTER);

  cancel_.onClick = [this] { dismiss(); };
  save_.onClick = [this] { saveAction(); };
  save_.setEnabled(canSave);
  auto* buttonRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, static_cast<int>(px(8)));
  buttonRow->set_homogeneous(true);
  buttonRow->append(cancel_);
  buttonRow->append(save_);

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  const int inset = static_cast<int>(px(14));
  content->set_margin(inset);
  content->append(title_);
  formula_.set_margin_top(static_cast<int>(px(5)));
  content->append(formula_);
  tip_.set_margin_top(static_cast<int>(px(4)));
  content->append(tip_);
  fieldRow->set_margin_top(static_cast<int>(px(9)));
  content->append(*fieldRow);
  buttonRow->set_margin_top(static_cast<int>(px(9)));
  content->append(*buttonRow);
  card_.append(*content);
}

V3SealSettingOverlay::~V3SealSettingOverlay() = default;

Gtk::Entry& V3SealSettingOverlay::fieldForValidation() { return *input_; }

std::optional<int> V3SealSettingOverlay::enteredSeconds() const { return parseSeconds(input_->get_text().raw()); }

V3PopoverFrame V3SealSettingOverlay::place(const V3PopoverFrame& anchor, double width, double) {
  const double w = V3PeriodStyle::px(250);
  return cardFrame(anchor, width, cardHeightFor(w));
}

void V3SealSettingOverlay::saveAction() {
  const auto seconds = enteredSeconds();
  if (!seconds || !onSave) {
    if (auto& port = V3HeaderDisplay::beepPort()) port(*this);
    return;
  }
  save_.setEnabled(false);
  std::weak_ptr<bool> alive = alive_;
  asio::co_spawn(kit::mainthread::executor(),
                 sealSave(alive, this, onSave, *seconds, [this] { dismiss(); }, [this] { save_.setEnabled(true); }),
                 asio::detached);
}

// --- Draw-collection status -----------------------------------------------------------------------

namespace {

// A titled section of the static status card: the title (13 semibold) above the views, 8 apart, 6
// above and below.
Gtk::Box& statusSection(const std::string& title, std::initializer_list<Gtk::Widget*> views) {
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  stack->set_margin_top(6);
  stack->set_margin_bottom(6);
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  styleLabel(*label, FontSpec{13, FontWeight::semibold}, V3SettingsStyle::txt);
  label->set_xalign(0);
  label->set_halign(Gtk::Align::START);
  stack->append(*label);
  for (auto* view : views) {
    view->set_halign(Gtk::Align::FILL);
    stack->append(*view);
  }
  return *stack;
}

}  // namespace

V3HistoryStatusDropdownOverlay::V3HistoryStatusDropdownOverlay(
    Gtk::Widget& anchor, const std::string& statusText, const Rgba& statusColor,
    std::optional<history::V3HistoryRuntimeConnection> connection, std::function<void()> onClose)
    : V3HeaderPopoverCover(anchor, std::move(onClose), true),
      networkMode_(std::make_unique<V3PillSelector>(std::vector<std::string>{"跟随系统", "软件代理"}, 108, 30, true)),
      proxyPicker_(std::make_unique<V3Dropdown>(true)),
      start_(std::make_unique<V3SettingsActionButton>("开始", V3SettingsActionButton::Kind::primary, 32)),
      pause_(std::make_unique<V3SettingsActionButton>("暂停", V3SettingsActionButton::Kind::normal, 32)),
      stop_(std::make_unique<V3SettingsActionButton>("停止", V3SettingsActionButton::Kind::danger, 32)) {
  set_name("v3-history-status-dropdown");
  statusText_.set_text("未启动");

  if (connection) {
    sizesToContent_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto* column = V3HistoryAside::column(*connection, true, [this, alive] {
      if (!alive.expired()) queue_allocate();
    });
    column->set_size_request(280, -1);
    card_.append(*column);
    return;
  }

  V3HistoryNetworkRoute::configure(*networkMode_, *proxyPicker_, {}, 0, {});
  auto& route = statusSection("采集线路", {networkMode_.get(), proxyPicker_.get()});

  auto* dot = Gtk::make_managed<V3StatusDot>(statusColor);
  statusText_.set_text(statusText.empty() ? std::string("未启动") : statusText);
  styleLabel(statusText_, FontSpec{12.5, FontWeight::medium}, V3SettingsStyle::txt);
  statusText_.set_xalign(0);
  auto* statusRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
  statusRow->append(*dot);
  statusRow->append(statusText_);
  auto* flexible = Gtk::make_managed<Gtk::Box>();
  flexible->set_hexpand(true);
  statusRow->append(*flexible);

  for (auto* button : {start_.get(), pause_.get(), stop_.get()}) {
    button->setEnabled(false);
    button->set_hexpand(true);
  }
  auto* buttonRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
  buttonRow->set_homogeneous(true);
  buttonRow->append(*start_);
  buttonRow->append(*pause_);
  buttonRow->append(*stop_);

  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  inner->append(*statusRow);
  inner->append(*buttonRow);
  auto& control = statusSection("采集控制", {inner});

  auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  outer->set_margin_start(14);
  outer->set_margin_end(14);
  outer->set_margin_top(14);
  outer->set_margin_bottom(14);
  outer->set_valign(Gtk::Align::START);
  outer->append(route);
  auto* hairline = Gtk::make_managed<V3SettingsHairline>();
  outer->append(*hairline);
  outer->append(control);
  card_.append(*outer);
}

V3HistoryStatusDropdownOverlay::~V3HistoryStatusDropdownOverlay() = default;

V3PopoverFrame V3HistoryStatusDropdownOverlay::place(const V3PopoverFrame& anchor, double width, double height) {
  const double h = sizesToContent_ ? cardHeightFor(280) : 260;
  return cardFrame(anchor, width, height, h);
}

}  // namespace orv::ui
