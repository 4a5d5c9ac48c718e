#include "ui/board/LaunchTiles.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "browser/V3BrowserChrome.h"
#include "browser/V3BrowserStyle.h"
#include "ui/Kit.h"
#include "ui/V3SidebarParts.h"

namespace orv::ui {

namespace {

constexpr Rgba kLaunchPairTop = Rgba::bytes(46, 50, 58);
constexpr Rgba kLaunchPairBottom = Rgba::bytes(17, 19, 24);
constexpr Rgba kLaunchDimTop = Rgba::bytes(62, 66, 74);
constexpr Rgba kLaunchDimBottom = Rgba::bytes(38, 41, 48);

GdkRGBA launchColor(const Rgba& c) {
  return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                 static_cast<float>(c.alpha)};
}

// The CSS class that paints a symbolic icon in the accent colour.
std::string launchAccentClass(const Rgba& accent) {
  const std::string name = "orv-launch-accent-" + std::to_string(std::lround(accent.red * 255)) + "-" +
                           std::to_string(std::lround(accent.green * 255)) + "-" +
                           std::to_string(std::lround(accent.blue * 255));
  installStyle("image." + name + " { color: " + accent.css() + "; }");
  return name;
}

}  // namespace

// --- Breathing dot --------------------------------------------------------------------------------------

BreathingDot::BreathingDot(const Rgba& color) : color_(color) {
  set_size_request(6, 6);
  set_can_target(false);
  setBreathing(true);
  // The pulse ends with the widget (its tick goes while the widget still exists).
  signal_destroy().connect([this] { setBreathing(false); });
}

BreathingDot::~BreathingDot() = default;

void BreathingDot::setColor(const Rgba& color) {
  color_ = color;
  queue_draw();
}

void BreathingDot::setBreathing(bool breathing) {
  breathing_ = breathing;
  if (breathing && tick_ == 0) {
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      queue_draw();
      return true;
    });
  } else if (!breathing && tick_ != 0) {
    remove_tick_callback(tick_);
    tick_ = 0;
  }
  queue_draw();
}

void BreathingDot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto clock = get_frame_clock();
  const std::int64_t now = clock ? clock->get_frame_time() : g_get_monotonic_time();
  const V3Breathing::Look look = breathing_ ? V3Breathing::lookAt(now) : V3Breathing::Look{};
  const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
  GtkSnapshot* s = snapshot->gobj();
  gtk_snapshot_push_opacity(s, look.opacity);
  gtk_snapshot_save(s);
  graphene_point_t centre = GRAPHENE_POINT_INIT(w / 2, h / 2);
  gtk_snapshot_translate(s, &centre);
  gtk_snapshot_scale(s, static_cast<float>(look.scale), static_cast<float>(look.scale));
  graphene_point_t back = GRAPHENE_POINT_INIT(-w / 2, -h / 2);
  gtk_snapshot_translate(s, &back);
  GskRoundedRect dot;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  gsk_rounded_rect_init_from_rect(&dot, &bounds, 3.5f);
  gtk_snapshot_push_rounded_clip(s, &dot);
  const GdkRGBA fill = launchColor(color_);
  gtk_snapshot_append_color(s, &fill, &bounds);
  gtk_snapshot_pop(s);
  gtk_snapshot_restore(s);
  gtk_snapshot_pop(s);
}

// --- Strategy glyph -------------------------------------------------------------------------------------

LaunchStrategyModeGlyph::LaunchStrategyModeGlyph(const Rgba& color) : color_(color) {
  set_can_target(false);
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // Drawn on an 18 × 18 grid with y upwards; lines and corners keep their widths at any size.
    const double sx = width / 18.0, sy = height / 18.0;
    auto at = [&](double x, double y) { return std::pair<double, double>{x * sx, height - y * sy}; };
    setSourceColor(cr, color_);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_width(1.4);
    auto [ax, ay] = at(2, 16);
    auto [bx, by] = at(2, 2);
    auto [cx, cy] = at(16, 2);
    cr->move_to(ax, ay);
    cr->line_to(bx, by);
    cr->line_to(cx, cy);
    cr->stroke();
    for (auto [x, y] : {std::pair<double, double>{5, 6}, {11, 8}}) {
      auto [left, bottom] = at(x, y);
      roundedRectangle(cr, left, bottom - 6 * sy, 3 * sx, 6 * sy, 1);
      cr->fill();
    }
    cr->set_line_width(1.2);
    for (auto [x, y0, y1] : {std::tuple<double, double, double>{6.5, 4, 14}, {12.5, 5, 16}}) {
      auto [px, py] = at(x, y0);
      auto [qx, qy] = at(x, y1);
      cr->move_to(px, py);
      cr->line_to(qx, qy);
      cr->stroke();
    }
  });
}

// --- Launch tile ----------------------------------------------------------------------------------------

LaunchTile::Look LaunchTile::look(Kind kind) {
  switch (kind) {
    case Kind::custom: return {"自定计划", "square.and.pencil", Rgba::bytes(70, 140, 255)};
    case Kind::strategy: return {"策略模式", "chart.bar.fill", Rgba::bytes(245, 196, 69)};
    case Kind::settings: return {"分销设置", "slider.horizontal.3", Rgba::bytes(70, 140, 255)};
    case Kind::accounts: return {"分销账号", "person.2.fill", Rgba::bytes(245, 196, 69)};
    case Kind::start: return {"启动分销", "play.fill", Rgba::bytes(52, 199, 123)};
    case Kind::stop: return {"停止分销", "stop.fill", Rgba::bytes(235, 76, 76)};
  }
  return {};
}

Shadow LaunchTile::tileShadow(bool hover, const Rgba& glow) {
  // Offsets as the design gives them: negative is downwards.
  return hover ? Shadow{glow.withAlpha(0.4), 14, 0, -5} : Shadow{glow.withAlpha(0.3), 10, 0, -3};
}

LaunchTile::LaunchTile(Kind kind) : kind_(kind), look_(look(kind)) {
  installKit();
  stack_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  stack_->set_halign(Gtk::Align::CENTER);
  stack_->set_valign(Gtk::Align::CENTER);
  stack_->set_can_target(false);
  if (kind == Kind::strategy) {
    icon_ = Gtk::make_managed<LaunchStrategyModeGlyph>(look_.accent);
  } else {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(browser::V3BrowserStyle::symbolicIconName(look_.symbol));
    image->set_pixel_size(15);
    image->add_css_class(launchAccentClass(look_.accent));
    icon_ = image;
  }
  icon_->set_size_request(18, 18);
  icon_->set_halign(Gtk::Align::CENTER);
  caption_ = Gtk::make_managed<Gtk::Label>(look_.title);
  styleLabel(*caption_, FontSpec{11, FontWeight::semibold}, Rgba::grey(1));
  stack_->append(*icon_);
  stack_->append(*caption_);
  stack_->set_parent(*this);
  dot_ = Gtk::make_managed<BreathingDot>(Rgba::grey(1));
  dot_->set_visible(false);
  dot_->set_parent(*this);
  shadow_ = tileShadow(false, look_.accent);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) { pointerEntered(); });
  motion->signal_leave().connect([this] { pointerLeft(); });
  add_controller(motion);
  auto click = Gtk::GestureClick::create();
  click->signal_pressed().connect([this](int, double, double) { pressed(); });
  add_controller(click);
  setPointerCursor(*this, true);
  signal_destroy().connect([this] {
    if (stack_ != nullptr) stack_->unparent();
    if (dot_ != nullptr) dot_->unparent();
    stack_ = nullptr;
    dot_ = nullptr;
  });
}

LaunchTile::~LaunchTile() {
  if (stack_ != nullptr) stack_->unparent();
  if (dot_ != nullptr) dot_->unparent();
  stack_ = nullptr;
  dot_ = nullptr;
}

void LaunchTile::setSelected(bool selected) {
  selected_ = selected;
  queue_draw();
}

void LaunchTile::setDimmed(bool dimmed) {
  dimmed_ = dimmed;
  queue_draw();
}

void LaunchTile::setLive(bool live) {
  live_ = live;
  dot_->set_visible(live);
}

void LaunchTile::setEnabled(bool enabled) {
  enabled_ = enabled;
  set_opacity(enabled ? 1.0 : 0.45);
  setPointerCursor(*this, enabled);
  applyShadow();
}

void LaunchTile::applyShadow() {
  shadow_ = tileShadow(hovering_ && enabled_, look_.accent);
  queue_draw();
}

void LaunchTile::pointerEntered() {
  hovering_ = true;
  applyShadow();
  // A disabled tile names itself too.
  browser::V3HoverTip::show(look_.title, *this, browser::V3HoverTip::Side::above);
}

void LaunchTile::pointerLeft() {
  hovering_ = false;
  applyShadow();
  browser::V3HoverTip::hide();
}

void LaunchTile::pressed() {
  if (!enabled_ || !onClick) return;
  auto callback = onClick;
  callback();
}

void LaunchTile::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(height);
  } else {
    int m = 0, n = 0, mb = 0, nb = 0;
    stack_->measure(orientation, -1, m, n, mb, nb);
    minimum = m;
    natural = n;
  }
  minimumBaseline = naturalBaseline = -1;
}

void LaunchTile::size_allocate_vfunc(int width, int height, int) {
  stack_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  dot_->size_allocate(Gtk::Allocation(width - 8 - 6, 7, 6, 6), -1);
}

void LaunchTile::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = get_width(), h = get_height();
  GtkSnapshot* s = snapshot->gobj();
  {
    GskRoundedRect outline;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    gsk_rounded_rect_init_from_rect(&outline, &bounds, 14);
    const GdkRGBA shadow = launchColor(shadow_.color);
    gtk_snapshot_append_outset_shadow(s, &outline, &shadow, static_cast<float>(shadow_.offsetX),
                                      static_cast<float>(-shadow_.offsetY), 0, static_cast<float>(shadow_.blurRadius));
  }
  {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, w, h, 14);
    cr->clip();
    // The gradient runs at −60°: its first colour towards the upper left.
    const Rgba& top = dimmed_ ? kLaunchDimTop : kLaunchPairTop;
    const Rgba& bottom = dimmed_ ? kLaunchDimBottom : kLaunchPairBottom;
    const double dx = std::cos(M_PI / 3), dy = std::sin(M_PI / 3);
    const double reach = (w * dx + h * dy) / 2;
    auto gradient = Cairo::LinearGradient::create(w / 2 - dx * reach, h / 2 - dy * reach, w / 2 + dx * reach,
                                                  h / 2 + dy * reach);
    gradient->add_color_stop_rgba(0, top.red, top.green, top.blue, top.alpha);
    gradient->add_color_stop_rgba(1, bottom.red, bottom.green, bottom.blue, bottom.alpha);
    cr->set_source(gradient);
    cr->paint();
    auto gloss = Cairo::LinearGradient::create(0, 0, 0, h / 2);
    gloss->add_color_stop_rgba(0, 1, 1, 1, 0.16);
    gloss->add_color_stop_rgba(1, 1, 1, 1, 0);
    cr->set_source(gloss);
    cr->rectangle(0, 0, w, h / 2);
    cr->fill();
    cr->set_source_rgba(1, 1, 1, 0.18);
    cr->rectangle(1, 0.5, w - 2, 1);
    cr->fill();
    if (hovering_ && enabled_) {
      cr->set_source_rgba(1, 1, 1, 0.07);
      cr->paint();
    }
    if (selected_) {
      setSourceColor(cr, look_.accent);
      cr->set_line_width(2);
      roundedRectangle(cr, 1, 1, w - 2, h - 2, 13);
      cr->stroke();
      cr->arc(w / 2, h - 5 - 2, 2, 0, 2 * M_PI);
      cr->fill();
    }
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Launchpad ------------------------------------------------------------------------------------------

DistributionLaunchpadView::TileStates DistributionLaunchpadView::tileStates(PlanMode mode, GlobalDistributionRunState state) {
  using S = GlobalDistributionRunState;
  TileStates t;
  t.customSelected = mode == PlanMode::custom;
  t.strategySelected = mode == PlanMode::strategy;
  t.customDimmed = mode == PlanMode::strategy;
  t.strategyDimmed = mode == PlanMode::custom;
  switch (state) {
    case S::notRunning: t.title = "分销"; break;
    case S::starting: t.title = "分销 · 启动中"; break;
    case S::running: t.title = "分销 · 运行中"; break;
    case S::paused: t.title = "分销 · 已暂停"; break;
    case S::stopping: t.title = "分销 · 等待任务完成"; break;
    case S::stopped: t.title = "分销 · 已停止"; break;
    case S::failed: t.title = "分销 · 启动失败"; break;
  }
  const bool active = state == S::starting || state == S::running || state == S::paused || state == S::stopping;
  t.startLive = state == S::starting || state == S::running;
  t.startEnabled = !active || state == S::paused;
  t.stopEnabled = active && state != S::stopping;
  return t;
}

DistributionLaunchpadView::DistributionLaunchpadView() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  installKit();
  set_margin_start(14);
  set_margin_end(14);
  set_margin_top(12);
  set_margin_bottom(12);
  set_valign(Gtk::Align::START);
  using K = LaunchTile::Kind;
  auto row = [this](K left, K right, int gapAfter) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    box->set_homogeneous(true);
    box->set_margin_bottom(gapAfter);
    for (K kind : {left, right}) {
      auto* tile = Gtk::make_managed<LaunchTile>(kind);
      tile->set_hexpand(true);
      tiles_[static_cast<std::size_t>(kind)] = tile;
      box->append(*tile);
    }
    return box;
  };
  planRow_ = row(K::custom, K::strategy, 10);
  append(*planRow_);
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  group->set_size_request(-1, 17);
  group->set_margin_bottom(8);
  installStyle("box.orv-launch-hairline { background: rgba(20,24,34,0.12); min-height: 1px; }");
  auto hairline = [] {
    auto* line = Gtk::make_managed<Gtk::Box>();
    line->add_css_class("orv-launch-hairline");
    line->set_hexpand(true);
    line->set_valign(Gtk::Align::CENTER);
    line->set_size_request(-1, 1);
    return line;
  };
  groupTitle_ = Gtk::make_managed<Gtk::Label>("分销");
  styleLabel(*groupTitle_, FontSpec{11, FontWeight::regular}, Rgba::bytes(138, 146, 157));
  group->append(*hairline());
  group->append(*groupTitle_);
  group->append(*hairline());
  append(*group);
  append(*row(K::settings, K::accounts, 8));
  append(*row(K::start, K::stop, 0));

  auto wire = [this](K kind, std::function<void(DistributionLaunchpadView&)> action) {
    tiles_[static_cast<std::size_t>(kind)]->onClick = [this, action] { action(*this); };
  };
  wire(K::custom, [](DistributionLaunchpadView& view) {
    view.setMode(PlanMode::custom);
    if (view.onCustom) view.onCustom();
  });
  wire(K::strategy, [](DistributionLaunchpadView& view) {
    view.setMode(PlanMode::strategy);
    if (view.onStrategy) view.onStrategy();
  });
  wire(K::settings, [](DistributionLaunchpadView& view) {
    if (view.onSettings) view.onSettings();
  });
  wire(K::accounts, [](DistributionLaunchpadView& view) {
    if (view.onAccounts) view.onAccounts();
  });
  wire(K::start, [](DistributionLaunchpadView& view) {
    if (view.onStart) view.onStart();
  });
  wire(K::stop, [](DistributionLaunchpadView& view) {
    if (view.onStop) view.onStop();
  });
  syncTiles();
}

LaunchTile& DistributionLaunchpadView::tile(LaunchTile::Kind kind) const { return *tiles_.at(static_cast<std::size_t>(kind)); }

void DistributionLaunchpadView::setRunState(GlobalDistributionRunState state) {
  runState_ = state;
  syncTiles();
}

void DistributionLaunchpadView::setMode(PlanMode mode) {
  mode_ = mode;
  syncTiles();
}

void DistributionLaunchpadView::hidePlanModeRow() { planRow_->set_visible(false); }

void DistributionLaunchpadView::syncTiles() {
  using K = LaunchTile::Kind;
  const auto t = tileStates(mode_, runState_);
  tile(K::custom).setSelected(t.customSelected);
  tile(K::strategy).setSelected(t.strategySelected);
  tile(K::custom).setDimmed(t.customDimmed);
  tile(K::strategy).setDimmed(t.strategyDimmed);
  groupTitle_->set_text(t.title);
  tile(K::start).setLive(t.startLive);
  tile(K::start).setEnabled(t.startEnabled);
  tile(K::stop).setEnabled(t.stopEnabled);
}

}  // namespace orv::ui
