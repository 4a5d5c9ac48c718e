#include "ui/LoginStageControls.h"

#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <cmath>
#include <numbers>

#include "ui/Kit.h"

namespace orv::ui::stage {
namespace {

namespace P = StagePalette;

GdkRGBA gdk(const Rgba& c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
          static_cast<float>(c.alpha)};
}

graphene_rect_t grect(const Frame& f) {
  return GRAPHENE_RECT_INIT(static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.width),
                            static_cast<float>(f.height));
}

GskRoundedRect rounded(const Frame& f, double radius) {
  GskRoundedRect rr;
  graphene_rect_t r = grect(f);
  gsk_rounded_rect_init_from_rect(&rr, &r, static_cast<float>(radius));
  return rr;
}

void fillRounded(GtkSnapshot* s, const GskRoundedRect& rr, const Rgba& color) {
  gtk_snapshot_push_rounded_clip(s, &rr);
  GdkRGBA c = gdk(color);
  gtk_snapshot_append_color(s, &c, &rr.bounds);
  gtk_snapshot_pop(s);
}

// Offsets as the stage gives them: positive dy points up on screen, so GTK gets -dy.
void outsetShadow(GtkSnapshot* s, const GskRoundedRect& rr, const Rgba& color, double dx, double dy, double blur) {
  GdkRGBA c = gdk(color);
  gtk_snapshot_append_outset_shadow(s, &rr, &c, static_cast<float>(dx), static_cast<float>(-dy), 0,
                                    static_cast<float>(blur));
}

void insetShadow(GtkSnapshot* s, const GskRoundedRect& rr, const Rgba& color, double dx, double dy, double blur) {
  GdkRGBA c = gdk(color);
  gtk_snapshot_append_inset_shadow(s, &rr, &c, static_cast<float>(dx), static_cast<float>(-dy), 0,
                                   static_cast<float>(blur));
}

Rgba blendWithWhite(const Rgba& c, double f) {
  return {c.red + (1 - c.red) * f, c.green + (1 - c.green) * f, c.blue + (1 - c.blue) * f, c.alpha};
}

void addAttr(Pango::AttrList& attrs, Pango::Attribute attribute) { attrs.insert(attribute); }

Glib::RefPtr<Pango::Layout> textLayout(Gtk::Widget& widget, const std::string& text, const FontSpec& font,
                                       double kern = 0, bool underline = false) {
  auto layout = makeLayout(widget, text, font);
  Pango::AttrList attrs;
  if (kern != 0) addAttr(attrs, Pango::Attribute::create_attr_letter_spacing(static_cast<int>(kern * PANGO_SCALE)));
  if (underline) addAttr(attrs, Pango::Attribute::create_attr_underline(Pango::Underline::SINGLE));
  layout->set_attributes(attrs);
  return layout;
}

void drawLayout(GtkSnapshot* s, const Glib::RefPtr<Pango::Layout>& layout, double x, double y, const Rgba& color) {
  gtk_snapshot_save(s);
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  gtk_snapshot_translate(s, &at);
  GdkRGBA c = gdk(color);
  gtk_snapshot_append_layout(s, layout->gobj(), &c);
  gtk_snapshot_restore(s);
}

// The title of both pill buttons: 13 bold, kern 4, centred in (r.minX + 2, r.midY − h / 2, r.width, h).
void drawPillTitle(Gtk::Widget& widget, GtkSnapshot* s, const std::string& title, const Frame& r, const Rgba& color) {
  auto layout = textLayout(widget, title, {13, FontWeight::bold}, 4);
  layout->set_width(static_cast<int>(r.width * PANGO_SCALE));
  layout->set_alignment(Pango::Alignment::CENTER);
  drawLayout(s, layout, r.x + 2, r.midY() - layoutHeight(layout) / 2, color);
}

bool windowActive(Gtk::Widget& widget) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
  return window != nullptr && window->is_active();
}

Glib::RefPtr<Gtk::GestureClick> addClick(Gtk::Widget& widget) {
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  widget.add_controller(click);
  return click;
}

void installFieldStyle() {
  static bool done = [] {
    auto provider = Gtk::CssProvider::create();
    const std::string ink = P::ink.css();
    provider->load_from_data(
        "text.orv-stage-text { font-family: \"" + std::string(kFontFamily) + "\"; font-size: 14px; font-weight: 500; "
        "color: " + ink + "; caret-color: " + ink + "; background: none; padding: 0; min-height: 0; }\n"
        "text.orv-stage-text selection { background-color: " + Rgba::bytes(201, 207, 217).css() + "; color: " + ink +
        "; }\n");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return true;
  }();
  (void)done;
}

void setLabelStyle(Gtk::Label& label, const std::string& text, const FontSpec& font, const Rgba& color, double kern) {
  label.set_text(text);
  Pango::AttrList attrs;
  auto desc = fontDescription(font);
  addAttr(attrs, Pango::Attribute::create_attr_font_desc(desc));
  addAttr(attrs, Pango::Attribute::create_attr_foreground(static_cast<guint16>(color.red * 65535),
                                                         static_cast<guint16>(color.green * 65535),
                                                         static_cast<guint16>(color.blue * 65535)));
  if (color.alpha < 1) addAttr(attrs, Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(color.alpha * 65535)));
  if (kern != 0) addAttr(attrs, Pango::Attribute::create_attr_letter_spacing(static_cast<int>(kern * PANGO_SCALE)));
  label.set_attributes(attrs);
}

}  // namespace

namespace {
struct Position {
  double x = 0;
  double y = 0;
};
constexpr const char* kPositionKey = "orv-stage-position";
}  // namespace

FlippedPanel::~FlippedPanel() {
  while (auto* child = get_first_child()) child->unparent();
}

void FlippedPanel::put(Gtk::Widget& child, double x, double y) {
  g_object_set_data_full(G_OBJECT(child.gobj()), kPositionKey, new Position{x, y},
                         [](gpointer p) { delete static_cast<Position*>(p); });
  child.set_parent(*this);
}

void FlippedPanel::move(Gtk::Widget& child, double x, double y) {
  if (auto* position = static_cast<Position*>(g_object_get_data(G_OBJECT(child.gobj()), kPositionKey))) {
    position->x = x;
    position->y = y;
  }
  queue_allocate();
}

void FlippedPanel::remove(Gtk::Widget& child) {
  if (child.get_parent() == this) child.unparent();
}

void FlippedPanel::size_allocate_vfunc(int, int, int) {
  for (auto* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    int minimum = 0, width = 0, height = 0, mb = 0, nb = 0;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, mb, nb);
    child->measure(Gtk::Orientation::VERTICAL, width, minimum, height, mb, nb);
    Position at;
    if (auto* position = static_cast<Position*>(g_object_get_data(G_OBJECT(child->gobj()), kPositionKey))) at = *position;
    graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(at.x), static_cast<float>(at.y));
    gtk_widget_allocate(child->gobj(), width, height, -1, gsk_transform_translate(nullptr, &point));
  }
}

void place(FlippedPanel& parent, Gtk::Widget& child, const Frame& frame) {
  child.set_size_request(static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
  if (child.get_parent() == &parent) parent.move(child, frame.x, frame.y);
  else parent.put(child, frame.x, frame.y);
}

// --- Containers and labels ----------------------------------------------------------------------------

void FlippedPanel::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                 int& natural_baseline) const {
  minimum = natural = 0;
  minimum_baseline = natural_baseline = -1;
}

StageBox::StageBox() { installKit(); }

void StageBox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GdkRGBA c = gdk(P::ground);
  graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  gtk_snapshot_append_color(snapshot->gobj(), &c, &r);
  Gtk::Widget::snapshot_vfunc(snapshot);
}

std::unique_ptr<Gtk::Label> TitleLabel(const std::string& text) {
  auto label = std::make_unique<Gtk::Label>();
  label->set_justify(Gtk::Justification::CENTER);
  label->set_xalign(0.5);
  setTitleText(*label, text);
  return label;
}

void setTitleText(Gtk::Label& label, const std::string& text) {
  setLabelStyle(label, text, {26, FontWeight::bold}, P::ink, 1.56);
}

std::unique_ptr<Gtk::Label> LeadLabel(const std::string& text) {
  auto label = std::make_unique<Gtk::Label>();
  label->set_xalign(0.5);
  setLabelStyle(*label, text, {12}, P::inkSoft, 0);
  return label;
}

std::unique_ptr<Gtk::Label> FieldLabel(const std::string& text) {
  auto label = std::make_unique<Gtk::Label>();
  label->set_xalign(0);
  setLabelStyle(*label, Glib::ustring(text).uppercase(), {11, FontWeight::bold}, P::inkSoft, 1.32);
  return label;
}

StaticText::StaticText(const std::string& text, double px, int weight, const Rgba& color, double width,
                       double lineSpacing) {
  set_wrap(true);
  set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  set_justify(Gtk::Justification::CENTER);
  set_xalign(0.5);
  setText(text, px, weight, color);
  if (lineSpacing > 0) {
    auto attrs = get_attributes();
    addAttr(attrs, Pango::Attribute(pango_attr_line_height_new_absolute(static_cast<int>((px * 1.2 + lineSpacing) * PANGO_SCALE))));
    set_attributes(attrs);
  }
  int minimum = 0, natural = 0, mb = 0, nb = 0;
  measure(Gtk::Orientation::VERTICAL, static_cast<int>(width), minimum, natural, mb, nb);
  set_size_request(static_cast<int>(width), natural);
}

void StaticText::setText(const std::string& text, double px, int weight, const Rgba& color) {
  setLabelStyle(*this, text, {px, weight}, color, 0);
}

Hover::Hover(Gtk::Widget& widget, std::function<void()> changed) {
  motion_ = Gtk::EventControllerMotion::create();
  motion_->signal_enter().connect([this, &widget, changed](double, double) {
    if (!windowActive(widget)) return;
    hovered_ = true;
    if (changed) changed();
    widget.queue_draw();
  });
  motion_->signal_leave().connect([this, &widget, changed] {
    if (!hovered_) return;
    hovered_ = false;
    if (changed) changed();
    widget.queue_draw();
  });
  widget.add_controller(motion_);
}

// --- Small controls -----------------------------------------------------------------------------------

ChevronButton::ChevronButton() {
  installKit();
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    if (onClick) onClick();
  });
  setPointerCursor(*this, true);
}

void ChevronButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double mx = get_width() / 2.0;
  const double my = get_height() / 2.0;
  cr->move_to(mx - 4, my - 2);
  cr->line_to(mx, my + 2);
  cr->line_to(mx + 4, my - 2);
  cr->set_line_width(1.6);
  cr->set_line_cap(Cairo::Context::LineCap::ROUND);
  cr->set_line_join(Cairo::Context::LineJoin::ROUND);
  setSourceColor(cr, P::inkFaint);
  cr->stroke();
}

AccentCheckbox::AccentCheckbox(std::string title) : label_(std::move(title)) {
  installKit();
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) { setState(isOn() ? State::off : State::on); });
  setPointerCursor(*this, true);
}

void AccentCheckbox::setState(State state) {
  state_ = state;
  queue_draw();
}

void AccentCheckbox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double h = get_height();
  const Frame box{0, (h - 14) / 2, 14, 14};
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, box.x, box.y, box.width, box.height, 3);
  if (isOn()) {
    setSourceColor(cr, P::accent);
    cr->fill();
    cr->move_to(box.x + 3.2, box.midY() + 0.3);
    cr->line_to(box.x + 6, box.maxY() - 3.6);
    cr->line_to(box.maxX() - 3, box.y + 3.8);
    cr->set_line_width(1.8);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    cr->set_source_rgb(1, 1, 1);
    cr->stroke();
  } else {
    cr->set_source_rgb(1, 1, 1);
    cr->fill_preserve();
    cr->set_line_width(1);
    setSourceColor(cr, P::inkFaint);
    cr->stroke();
  }
  auto layout = textLayout(*this, label_, {12});
  drawLayout(snapshot->gobj(), layout, 20, (h - layoutHeight(layout)) / 2, P::inkSoft);
}

LinkButton::LinkButton(std::string title) : text_(std::move(title)), hover_(*this, nullptr) {
  installKit();
  click_ = addClick(*this);
  click_->signal_released().connect([this](int, double x, double y) {
    if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height() && onClick) onClick();
  });
  setPointerCursor(*this, true);
}

void LinkButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const bool hovered = hover_.hovered();
  auto layout = textLayout(*this, text_, {12}, 0, hovered);
  layout->set_width(get_width() * PANGO_SCALE);
  layout->set_alignment(Pango::Alignment::RIGHT);
  drawLayout(snapshot->gobj(), layout, 0, (get_height() - layoutHeight(layout)) / 2, hovered ? P::accent : P::inkSoft);
}

// --- Pill buttons -------------------------------------------------------------------------------------

PillButton::PillButton(std::string title, bool accent)
    : title_(std::move(title)), accent_(accent), hover_(*this, nullptr) {
  installKit();
  spinner_.set_parent(*this);
  spinner_.set_visible(false);
  spinner_.set_can_target(false);
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    pressed_ = true;
    queue_draw();
  });
  click_->signal_released().connect([this](int, double x, double y) {
    const bool was = pressed_;
    pressed_ = false;
    queue_draw();
    if (was && enabled_ && contains_vfunc(x, y) && onClick) onClick();
  });
  click_->signal_stopped().connect([this] {
    pressed_ = false;
    queue_draw();
  });
  setPointerCursor(*this, true);
}

PillButton::~PillButton() { spinner_.unparent(); }

void PillButton::setTitle(const std::string& title) {
  title_ = title;
  queue_draw();
}

void PillButton::setLoading(bool loading) {
  loading_ = loading;
  spinner_.set_visible(loading);
  spinner_.set_spinning(loading);
  queue_draw();
}

void PillButton::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
  minimum = natural = 0;
  minimum_baseline = natural_baseline = -1;
}

void PillButton::size_allocate_vfunc(int width, int height, int) {
  spinner_.size_allocate(Gtk::Allocation((width - 18) / 2, (height - 18) / 2, 18, 18), -1);
}

bool PillButton::contains_vfunc(double x, double y) const {
  return pillIn(get_width(), get_height(), kPillButtonMargin).rect.contains(x, y);
}

void PillButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const Pill pill = pillIn(get_width(), get_height(), kPillButtonMargin);
  const GskRoundedRect rr = rounded(pill.rect, pill.radius);
  const bool hovered = hover_.hovered();
  if (pressed_) {
    fillRounded(s, rr, accent_ ? P::accent : P::ground);
    gtk_snapshot_push_rounded_clip(s, &rr);
    insetShadow(s, rr, accent_ ? Rgba::bytes(14, 16, 19) : P::lo, 5, -5, 12);
    gtk_snapshot_pop(s);
  } else {
    const Rgba fill = accent_ ? (hovered ? blendWithWhite(P::accent, 0.15) : P::accent) : P::ground;
    outsetShadow(s, rr, P::lo, 7, -7, 16);
    outsetShadow(s, rr, P::hi, -7, 7, 16);
    fillRounded(s, rr, fill);
  }
  if (!loading_) {
    const Rgba color = accent_ ? (hovered ? Rgba{1, 1, 1, 1} : P::accentInk) : (hovered ? P::accent : P::ink);
    drawPillTitle(*this, s, title_, pill.rect, color);
  }
  snapshot_child(spinner_, snapshot);
}

DarkPillButton::DarkPillButton(std::string title) : title_(std::move(title)), hover_(*this, nullptr) {
  installKit();
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    pressed_ = true;
    queue_draw();
  });
  click_->signal_released().connect([this](int, double x, double y) {
    pressed_ = false;
    queue_draw();
    if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height() && onClick) onClick();
  });
  click_->signal_stopped().connect([this] {
    pressed_ = false;
    queue_draw();
  });
  setPointerCursor(*this, true);
}

bool DarkPillButton::contains_vfunc(double x, double y) const {
  return pillIn(get_width(), get_height(), kDarkPillButtonMargin).rect.contains(x, y);
}

void DarkPillButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const Pill pill = pillIn(get_width(), get_height(), kDarkPillButtonMargin);
  const Frame r = pill.rect;
  const GskRoundedRect rr = rounded(r, pill.radius);
  const double lift = hover_.hovered() && !pressed_ ? 0.03 : 0;
  const Rgba a = pressed_ ? Rgba::bytes(26, 29, 35) : blendWithWhite(Rgba::bytes(46, 51, 59), lift);
  const Rgba b = pressed_ ? Rgba::bytes(38, 43, 50) : blendWithWhite(Rgba::bytes(30, 34, 40), lift);
  if (!pressed_) {
    outsetShadow(s, rr, {0, 0, 0, 0.55}, 8, -8, 18);
    outsetShadow(s, rr, {1, 1, 1, 0.015}, -6, 6, 14);
  }
  {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, r.x, r.y, r.width, r.height, pill.radius);
    // −45°: A at the upper left, B at the lower right.
    auto gradient = Cairo::LinearGradient::create(r.x, r.y, r.maxX(), r.maxY());
    gradient->add_color_stop_rgba(0, a.red, a.green, a.blue, 1);
    gradient->add_color_stop_rgba(1, b.red, b.green, b.blue, 1);
    cr->set_source(gradient);
    cr->fill();
    if (!pressed_) {
      const double band = 0.45 * r.height;
      cr->save();
      cr->rectangle(r.x, r.maxY() - band, r.width, band);
      cr->clip();
      roundedRectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, pill.radius);
      cr->set_line_width(1);
      cr->set_source_rgba(1, 1, 1, 0.16);
      cr->stroke();
      cr->restore();
      cr->save();
      cr->rectangle(r.x, r.y, r.width, band);
      cr->clip();
      roundedRectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, pill.radius);
      cr->set_line_width(1);
      cr->set_source_rgba(0, 0, 0, 0.6);
      cr->stroke();
      cr->restore();
    }
  }
  if (pressed_) {
    gtk_snapshot_push_rounded_clip(s, &rr);
    insetShadow(s, rr, {0, 0, 0, 0.55}, 6, -6, 12);
    insetShadow(s, rr, {1, 1, 1, 0.08}, -4, 4, 10);
    gtk_snapshot_pop(s);
  }
  drawPillTitle(*this, s, title_, r, P::accentInk);
}

// --- Social and code-send buttons -----------------------------------------------------------------------

SocialButton::SocialButton(Kind kind) : kind_(kind), hover_(*this, nullptr) {
  installKit();
  set_size_request(40, 40);
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    if (!enabled_) return;
    if (busy_) {
      if (onCancel) onCancel();
      return;
    }
    pressed_ = true;
    queue_draw();
  });
  click_->signal_released().connect([this](int, double x, double y) {
    if (!pressed_) return;
    pressed_ = false;
    queue_draw();
    if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height() && onClick) onClick();
  });
  click_->signal_stopped().connect([this] {
    pressed_ = false;
    queue_draw();
  });
  setPointerCursor(*this, true);
}

void SocialButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  set_opacity(enabled ? 1 : 0.45);
  setPointerCursor(*this, enabled);
  queue_draw();
}

void SocialButton::setBusy(bool busy) {
  busy_ = busy;
  if (busy) set_tooltip_text("点此取消");
  else set_has_tooltip(false);
  queue_draw();
}

void SocialButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const Frame r = Frame{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())}.inset(1);
  const GskRoundedRect disc = rounded(r, r.width / 2);
  if (pressed_) {
    fillRounded(s, disc, P::ground);
    gtk_snapshot_push_rounded_clip(s, &disc);
    insetShadow(s, disc, P::lo, 4, -4, 8);
    gtk_snapshot_pop(s);
  } else {
    outsetShadow(s, disc, P::lo, 5, -5, 10);
    outsetShadow(s, disc, P::hi, -5, 5, 10);
    fillRounded(s, disc, P::ground);
  }
  const Rgba tint = hover_.hovered() && enabled_ ? P::accent : P::inkSoft;
  auto cr = cairoFor(snapshot, *this);
  const double cx = get_width() / 2.0;
  const double cy = get_height() / 2.0;
  constexpr double degree = std::numbers::pi / 180;
  if (kind_ == Kind::google) {
    struct Arc {
      double from, to;
      Rgba color;
    };
    const Arc arcs[] = {{45, 135, Rgba::bytes(234, 67, 53)},
                        {135, 225, Rgba::bytes(251, 188, 5)},
                        {225, 315, Rgba::bytes(52, 168, 83)},
                        {315, 370, Rgba::bytes(66, 133, 244)}};
    cr->set_line_width(3.2);
    for (const auto& arc : arcs) {
      // Counter-clockwise on screen: negated angles drawn backwards in cairo's y-down space.
      cr->begin_new_path();
      cr->arc_negative(cx, cy, 8, -arc.from * degree, -arc.to * degree);
      setSourceColor(cr, arc.color);
      cr->stroke();
    }
    cr->rectangle(cx, cy - 1.6, 9.6, 3.2);
    setSourceColor(cr, Rgba::bytes(66, 133, 244));
    cr->fill();
    if (busy_) {
      cr->arc(cx, cy, r.width / 2, 0, 2 * std::numbers::pi);
      cr->set_source_rgba(1, 1, 1, 0.5);
      cr->fill();
    }
  } else {
    const Frame e{cx - 9, cy - 6.5, 18, 13};
    roundedRectangle(cr, e.x, e.y, e.width, e.height, 2.5);
    cr->set_line_width(1.7);
    setSourceColor(cr, tint);
    cr->stroke();
    cr->move_to(e.x + 1.2, e.y + 1.5);
    cr->line_to(e.midX(), e.midY() + 1);
    cr->line_to(e.maxX() - 1.2, e.y + 1.5);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    cr->stroke();
  }
}

CodeSendButton::CodeSendButton() : hover_(*this, nullptr) {
  installKit();
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    held_ = enabled_;
    queue_draw();
  });
  click_->signal_released().connect([this](int, double x, double y) {
    const bool was = held_;
    held_ = false;
    queue_draw();
    if (was && enabled_ && x >= 0 && y >= 0 && x <= get_width() && y <= get_height() && onClick) onClick();
  });
  click_->signal_stopped().connect([this] {
    held_ = false;
    queue_draw();
  });
  setPointerCursor(*this, true);
}

void CodeSendButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  setPointerCursor(*this, enabled);
  queue_draw();
}

void CodeSendButton::setTitle(const std::string& title, const Rgba& color) {
  title_ = title;
  color_ = color;
  queue_draw();
}

double CodeSendButton::titleWidth() { return layoutWidth(textLayout(*this, title_, {12, FontWeight::medium})); }

void CodeSendButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const Frame r = Frame{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())}.inset(1);
  const double alpha = !enabled_ ? 0.025 : held_ ? 0.18 : hover_.hovered() ? 0.10 : 0.05;
  fillRounded(snapshot->gobj(), rounded(r, r.height / 2), {0, 0, 0, alpha});
  auto layout = textLayout(*this, title_, {12, FontWeight::medium});
  drawLayout(snapshot->gobj(), layout, get_width() / 2.0 - layoutWidth(layout) / 2,
             get_height() / 2.0 - layoutHeight(layout) / 2, color_);
}

EyeButton::EyeButton() {
  installKit();
  set_tooltip_text("显示或隐藏密码");
  click_ = addClick(*this);
  click_->signal_released().connect([this](int, double x, double y) {
    if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height() && onClick) onClick();
  });
  setPointerCursor(*this, true);
}

void EyeButton::setRevealed(bool revealed) {
  revealed_ = revealed;
  queue_draw();
}

void EyeButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double cx = get_width() / 2.0;
  const double cy = get_height() / 2.0;
  setSourceColor(cr, P::inkFaint);
  cr->set_line_width(1.5);
  cr->move_to(cx - 8, cy);
  cr->curve_to(cx - 4, cy - 6, cx + 4, cy - 6, cx + 8, cy);
  cr->curve_to(cx + 4, cy + 6, cx - 4, cy + 6, cx - 8, cy);
  cr->close_path();
  cr->stroke();
  cr->arc(cx, cy, 2.4, 0, 2 * std::numbers::pi);
  cr->fill();
  if (revealed_) {
    cr->move_to(cx - 7, cy - 7);
    cr->line_to(cx + 7, cy + 7);
    cr->stroke();
  }
}

// --- Pill field -----------------------------------------------------------------------------------------

PillField::PillField(const std::string& placeholder, bool secure, std::optional<std::string> accessoryTitle)
    : secure_(secure) {
  installKit();
  installFieldStyle();
  text_.add_css_class("orv-stage-text");
  text_.set_placeholder_text(placeholder);
  text_.set_visibility(!secure);
  text_.set_parent(*this);
  if (secure) {
    eye_.set_parent(*this);
    eye_.onClick = [this] { toggleEye(); };
  }
  if (accessoryTitle) {
    accessory_ = std::make_unique<CodeSendButton>();
    accessory_->set_parent(*this);
    accessory_->onClick = [this] {
      if (onAccessory) onAccessory();
    };
    setAccessoryEnabled(true, *accessoryTitle);
  }
  text_.signal_changed().connect([this] { textChanged(); });
  g_signal_connect(text_.gobj(), "activate", G_CALLBACK(+[](GtkText*, gpointer self) {
                     auto* field = static_cast<PillField*>(self);
                     if (field->onReturn) field->onReturn();
                   }),
                   this);
  focus_ = Gtk::EventControllerFocus::create();
  focus_->signal_enter().connect([this] { queue_draw(); });
  focus_->signal_leave().connect([this] { queue_draw(); });
  text_.add_controller(focus_);
}

PillField::~PillField() {
  text_.remove_controller(focus_);
  text_.unparent();
  if (secure_) eye_.unparent();
  if (accessory_) accessory_->unparent();
}

std::string PillField::text() const { return maskedNote_ ? std::string() : std::string(text_.get_text()); }

void PillField::putText(const std::string& text) {
  settingText_ = true;
  text_.set_text(text);
  settingText_ = false;
}

void PillField::setText(const std::string& text) {
  maskedNote_.reset();
  putText(text);
}

void PillField::showMasked(const std::string& note) {
  maskedNote_ = note;
  putText(showing_ ? note : std::string(kMask));
}

void PillField::setInvalid(bool invalid) {
  invalid_ = invalid;
  queue_draw();
}

void PillField::setAccessoryEnabled(bool enabled, const std::string& title) {
  if (!accessory_) return;
  accessory_->setEnabled(enabled);
  accessory_->setTitle(title, enabled ? P::accent : P::inkFaint);
  queue_allocate();
}

bool PillField::isEditing() const { return text_.is_focus(); }

void PillField::toggleEye() {
  if (!secure_) return;
  showing_ = !showing_;
  if (showing_ && maskedNote_) putText(*maskedNote_);
  if (!showing_ && maskedNote_) putText(kMask);
  text_.set_visibility(showing_);
  eye_.setRevealed(showing_);
  if (!maskedNote_) text_.grab_focus_without_selecting();
}

void PillField::textChanged() {
  if (settingText_) return;
  if (maskedNote_) {
    maskedNote_.reset();
    std::string value = text_.get_text();
    const std::string mask = kMask;
    for (auto at = value.find(mask); at != std::string::npos; at = value.find(mask)) value.erase(at, mask.size());
    const int cursor = text_.get_position();
    putText(value);
    text_.set_position(std::min<int>(cursor, static_cast<int>(Glib::ustring(value).size())));
  }
  setInvalid(false);
  if (onChange) onChange();
}

void PillField::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
  minimum = natural = 0;
  minimum_baseline = natural_baseline = -1;
}

void PillField::size_allocate_vfunc(int width, int height, int) {
  const double titleWidth = accessory_ ? accessory_->titleWidth() : 0;
  const auto parts = pillFieldParts(width, height, secure_, titleWidth, accessory_ != nullptr);
  auto alloc = [](Gtk::Widget& w, const Frame& f) {
    w.size_allocate(Gtk::Allocation(static_cast<int>(f.x), static_cast<int>(f.y),
                                    std::max(0, static_cast<int>(f.width)), static_cast<int>(f.height)),
                    -1);
  };
  alloc(text_, parts.text);
  if (secure_) alloc(eye_, parts.eye);
  if (accessory_) alloc(*accessory_, parts.accessory);
}

void PillField::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const double h = get_height();
  const Frame bounds{0, 0, static_cast<double>(get_width()), h};
  const GskRoundedRect rr = rounded(bounds, h / 2);
  fillRounded(s, rr, P::ground);
  gtk_snapshot_push_rounded_clip(s, &rr);
  insetShadow(s, rr, P::lo, 6, -6, 18);
  insetShadow(s, rr, P::hi, -6, 6, 18);
  gtk_snapshot_pop(s);
  if (invalid_ || isEditing()) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, bounds.width, h, h / 2);
    cr->set_line_width(2);
    setSourceColor(cr, invalid_ ? P::danger.withAlpha(0.55) : P::accent.withAlpha(0.35));
    cr->stroke();
  }
  snapshot_child(text_, snapshot);
  if (secure_) snapshot_child(eye_, snapshot);
  if (accessory_) snapshot_child(*accessory_, snapshot);
}

// --- Toast ----------------------------------------------------------------------------------------------

ToastView::ToastView() {
  installKit();
  set_opacity(0);
  set_can_target(false);
  styleLabel(label_, {13}, P::ink);
  label_.set_xalign(0);
  label_.set_parent(*this);
}

ToastView::~ToastView() {
  if (tick_ != 0) remove_tick_callback(tick_);
  label_.unparent();
}

void ToastView::set(const std::string& text, bool error) {
  text_ = text;
  error_ = error;
  label_.set_text(text);
  queue_resize();
  queue_draw();
}

double ToastView::fittingWidth() const {
  int minimum = 0, natural = 0, mb = 0, nb = 0;
  label_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, mb, nb);
  return natural + 60;
}

void ToastView::show() { fadeTo(1); }
void ToastView::hide() { fadeTo(0); }

void ToastView::fadeTo(double alpha) {
  from_ = get_opacity();
  to_ = alpha;
  fadeStart_ = -1;
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (fadeStart_ < 0) fadeStart_ = now;
    const double t = std::min(1.0, static_cast<double>(now - fadeStart_) / (kToastFade * 1e6));
    set_opacity(from_ + (to_ - from_) * t);
    if (t < 1) return true;
    tick_ = 0;
    return false;
  });
}

void ToastView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
  minimum = natural = 0;
  minimum_baseline = natural_baseline = -1;
}

void ToastView::size_allocate_vfunc(int width, int height, int) {
  int minimum = 0, natural = 0, mb = 0, nb = 0;
  label_.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, mb, nb);
  label_.size_allocate(Gtk::Allocation(40, (height - natural) / 2, std::max(0, width - 60), natural), -1);
}

void ToastView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const Frame pill = Frame{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())}.inset(10, 4);
  const GskRoundedRect rr = rounded(pill, 16);
  outsetShadow(s, rr, P::lo, 8, -8, 18);
  fillRounded(s, rr, P::ground);
  fillRounded(s, rounded({22, (get_height() - 8) / 2.0, 8, 8}, 4), error_ ? P::danger : P::ok);
  snapshot_child(label_, snapshot);
}

// --- Overlay ----------------------------------------------------------------------------------------------

RingView::RingView(Kind kind) : kind_(kind) { set_can_target(false); }

void RingView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const Frame bounds{0, 0, static_cast<double>(get_width()), static_cast<double>(get_height())};
  const Frame d = bounds.inset(pad);
  const GskRoundedRect disc = rounded(d, d.width / 2);
  if (kind_ == Kind::a) {
    const Rgba body = Rgba::bytes(37, 42, 48);
    outsetShadow(s, disc, {0, 0, 0, 0.55}, 14, -14, 32);
    outsetShadow(s, disc, {1, 1, 1, 0.04}, -10, 10, 26);
    auto cr = cairoFor(snapshot, *this);
    cr->arc(d.midX(), d.midY(), d.width / 2, 0, 2 * std::numbers::pi);
    setSourceColor(cr, body);
    cr->fill_preserve();
    // −45° in the view's own (y-down) space: from the lower left to the upper right.
    auto gradient = Cairo::LinearGradient::create(d.x, d.maxY(), d.maxX(), d.y);
    gradient->add_color_stop_rgb(0, 44 / 255.0, 49 / 255.0, 56 / 255.0);
    gradient->add_color_stop_rgb(1, 30 / 255.0, 34 / 255.0, 40 / 255.0);
    cr->set_source(gradient);
    cr->fill();
    const Frame rim = d.inset(0.5);
    struct Arc {
      double from, to, alpha;
    };
    constexpr double degree = std::numbers::pi / 180;
    for (const Arc& arc : {Arc{200, 340, 0.07}, Arc{180, 200, 0.045}, Arc{340, 360, 0.045}, Arc{165, 180, 0.02},
                           Arc{0, 15, 0.02}}) {
      cr->begin_new_path();
      cr->arc(rim.midX(), rim.midY(), rim.width / 2, arc.from * degree, arc.to * degree);
      cr->set_line_width(1);
      cr->set_line_cap(Cairo::Context::LineCap::ROUND);
      cr->set_source_rgba(1, 1, 1, arc.alpha);
      cr->stroke();
    }
  } else {
    fillRounded(s, disc, Rgba::bytes(28, 32, 37));
    gtk_snapshot_push_rounded_clip(s, &disc);
    insetShadow(s, disc, {0, 0, 0, 0.55}, 7, -7, 14);
    insetShadow(s, disc, {1, 1, 1, 0.09}, -5, 5, 12);
    gtk_snapshot_pop(s);
    auto cr = cairoFor(snapshot, *this);
    cr->set_fill_rule(Cairo::Context::FillRule::EVEN_ODD);
    cr->arc(d.midX(), d.midY() + 1, d.width / 2, 0, 2 * std::numbers::pi);
    cr->close_path();
    cr->arc(d.midX(), d.midY(), d.width / 2, 0, 2 * std::numbers::pi);
    cr->close_path();
    cr->set_source_rgba(1, 1, 1, 0.1);
    cr->fill();
  }
}

OverlayView::OverlayView() {
  installKit();
  for (int i = 0; i < 2; ++i) place(*this, panels_[i], {i == 0 ? -90.0 : 450.0, 0, 450, 560});
  auto weak = std::weak_ptr<bool>(alive_);
  fill(0, "奥凡28 · 策略机", "已经有用户了？用你的用户登录。", "登录", [this, weak] {
    if (weak.lock() && onGoLogin) onGoLogin();
  });
  fill(1, "奥凡28 · 策略机", "填写几项信息，创建用户。", "注册", [this, weak] {
    if (weak.lock() && onGoSignup) onGoSignup();
  });
}

void OverlayView::fill(int index, const std::string& title, const std::string& text, const std::string& buttonTitle,
                       std::function<void()> action) {
  FlippedPanel& panel = panels_[index];
  auto ringA = std::make_unique<RingView>(RingView::Kind::a);
  auto ringB = std::make_unique<RingView>(RingView::Kind::b);
  place(panel, *ringA, {302, 412, 246, 246});
  place(panel, *ringB, {-16, -12, 166, 166});
  titles_[index] = std::make_unique<StaticText>(title, 30, FontWeight::bold, P::accentInk, 260);
  auto lead = std::make_unique<StaticText>(text, 13, FontWeight::regular, P::accentInk.withAlpha(0.92), 156, 9.75);
  auto button = std::make_unique<DarkPillButton>(buttonTitle);
  button->onClick = std::move(action);
  int unused = 0, titleRequest = 0, leadRequest = 0;
  titles_[index]->get_size_request(unused, titleRequest);
  lead->get_size_request(unused, leadRequest);
  const double titleHeight = titleRequest;
  const double leadHeight = leadRequest;
  const double total = titleHeight + 14 + leadHeight - 8 + 104;
  const double top = 280 + 8 - total / 2;
  place(panel, *titles_[index], {95, top, 260, titleHeight});
  place(panel, *lead, {147, top + titleHeight + 14, 156, leadHeight});
  place(panel, *button, {135, top + titleHeight + 14 + leadHeight - 8, 180, 104});
  buttons_[index] = button.get();
  parts_.push_back(std::move(ringA));
  parts_.push_back(std::move(ringB));
  parts_.push_back(std::move(lead));
  parts_.push_back(std::move(button));
}

void OverlayView::setProduct(const std::string& title) {
  for (auto& text : titles_) text->setText(title, 26, FontWeight::bold, P::accentInk);
}

void OverlayView::setSide(bool signup) {
  const SideLook look = sideLook(signup);
  setPanels(look.overlayLeftX, look.overlayRightX);
}

void OverlayView::setPanels(double leftX, double rightX) {
  leftX_ = leftX;
  rightX_ = rightX;
  move(panels_[0], leftX, 0);
  move(panels_[1], rightX, 0);
}

void OverlayView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  {
    auto cr = cairoFor(snapshot, *this);
    const double w = get_width();
    const double h = get_height();
    // −70° in the view's own (y-down) space, spanning the bounds along that direction.
    const double angle = -70 * std::numbers::pi / 180;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double half = (std::abs(w * dx) + std::abs(h * dy)) / 2;
    auto gradient = Cairo::LinearGradient::create(w / 2 - dx * half, h / 2 - dy * half, w / 2 + dx * half,
                                                  h / 2 + dy * half);
    gradient->add_color_stop_rgb(0, 42 / 255.0, 47 / 255.0, 55 / 255.0);
    gradient->add_color_stop_rgb(1, 35 / 255.0, 39 / 255.0, 46 / 255.0);
    cr->rectangle(0, 0, w, h);
    cr->set_source(gradient);
    cr->fill();
    // The shade: an ellipse on the bottom-left corner, darkest at its centre.
    cr->save();
    cr->translate(0, h);
    cr->scale(0.9 * w, 0.8 * h);
    cr->arc(0, 0, 1, 0, 2 * std::numbers::pi);
    cr->restore();
    cr->clip();
    const double radius = std::hypot(0.9 * w, 0.8 * h);
    auto shade = Cairo::RadialGradient::create(0, h, 0, 0, h, radius);
    shade->add_color_stop_rgba(0, 0, 0, 0, 0.22);
    shade->add_color_stop_rgba(0.6, 0, 0, 0, 0);
    shade->add_color_stop_rgba(1, 0, 0, 0, 0);
    cr->set_source(shade);
    cr->paint();
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- User list --------------------------------------------------------------------------------------------

UserListOverlay::Row::Row(std::string title, bool checked, std::function<void()> onClick)
    : onClick_(std::move(onClick)), title_(std::move(title)), checked_(checked), hover_(*this, nullptr) {
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double, double) {
    click_->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onClick_) onClick_();
  });
  setPointerCursor(*this, true);
}

void UserListOverlay::Row::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const double w = get_width();
  const double h = get_height();
  if (hover_.hovered()) fillRounded(s, rounded({0, 0, w, h}, 18), {0, 0, 0, 0.05});
  auto layout = textLayout(*this, title_, {14, FontWeight::medium});
  drawLayout(s, layout, 14, (h - layoutHeight(layout)) / 2, P::ink);
  if (checked_) {
    // The check mark, 12 semibold: drawn as two strokes of the symbol's shape.
    auto cr = cairoFor(snapshot, *this);
    const double x = w - 14 - 12;
    const double y = (h - 12) / 2;
    cr->move_to(x + 1.5, y + 6.5);
    cr->line_to(x + 4.8, y + 10);
    cr->line_to(x + 11, y + 2.5);
    cr->set_line_width(1.9);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    setSourceColor(cr, P::ink);
    cr->stroke();
  }
}

UserListOverlay::UserListOverlay(const std::vector<LoginIdentity>& items, std::optional<kit::Uuid> selected,
                                 Gtk::Widget& anchor, std::function<void(std::optional<kit::Uuid>)> onPick)
    : onPick_(std::move(onPick)) {
  installKit();
  anchorObject_ = anchor.gobj();
  g_object_add_weak_pointer(G_OBJECT(anchorObject_), reinterpret_cast<gpointer*>(&anchorObject_));
  const UserListCard geometry = userListCard(items.size());
  card_ = {0, 0, geometry.width, geometry.height};
  rowFrames_ = geometry.rowFrames;
  auto weak = std::weak_ptr<bool>(alive_);
  for (const auto& item : items) {
    const kit::Uuid id = item.id;
    auto row = std::make_unique<Row>(item.displayName, selected && *selected == item.id, [this, weak, id] {
      if (weak.lock() && onPick_) onPick_(id);
    });
    row->set_parent(*this);
    rows_.push_back(std::move(row));
  }
  click_ = addClick(*this);
  click_->signal_pressed().connect([this](int, double x, double y) {
    if (card_.contains(x, y)) return;
    if (onPick_) onPick_(std::nullopt);
  });
}

UserListOverlay::~UserListOverlay() {
  *alive_ = false;
  if (anchorObject_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(anchorObject_), reinterpret_cast<gpointer*>(&anchorObject_));
  for (auto& row : rows_) row->unparent();
}

std::vector<UserListOverlay::Row*> UserListOverlay::rows() const {
  std::vector<Row*> out;
  for (const auto& row : rows_) out.push_back(row.get());
  return out;
}

void UserListOverlay::present(FlippedPanel& host) {
  if (anchorObject_ == nullptr) return;
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(GTK_WIDGET(anchorObject_), GTK_WIDGET(host.gobj()), &bounds)) return;
  card_.x = bounds.origin.x;
  card_.y = bounds.origin.y + bounds.size.height + 6;
  place(host, *this, {0, 0, static_cast<double>(host.get_width()), static_cast<double>(host.get_height())});
}

void UserListOverlay::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                    int& natural_baseline) const {
  minimum = natural = 0;
  minimum_baseline = natural_baseline = -1;
}

void UserListOverlay::size_allocate_vfunc(int, int, int) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Frame& f = rowFrames_[i];
    rows_[i]->size_allocate(Gtk::Allocation(static_cast<int>(card_.x + f.x), static_cast<int>(card_.y + f.y),
                                            static_cast<int>(f.width), static_cast<int>(f.height)),
                            -1);
  }
}

void UserListOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  const GskRoundedRect rr = rounded(card_, 22);
  outsetShadow(s, rr, Rgba::bytes(16, 24, 50, 0.22), 0, -10, 24);
  fillRounded(s, rr, {1, 1, 1, 1});
  const float widths[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const GdkRGBA border = gdk({0, 0, 0, 0.09});
  const GdkRGBA colors[4] = {border, border, border, border};
  gtk_snapshot_append_border(s, &rr, widths, colors);
  for (auto& row : rows_) snapshot_child(*row, snapshot);
}

}  // namespace orv::ui::stage
