#include "ui/board/PlanCards.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>

#include <cmath>
#include <set>

#include "browser/V3BrowserChrome.h"
#include "browser/V3BrowserStyle.h"
#include "ui/Kit.h"

namespace orv::ui {

namespace {

constexpr const char* kPlanCardsCss = R"(
box.orv-plan-card-body { background: white; border-radius: 20px; border: 0.5px solid rgba(0,0,0,0.08); }
box.orv-plan-card-body.hovered { border-color: rgba(0,0,0,0.14); }
box.orv-plan-badge { background: rgba(224,48,61,0.12); border-radius: 5px; }
image.orv-plan-dot-glyph { color: white; }
)";

GdkRGBA planColor(const Rgba& c) {
  return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                 static_cast<float>(c.alpha)};
}

Rgba planBlend(const Rgba& a, const Rgba& b, double t) {
  return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t, a.alpha};
}

Gtk::Label* planLabel(const std::string& text, const FontSpec& font, const Rgba& color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*label, font, color);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  label->set_single_line_mode(true);
  label->set_xalign(0);
  return label;
}

}  // namespace

// --- Dot button -----------------------------------------------------------------------------------------

PlanDotButton::PlanDotButton(const Rgba& color, const std::string& symbol, const std::string& tip)
    : tint_(color), tip_(tip) {
  installKit();
  installStyle(kPlanCardsCss);
  set_tooltip_text(tip);
  glyph_ = Gtk::make_managed<Gtk::Image>();
  glyph_->set_from_icon_name(browser::V3BrowserStyle::symbolicIconName(symbol));
  glyph_->set_pixel_size(8);
  glyph_->add_css_class("orv-plan-dot-glyph");
  glyph_->set_can_target(false);
  glyph_->set_parent(*this);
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
  auto click = Gtk::GestureClick::create();
  click->signal_pressed().connect([this, click = click.get()](int, double, double) {
    click->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onClick) onClick();
  });
  add_controller(click);
  setPointerCursor(*this, true);
  signal_destroy().connect([this] {
    if (glyph_ != nullptr) glyph_->unparent();
    glyph_ = nullptr;
  });
}

PlanDotButton::~PlanDotButton() {
  if (glyph_ != nullptr) glyph_->unparent();
  glyph_ = nullptr;
}

void PlanDotButton::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
  minimum = natural = 18;
  minimumBaseline = naturalBaseline = -1;
}

void PlanDotButton::size_allocate_vfunc(int width, int height, int) {
  glyph_->size_allocate(Gtk::Allocation((width - 10) / 2, (height - 10) / 2, 10, 10), -1);
}

void PlanDotButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = get_width(), h = get_height();
  GtkSnapshot* s = snapshot->gobj();
  {
    GskRoundedRect outline;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    gsk_rounded_rect_init_from_rect(&outline, &bounds, 5);
    const GdkRGBA shadow = planColor(tint_.withAlpha(0.35));
    gtk_snapshot_append_outset_shadow(s, &outline, &shadow, 0, 2, 0, 4);
  }
  {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, w, h, 5);
    cr->clip();
    const Rgba top = planBlend(tint_, Rgba::grey(1), hovering_ ? 0.3 : 0.22);
    const Rgba bottom = planBlend(tint_, Rgba::grey(0), 0.18);
    auto body = Cairo::LinearGradient::create(0, 0, 0, h);
    body->add_color_stop_rgba(0, top.red, top.green, top.blue, 1);
    body->add_color_stop_rgba(0.55, tint_.red, tint_.green, tint_.blue, 1);
    body->add_color_stop_rgba(1, bottom.red, bottom.green, bottom.blue, 1);
    cr->set_source(body);
    cr->paint();
    auto gloss = Cairo::LinearGradient::create(0, 0, 0, h / 2);
    gloss->add_color_stop_rgba(0, 1, 1, 1, 0.45);
    gloss->add_color_stop_rgba(1, 1, 1, 1, 0);
    cr->set_source(gloss);
    cr->rectangle(0, 0, w, h / 2);
    cr->fill();
    cr->reset_clip();
    cr->set_source_rgba(1, 1, 1, 0.55);
    cr->set_line_width(0.5);
    roundedRectangle(cr, 0.25, 0.25, w - 0.5, h - 0.5, 5);
    cr->stroke();
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Card -----------------------------------------------------------------------------------------------

// The card's white body: it draws the product's watermark and strip under its rows.
class PlanCard::Body : public Gtk::Box {
 public:
  explicit Body(PlanCard& owner) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), owner_(owner) {}

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    {
      auto cr = cairoFor(snapshot, *this);
      roundedRectangle(cr, 0, 0, get_width(), get_height(), 20);
      cr->clip();
      drawStrip(cr, get_width(), get_height());
    }
    Gtk::Box::snapshot_vfunc(snapshot);
  }

 private:
  void drawStrip(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
    const auto& model = owner_.model_;
    std::string label = model.kind == PlanCardModel::Kind::orvane20 ? "奥凡2.0"
                        : model.kind == PlanCardModel::Kind::webPan ? "奥凡网盘"
                                                                    : "临时计划";
    if (model.watermark) label = *model.watermark;
    const Rgba color = model.tintOverride.value_or(PlanCardModel::tint(model.kind));
    cr->save();
    // The rows turn 22° counter-clockwise about the centre.
    cr->translate(width / 2, height / 2);
    cr->rotate(-0.3839724354387525);
    const std::string unit = label + "\u3000\u3000";
    auto layout = makeLayout(*this, unit, FontSpec{10.6, FontWeight::bold});
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_letter_spacing_new(static_cast<int>(0.5 * PANGO_SCALE)));
    pango_layout_set_attributes(layout->gobj(), list);
    pango_attr_list_unref(list);
    const double w = layoutWidth(layout);
    const int n = std::max(3, static_cast<int>(2 * width / std::max(w, 1.0)) + 2);
    std::string line;
    for (int i = 0; i < n; ++i) line += unit;
    layout->set_text(line);
    setSourceColor(cr, color.withAlpha(0.1));
    int row = 0;
    for (double y = -height; y < height; y += 28, ++row) {
      cr->move_to(-width - (row % 2 == 1 ? 56 : 0), y);
      layout->show_in_cairo_context(cr);
    }
    cr->restore();
    setSourceColor(cr, color);
    cr->rectangle(0, 0, 4, height);
    cr->fill();
  }
  PlanCard& owner_;
};

Shadow PlanCard::cardShadow(bool hover) {
  return hover ? Shadow{Rgba::bytes(20, 30, 60, 0.2), 20, 0, -6} : Shadow{Rgba::bytes(20, 30, 60, 0.12), 13, 0, -4};
}

PlanCard::PlanCard(PlanCardModel model, bool showVirtual) : model_(std::move(model)), showVirtual_(showVirtual) {
  installKit();
  installStyle(kPlanCardsCss);
  body_ = Gtk::make_managed<Body>(*this);
  body_->add_css_class("orv-plan-card-body");
  body_->set_overflow(Gtk::Overflow::HIDDEN);
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5.5);
  rows->set_margin_start(14);
  rows->set_margin_end(12);
  rows->set_margin_top(11);
  rows->set_margin_bottom(11);
  rows->set_valign(Gtk::Align::START);

  // Title row: serial, badge, dots.
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  top->set_size_request(-1, 19);
  auto* title = planLabel(model_.serial, FontSpec{14, FontWeight::semibold, true}, Rgba::bytes(32, 37, 47));
  top->append(*title);
  if (model_.kind == PlanCardModel::Kind::temporary || model_.badge) {
    auto* badge = Gtk::make_managed<Gtk::Box>();
    badge->add_css_class("orv-plan-badge");
    badge->set_size_request(-1, 17);
    badge->set_valign(Gtk::Align::CENTER);
    badge_ = planLabel(model_.badge.value_or("临时"), FontSpec{10.5, FontWeight::medium}, Rgba::bytes(224, 48, 61));
    badge_->set_margin_start(5);
    badge_->set_margin_end(5);
    badge->append(*badge_);
    top->append(*badge);
  }
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  top->append(*spacer);
  auto* dotsBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
  // The dots carry no action: the card leaves their onClick empty.
  if (model_.allowsManagement && model_.kind != PlanCardModel::Kind::temporary) {
    auto* edit = Gtk::make_managed<PlanDotButton>(Rgba::bytes(47, 107, 255), "pencil", "编辑");
    auto* remove = Gtk::make_managed<PlanDotButton>(Rgba::bytes(224, 32, 42), "trash", "删除");
    auto* toggle = model_.running ? Gtk::make_managed<PlanDotButton>(Rgba::bytes(130, 138, 150), "pause.fill", "暂停")
                                  : Gtk::make_managed<PlanDotButton>(Rgba::bytes(22, 170, 80), "play.fill", "继续");
    dots_ = {edit, remove, toggle};
    for (auto* dot : dots_) dotsBox->append(*dot);
  }
  top->append(*dotsBox);
  rows->append(*top);

  // Amount row and plays row.
  amount_ = planLabel(PlanCardText::amountText(model_, showVirtual_), FontSpec{13.5, FontWeight::semibold},
                      Rgba::bytes(32, 37, 47));
  amount_->set_size_request(-1, 19);
  rows->append(*amount_);
  auto* plays = planLabel(model_.plays, FontSpec{13, FontWeight::medium}, Rgba::bytes(66, 74, 90));
  plays->set_size_request(-1, 19);
  rows->append(*plays);
  body_->append(*rows);
  body_->set_parent(*this);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) { hover(true); });
  motion->signal_leave().connect([this] { hover(false); });
  add_controller(motion);
  signal_destroy().connect([this] {
    if (body_ != nullptr) body_->unparent();
    body_ = nullptr;
  });
}

PlanCard::~PlanCard() {
  browser::V3HoverTip::hide(*this);
  if (body_ != nullptr) body_->unparent();
  body_ = nullptr;
}

std::string PlanCard::badgeText() const { return badge_ != nullptr ? std::string(badge_->get_text()) : std::string(); }

void PlanCard::hover(bool on) {
  hovering_ = on;
  if (on) {
    browser::V3HoverTip::Placement placement;
    placement.lineSpacing = 5;
    browser::V3HoverTip::show(PlanCardText::tipText(model_, showVirtual_), *this, browser::V3HoverTip::Side::left,
                              placement);
  } else {
    browser::V3HoverTip::hide(*this);
  }
  for (auto* dot : dots_) dot->showGlyph(on);
  if (on) body_->add_css_class("hovered");
  else body_->remove_css_class("hovered");
  queue_draw();
}

void PlanCard::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                             int& minimumBaseline, int& naturalBaseline) const {
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(height);
  } else {
    int m = 0, n = 0, mb = 0, nb = 0;
    body_->measure(orientation, -1, m, n, mb, nb);
    minimum = m;
    natural = n;
  }
  minimumBaseline = naturalBaseline = -1;
}

void PlanCard::size_allocate_vfunc(int width, int height, int) {
  body_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

void PlanCard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
  GtkSnapshot* s = snapshot->gobj();
  const Shadow shadow = cardShadow(hovering_);
  GskRoundedRect outline;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  gsk_rounded_rect_init_from_rect(&outline, &bounds, 20);
  const GdkRGBA color = planColor(shadow.color);
  gtk_snapshot_append_outset_shadow(s, &outline, &color, 0, static_cast<float>(-shadow.offsetY), 0,
                                    static_cast<float>(shadow.blurRadius));
  gtk_snapshot_save(s);
  if (hovering_) {
    // A slight zoom about the centre while the pointer rests on the card.
    graphene_point_t centre = GRAPHENE_POINT_INIT(w / 2, h / 2);
    gtk_snapshot_translate(s, &centre);
    gtk_snapshot_scale(s, 1.012f, 1.012f);
    graphene_point_t back = GRAPHENE_POINT_INIT(-w / 2, -h / 2);
    gtk_snapshot_translate(s, &back);
  }
  snapshot_child(*body_, snapshot);
  gtk_snapshot_restore(s);
}

// --- List -----------------------------------------------------------------------------------------------

PlanListView::PlanListView(const std::vector<PlanCardModel>& plans, bool showVirtual, double topInset)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), showVirtual_(showVirtual) {
  installKit();
  stack_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  stack_->set_margin_top(static_cast<int>(std::lround(topInset)));
  stack_->set_margin_start(16);
  stack_->set_margin_end(16);
  stack_->set_margin_bottom(12);
  stack_->set_valign(Gtk::Align::START);
  scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroll_->set_overlay_scrolling(false);
  scroll_->set_has_frame(false);
  scroll_->set_vexpand(true);
  scroll_->set_child(*stack_);
  append(*scroll_);
  apply(plans);
}

std::vector<Gtk::Widget*> PlanListView::arranged() const {
  std::vector<Gtk::Widget*> out;
  for (auto* child = stack_->get_first_child(); child != nullptr; child = child->get_next_sibling()) out.push_back(child);
  return out;
}

std::vector<PlanCard*> PlanListView::cards() const {
  std::vector<PlanCard*> out;
  for (auto* child : arranged()) {
    if (auto* card = dynamic_cast<PlanCard*>(child)) out.push_back(card);
  }
  return out;
}

void PlanListView::apply(const std::vector<PlanCardModel>& plans) {
  std::set<std::string> wanted;
  for (const auto& plan : plans) wanted.insert(plan.renderIdentity());
  for (auto* card : cards()) {
    if (!wanted.count(card->renderIdentity())) stack_->remove(*card);
  }
  // Puts a view at index i of the stack (at the end when i lies beyond it).
  auto placeAt = [this](Gtk::Widget& view, std::size_t i) {
    std::vector<Gtk::Widget*> others;
    for (auto* v : arranged()) {
      if (v != &view) others.push_back(v);
    }
    GtkWidget* after = nullptr;  // none: the first place
    if (i > 0 && !others.empty()) after = (i <= others.size() ? others[i - 1] : others.back())->gobj();
    gtk_box_reorder_child_after(stack_->gobj(), view.gobj(), after);
  };
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const auto& model = plans[i];
    const std::string identity = model.renderIdentity();
    const std::string revision = model.renderRevision();
    auto current = cards();
    if (i < current.size() && current[i]->renderIdentity() == identity && current[i]->renderRevision() == revision) continue;
    PlanCard* same = nullptr;
    PlanCard* older = nullptr;
    for (auto* card : current) {
      if (card->renderIdentity() != identity) continue;
      if (same == nullptr && card->renderRevision() == revision) same = card;
      if (older == nullptr && card->renderRevision() != revision) older = card;
    }
    if (same != nullptr) {
      placeAt(*same, i);
      ++moved_;
      continue;
    }
    if (older != nullptr) stack_->remove(*older);
    auto* card = Gtk::make_managed<PlanCard>(model, showVirtual_);
    card->set_hexpand(true);
    ++made_;
    stack_->append(*card);
    placeAt(*card, i);
  }
  auto views = arranged();
  while (views.size() > plans.size()) {
    stack_->remove(*views.back());
    views.pop_back();
  }
}

}  // namespace orv::ui
