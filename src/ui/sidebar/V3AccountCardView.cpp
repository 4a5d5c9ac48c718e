#include "ui/sidebar/V3AccountCardView.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "kit/Decimal.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "platform/V3SessionRecovery.h"
#include "ui/Kit.h"
#include "ui/SheetHost.h"
#include "ui/V3EditPanel.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

namespace cmd = executor::ui_command;
namespace proxy = executor::account_card_proxy;
using executor::AccountCardVisualState;

std::shared_ptr<kit::SettingsStore>& cardStore() {
  static std::shared_ptr<kit::SettingsStore> store = std::make_shared<kit::SettingsStore>();
  return store;
}

void installCardStyle() {
  const Shadow far{Rgba::bytes(20, 25, 50, 0.30), 14, 0, -11};
  const Shadow farHovered{Rgba::bytes(20, 25, 50, 0.38), 18, 0, -14};
  const Shadow near{Rgba::grey(0, 0.22), 4, 0, -3};
  auto glow = [](const Rgba& color, double opacity) { return Shadow{color.withAlpha(opacity), 4, 0, 0}.css(); };
  const Rgba green = Rgba::bytes(43, 216, 107);
  const Rgba red = Rgba::bytes(255, 69, 58);
  const Rgba orange = Rgba::bytes(255, 159, 10);
  const Rgba yellow = V3AccountCardView::kAssistanceLampColor;
  installStyle(".v3-card-plate { border-radius: 18px; background-color: black; }\n"
               ".v3-card-plate.far { box-shadow: " + far.css() + "; }\n"
               ".v3-card-plate.far.hovered { box-shadow: " + farHovered.css() + "; }\n"
               ".v3-card-plate.near { box-shadow: " + near.css() + "; }\n"
               ".v3-card-lamp { border-radius: 0 0 2px 2px; min-width: 0; min-height: 0; }\n"
               ".v3-card-lamp.online { background-color: " + green.css() + "; box-shadow: " + glow(green, 0.75) + "; }\n"
               ".v3-card-lamp.loggedOut { background-color: " + red.css() + "; box-shadow: " + glow(red, 0.6) + "; }\n"
               ".v3-card-lamp.needsAssistance { background-color: " + orange.css() + "; box-shadow: " +
               glow(orange, 0.6) + "; }\n"
               ".v3-card-lamp.dim { background-color: " + Rgba::grey(1, 0.28).css() + "; }\n"
               ".v3-card-lamp.assistance { background-color: " + yellow.css() + "; box-shadow: " +
               glow(yellow, 0.75) + "; }\n");
}

// Measures a widget (as GTK wants before an allocation) and gives it `frame` shifted by (dx, dy).
void cardPlace(Gtk::Widget& child, const V3Frame& frame, double dx = 0, double dy = 0) {
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
  child.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
  graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.x + dx), static_cast<float>(frame.y + dy));
  const int width = std::max(0, static_cast<int>(std::lround(frame.width)));
  const int height = std::max(0, static_cast<int>(std::lround(frame.height)));
  gtk_widget_allocate(child.gobj(), width, height, -1, gsk_transform_translate(nullptr, &origin));
}

int cardNaturalHeight(const Gtk::Widget& widget) {
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
  return natural;
}

guint16 cardChannel16(double value) { return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

// The parts as one text with their fonts and colours.
std::pair<std::string, Pango::AttrList> cardAttributed(const std::vector<V3ProxyLinePart>& parts, double px) {
  std::string text;
  Pango::AttrList list;
  for (const auto& part : parts) {
    const auto start = static_cast<unsigned int>(text.size());
    text += part.text;
    const auto end = static_cast<unsigned int>(text.size());
    auto font = Pango::Attribute::create_attr_font_desc(V3AccountCardFont::current().font(px, part.weight));
    auto color = Pango::Attribute::create_attr_foreground(cardChannel16(part.color.red), cardChannel16(part.color.green),
                                                          cardChannel16(part.color.blue));
    auto alpha = Pango::Attribute::create_attr_foreground_alpha(cardChannel16(part.color.alpha));
    for (Pango::Attribute* attribute : {static_cast<Pango::Attribute*>(&font), static_cast<Pango::Attribute*>(&color),
                                         static_cast<Pango::Attribute*>(&alpha)}) {
      attribute->set_start_index(start);
      attribute->set_end_index(end);
      list.insert(*attribute);
    }
  }
  return {text, list};
}

// The logical width of a label's text with its attributes, laid out without a width limit.
double cardTextWidth(Gtk::Widget& widget, const std::string& text, const Pango::AttrList& attributes) {
  if (text.empty()) return 0;
  auto layout = widget.create_pango_layout(text);
  layout->set_attributes(const_cast<Pango::AttrList&>(attributes));
  int width = 0, height = 0;
  layout->get_size(width, height);
  return static_cast<double>(width) / PANGO_SCALE;
}

std::string cardTrimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

bool cardIsDigit(char c) { return c >= '0' && c <= '9'; }

GdkRGBA cardGdkColor(const Rgba& c) {
  return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                 static_cast<float>(c.alpha)};
}

}  // namespace

bool V3AccountCardView::hidesActionButtons = false;

// --- Pure rules ------------------------------------------------------------------------------------

std::string V3AccountCardView::nameText(const std::string& displayName, const std::string& shareText) {
  if (shareText.empty() || shareText == kEmptyAmount) return displayName;
  return displayName + "-" + shareText;
}

std::string V3AccountCardView::statusLine(const executor::AccountCardPresentationSnapshot& snapshot) {
  std::vector<std::string> parts{snapshot.statusText};
  if (snapshot.requiresManualAssistance) parts.emplace_back("需要人工协助");
  if (snapshot.hasSyncFailure) parts.emplace_back("同步失败");
  if (snapshot.missedCurrentDistribution) parts.emplace_back("本期未分销");
  std::string line;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!line.empty()) line += " · ";
    line += part;
  }
  return line;
}

V3ProxyLine V3AccountCardView::proxyLine(const std::string& proxyText, const executor::AccountCardProxyStatus& status) {
  V3ProxyLine line;
  using Part = V3ProxyLinePart;
  if (const auto* connected = std::get_if<proxy::Connected>(&status)) {
    line.parts.push_back(Part{proxyText + " ", FontWeight::regular, proxyDefault});
    line.parts.push_back(Part{std::to_string(connected->latencyMilliseconds) + "ms", FontWeight::semibold,
                              connected->latencyMilliseconds <= 300 ? proxyGreen : proxyRed});
    line.checkable = true;
  } else if (const auto* failed = std::get_if<proxy::Failed>(&status)) {
    if (!proxyText.empty()) line.parts.push_back(Part{proxyText + " ", FontWeight::regular, proxyDefault});
    line.parts.push_back(Part{failed->reason, FontWeight::semibold, proxyRed});
    line.checkable = true;
  } else if (std::holds_alternative<proxy::Direct>(status)) {
    line.parts.push_back(Part{"本地网络", FontWeight::regular, proxyDefault});
  } else if (std::holds_alternative<proxy::NotChecked>(status)) {
    line.parts.push_back(Part{"未检测", FontWeight::regular, proxyDefault});
    line.checkable = true;
  } else {
    line.parts.push_back(Part{"检测中…", FontWeight::regular, proxyDefault});
  }
  return line;
}

V3WalletArt::PanelState V3AccountCardView::panelState(const executor::AccountCardPresentationSnapshot& snapshot) {
  if (!snapshot.isUserEnabled) return V3WalletArt::PanelState::disabled;
  switch (snapshot.visualState) {
    case AccountCardVisualState::online: return V3WalletArt::PanelState::online;
    case AccountCardVisualState::offline:
    case AccountCardVisualState::loggedOut: return V3WalletArt::PanelState::disconnected;
    case AccountCardVisualState::disabled:
    case AccountCardVisualState::needsAssistance: return V3WalletArt::PanelState::offline;
  }
  return V3WalletArt::PanelState::offline;
}

std::string V3AccountCardView::formatAmount(const std::string& text, bool isSigned) {
  if (text.empty() || text == kEmptyAmount) return {};
  // Grouping commas sit between digits of the whole part; one "+" may lead; the rest must be a plain
  // decimal number of ASCII digits.
  std::string body = cardTrimmed(text);
  if (!body.empty() && body.front() == '+') body.erase(0, 1);
  std::string cleaned;
  std::size_t i = 0;
  if (i < body.size() && body[i] == '-') cleaned += body[i++];
  bool seenPoint = false;
  bool digitsBefore = false;
  bool digitsAfter = false;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (cardIsDigit(c)) {
      cleaned += c;
      (seenPoint ? digitsAfter : digitsBefore) = true;
    } else if (c == ',' && !seenPoint && i > 0 && cardIsDigit(body[i - 1]) && i + 1 < body.size() && cardIsDigit(body[i + 1])) {
      continue;
    } else if (c == '.' && !seenPoint && digitsBefore) {
      seenPoint = true;
      cleaned += c;
    } else {
      return text;
    }
  }
  if (!digitsBefore || (seenPoint && !digitsAfter)) return text;
  const auto number = kit::Decimal::parse(cleaned);
  if (!number) return text;
  if (isSigned && *number > kit::Decimal::zero()) return "+" + cleaned;
  return cleaned;
}

Rgba V3AccountCardView::profitColor(const std::string& text, const Rgba& defaultWhite) {
  if (text.starts_with("+")) return profitUpColor;
  if (text.starts_with("-") || text.starts_with("\u2212")) return profitDownColor;
  return defaultWhite;
}

V3AccountCardFrames V3AccountCardView::cardFrames(double width, double height, double nameWidth, double proxyWidth,
                                                  double nameHeight, double proxyHeight) {
  V3AccountCardFrames f;
  const double lampX = std::round((width - 36) / 2);
  f.lamp = {lampX, 0, 36, 4};
  f.assistanceLamp = {lampX + 36 + 6, 0, 36, 4};
  f.band = {0, 0, width, bandHeight};
  f.toggle = {width - 8 - 54, 8.5, 54, 20};
  f.proxyShown = proxyWidth > 0;
  const double proxyW = std::min(std::ceil(proxyWidth) + 4, 90.0);
  const double proxyX = f.toggle.x - 3 - proxyW;
  const double nameLimit = f.proxyShown ? proxyX - 4 : f.toggle.x - 6;
  const double nameWanted = std::ceil(nameWidth) + 4;
  f.name = {9, (bandHeight - nameHeight) / 2, std::max(0.0, std::min(nameWanted, nameLimit - 9)), nameHeight};
  f.proxy = {proxyX, (bandHeight - proxyHeight) / 2 + 1, proxyW, proxyHeight};
  f.panel = {panelInset, bandHeight, width - 2 * panelInset, height - bandHeight - panelInset};
  const double p = f.panel.width;
  const double q = f.panel.height;
  const double buttonWidth = (p - 20 - 15) / 4;
  for (int i = 0; i < 4; ++i) {
    f.rows[static_cast<std::size_t>(i)] = {10, -7 + 23.0 * i, p - 20, 23};
    f.buttons[static_cast<std::size_t>(i)] = {10 + i * (buttonWidth + 5), q - 7 - 22, buttonWidth, 22};
  }
  return f;
}

double V3AccountCardView::commonAmountSize(const std::array<std::pair<std::string, std::string>, 4>& rows,
                                           double rowWidth, const AmountMeasure& measure) {
  double size = 16;
  auto allFit = [&] {
    for (const auto& [prefix, value] : rows) {
      if (rowWidth < measure(prefix, size, FontWeight::regular) + measure(value, size, FontWeight::medium) + 18) {
        return false;
      }
    }
    return true;
  };
  while (size > 10 && !allFit()) size -= 0.5;
  return size;
}

std::array<Rgba, 4> V3AccountCardView::faceColors(bool isUserEnabled, AccountCardVisualState state) {
  if (!isUserEnabled) {
    return {Rgba::bytes(255, 143, 134), Rgba::bytes(244, 99, 92), Rgba::bytes(220, 47, 54), Rgba::bytes(168, 18, 31)};
  }
  if (state == AccountCardVisualState::online) {
    return {Rgba::bytes(58, 58, 60), Rgba::bytes(38, 38, 40), Rgba::bytes(22, 22, 24), Rgba::bytes(8, 8, 10)};
  }
  return {Rgba::bytes(94, 90, 136), Rgba::bytes(74, 70, 112), Rgba::bytes(55, 52, 85), Rgba::bytes(38, 36, 62)};
}

void V3AccountCardView::drawFace(cairo_t* cr, double width, double height, bool isUserEnabled,
                                 AccountCardVisualState state, const std::string& marketMark) {
  if (width <= 0 || height <= 0) return;
  cairo_save(cr);
  // The gradient, colour 1 at the top.
  const auto colors = faceColors(isUserEnabled, state);
  const double stops[4] = {0, 0.25, 0.55, 1};
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
  for (int i = 0; i < 4; ++i) {
    const Rgba& c = colors[static_cast<std::size_t>(i)];
    cairo_pattern_add_color_stop_rgba(gradient, stops[i], c.red, c.green, c.blue, c.alpha);
  }
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);

  // The market mark: the outline of a heavy system face at 1.12 × the height, centred 17 above the
  // middle, in white at 0.075.
  const std::string mark = cardTrimmed(marketMark);
  if (!mark.empty() && mark != kEmptyAmount) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, PANGO_WEIGHT_HEAVY);
    pango_font_description_set_absolute_size(font, height * 1.12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, mark.c_str(), -1);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    pango_cairo_layout_path(cr, layout);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    if (x2 > x1 && y2 > y1) {
      cairo_save(cr);
      cairo_translate(cr, width / 2 - (x1 + x2) / 2, height / 2 - 17 - (y1 + y2) / 2);
      cairo_move_to(cr, 0, 0);
      pango_cairo_layout_path(cr, layout);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.075);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    g_object_unref(layout);
  }

  // The gloss over the upper half, strongest at the top edge.
  cairo_pattern_t* gloss = cairo_pattern_create_linear(0, 0, 0, height / 2);
  cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.3);
  cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0);
  cairo_rectangle(cr, 0, 0, width, height / 2);
  cairo_set_source(cr, gloss);
  cairo_fill(cr);
  cairo_pattern_destroy(gloss);
  cairo_restore(cr);
}

V3AccountCardView::LampLook V3AccountCardView::lampLook(AccountCardVisualState state) {
  switch (state) {
    case AccountCardVisualState::online: return {Rgba::bytes(43, 216, 107), 0.75};
    case AccountCardVisualState::loggedOut: return {Rgba::bytes(255, 69, 58), 0.6};
    case AccountCardVisualState::needsAssistance: return {Rgba::bytes(255, 159, 10), 0.6};
    case AccountCardVisualState::offline:
    case AccountCardVisualState::disabled: return {Rgba::grey(1, 0.28), 0};
  }
  return {Rgba::grey(1, 0.28), 0};
}

double V3AccountCardView::lampOpacity(double phaseSeconds) {
  static constexpr CubicBezier kEaseInEaseOut{0.42, 0, 0.58, 1};
  const double half = V3Breathing::duration;
  double t = std::fmod(phaseSeconds, 2 * half);
  if (t < 0) t += 2 * half;
  const double progress = t <= half ? t / half : (2 * half - t) / half;
  return 1 + (0.35 - 1) * kEaseInEaseOut.value(progress);
}

void V3AccountCardView::useSettingsStore(std::shared_ptr<kit::SettingsStore> store) {
  if (store) cardStore() = std::move(store);
}

std::shared_ptr<kit::SettingsStore> V3AccountCardView::settingsStore() { return cardStore(); }

// --- Parts -----------------------------------------------------------------------------------------

// The card face: draws the face under its children, clipped to its rounded corners, with a faint rim.
class V3AccountCardView::Body : public Gtk::Widget {
 public:
  explicit Body(V3AccountCardView& owner) : owner_(owner) { set_overflow(Gtk::Overflow::HIDDEN); }

 protected:
  void size_allocate_vfunc(int width, int height, int) override { owner_.layoutBody(width, height); }
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    const float w = static_cast<float>(get_width());
    const float h = static_cast<float>(get_height());
    if (w <= 0 || h <= 0) return;
    GtkSnapshot* s = snapshot->gobj();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &bounds, 20);
    gtk_snapshot_push_rounded_clip(s, &rounded);
    {
      cairo_t* cr = gtk_snapshot_append_cairo(s, &bounds);
      const auto& shown = owner_.snapshot_;
      drawFace(cr, w, h, shown.isUserEnabled, shown.visualState, shown.marketMark);
      cairo_destroy(cr);
    }
    for (Gtk::Widget* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      snapshot_child(*child, snapshot);
    }
    gtk_snapshot_pop(s);
    const float widths[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const GdkRGBA rim = cardGdkColor(Rgba::grey(1, 0.14));
    const GdkRGBA colors[4] = {rim, rim, rim, rim};
    gtk_snapshot_append_border(s, &rounded, widths, colors);
  }

 private:
  V3AccountCardView& owner_;
};

// A lamp: a small CSS box with its glow; while breathing and on screen its opacity follows the shared
// breathing phase.
class V3AccountCardView::Lamp : public Gtk::Widget {
 public:
  Lamp() {
    add_css_class("v3-card-lamp");
    set_can_target(false);
  }
  ~Lamp() override { stop(); }
  void setBreathing(bool breathing) {
    breathing_ = breathing;
    sync();
  }
  bool breathing() const { return tick_ != 0; }

 protected:
  void on_map() override {
    Gtk::Widget::on_map();
    sync();
  }
  void on_unmap() override {
    stop();
    Gtk::Widget::on_unmap();
  }

 private:
  void sync() {
    if (breathing_ && get_mapped()) {
      if (tick_ == 0) {
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
          set_opacity(lampOpacity(V3Breathing::phase(clock->get_frame_time())));
          return true;
        });
      }
    } else {
      stop();
    }
  }
  void stop() {
    if (tick_ != 0) remove_tick_callback(tick_);
    tick_ = 0;
    set_opacity(1);
  }

  bool breathing_ = false;
  guint tick_ = 0;
};

// One amount row: the caption at the left and the value right-aligned 8 before the row's end.
class V3AccountCardView::AmountRow : public Gtk::Widget {
 public:
  AmountRow(std::string prefix, bool isSigned) : prefix_(std::move(prefix)), signed_(isSigned) {}
  void setValue(std::string value) {
    value_ = std::move(value);
    queue_draw();
  }
  void setSize(double px) {
    px_ = px;
    queue_draw();
  }
  const std::string& prefix() const { return prefix_; }
  const std::string& value() const { return value_; }
  bool isSigned() const { return signed_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = 0;
    natural = orientation == Gtk::Orientation::VERTICAL ? 23 : 0;
    minimumBaseline = naturalBaseline = -1;
  }
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    const double w = get_width();
    const double h = get_height();
    if (w <= 0 || h <= 0) return;
    auto cr = cairoFor(snapshot, *this);
    const V3AccountCardFont font = V3AccountCardFont::current();
    auto caption = create_pango_layout(prefix_);
    caption->set_font_description(font.font(px_, FontWeight::regular));
    auto value = create_pango_layout(value_);
    value->set_font_description(font.font(px_, FontWeight::medium));
    const double lineHeight = std::max(layoutHeight(caption), layoutHeight(value));
    const double y = (h - lineHeight) / 2;
    cr->move_to(0, y);
    setSourceColor(cr, Rgba::grey(1, 0.72));
    caption->show_in_cairo_context(cr);
    cr->move_to(w - 8 - layoutWidth(value), y);
    setSourceColor(cr, signed_ ? profitColor(value_, Rgba::grey(1)) : Rgba::grey(1));
    value->show_in_cairo_context(cr);
  }

 private:
  std::string prefix_;
  bool signed_;
  std::string value_;
  double px_ = 16;
};

// --- The card --------------------------------------------------------------------------------------

V3AccountCardView::V3AccountCardView(std::shared_ptr<V3HomepageDisplayModel> model,
                                     executor::AccountCardPresentationSnapshot snapshot)
    : model_(std::move(model)), snapshot_(std::move(snapshot)), hover_(*this) {
  installKit();
  installCardStyle();
  add_css_class("v3-account-card");
  set_overflow(Gtk::Overflow::VISIBLE);
  hover_.set(1);

  for (auto* plate : {&farPlate_, &nearPlate_}) {
    plate->add_css_class("v3-card-plate");
    plate->set_can_target(false);
    plate->set_parent(*this);
  }
  farPlate_.add_css_class("far");
  nearPlate_.add_css_class("near");
  body_ = std::make_unique<Body>(*this);
  body_->set_parent(*this);

  lamp_ = std::make_unique<Lamp>();
  assistanceLamp_ = std::make_unique<Lamp>();
  assistanceLamp_->add_css_class("assistance");
  assistanceLamp_->set_name("manual-assistance-lamp");
  assistanceLamp_->set_visible(false);
  lamp_->set_parent(*body_);
  assistanceLamp_->set_parent(*body_);

  name_.set_ellipsize(Pango::EllipsizeMode::END);
  name_.set_xalign(0);
  proxy_.set_ellipsize(Pango::EllipsizeMode::END);
  proxy_.set_xalign(0);
  enabled_.onChange = [weak = std::weak_ptr<bool>(alive_), this](int index) {
    if (weak.expired()) return;
    enabledChanged(index == 1);
  };
  enabled_.setLabelFontPx(9);
  name_.set_parent(*body_);
  proxy_.set_parent(*body_);
  enabled_.set_parent(*body_);

  const std::array<std::pair<const char*, bool>, 4> rows{
      {{"盘口额度", false}, {"实际额度", false}, {"实际盈亏", true}, {"盘口盈亏", true}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows_[i] = std::make_unique<AmountRow>(rows[i].first, rows[i].second);
    rows_[i]->set_parent(*body_);
  }
  for (auto* button : {&login_, &logout_, &web_, &edit_}) {
    button->set_focus_on_click(false);
    button->set_parent(*body_);
    if (hidesActionButtons) button->set_visible(false);
  }
  login_.set_tooltip_text("点击登录；右键可开关“登录时优先自动恢复”");
  login_.signal_clicked().connect([this] { send(cmd::Login{snapshot_.id}); });
  logout_.signal_clicked().connect([this] { logoutClicked(); });
  web_.signal_clicked().connect([this] { send(cmd::OpenAccountWeb{snapshot_.id}); });
  edit_.signal_clicked().connect([this] {
    if (model_ && model_->onEditAccount) {
      auto edit = model_->onEditAccount;
      edit(snapshot_.id);
    }
  });

  // The actions of the two menus.
  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("logout", [this] { logoutClicked(); });
  actions_->add_action("owner", [this] { showOwner(); });
  fontAction_ = Gio::SimpleAction::create_radio_string("font", std::string(V3AccountCardFont::current().rawValue()));
  fontAction_->signal_activate().connect([](const Glib::VariantBase& parameter) {
    if (!parameter.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
    const auto raw = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
    if (auto font = V3AccountCardFont::fromRawValue(raw.raw())) V3AccountCardFont::setCurrent(*font);
  });
  actions_->add_action(fontAction_);
  recoveryAction_ = Gio::SimpleAction::create_bool(
      "recovery", platform::V3SessionRecoveryPreferences::prefersRecovery(*cardStore(), snapshot_.id.rawValue()));
  recoveryAction_->signal_activate().connect([this](const Glib::VariantBase&) { toggleLoginRecovery(); });
  actions_->add_action(recoveryAction_);
  insert_action_group("card", actions_);

  auto menu = Gio::Menu::create();
  auto logoutSection = Gio::Menu::create();
  logoutSection->append("退出账号", "card.logout");
  menu->append_section(logoutSection);
  auto rest = Gio::Menu::create();
  rest->append("所属用户…", "card.owner");
  for (auto face : V3AccountCardFont::allCases) {
    const V3AccountCardFont font(face);
    auto item = Gio::MenuItem::create("字体：" + std::string(font.displayName()), "");
    item->set_action_and_target("card.font", Glib::Variant<Glib::ustring>::create(std::string(font.rawValue())));
    rest->append_item(item);
  }
  menu->append_section(rest);
  contextMenu_.set_menu_model(menu);
  contextMenu_.set_has_arrow(false);
  contextMenu_.set_parent(*this);
  auto loginMenu = Gio::Menu::create();
  loginMenu->append(kLoginRecoveryTitle, "card.recovery");
  loginMenu_.set_menu_model(loginMenu);
  loginMenu_.set_parent(*this);

  // A right click on the card opens its menu; on 登录, the button's own.
  auto secondary = Gtk::GestureClick::create();
  secondary->set_button(GDK_BUTTON_SECONDARY);
  secondary->signal_pressed().connect([this, gesture = secondary.get()](int, double x, double y) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    openContextMenu(x, y);
  });
  add_controller(secondary);
  auto loginSecondary = Gtk::GestureClick::create();
  loginSecondary->set_button(GDK_BUTTON_SECONDARY);
  loginSecondary->signal_pressed().connect([this, gesture = loginSecondary.get()](int, double, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    openLoginMenu();
  });
  login_.add_controller(loginSecondary);

  // A click on (or just beside) the proxy line checks the proxy.
  auto proxyClick = Gtk::GestureClick::create();
  proxyClick->set_button(GDK_BUTTON_PRIMARY);
  proxyClick->signal_pressed().connect([this, gesture = proxyClick.get()](int, double x, double y) {
    bool handled = false;
    proxyPressed(x, y, handled);
    if (handled) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
  });
  body_->add_controller(proxyClick);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) { setHovered(true); });
  motion->signal_leave().connect([this] { setHovered(false); });
  add_controller(motion);

  fontWatch_ = V3AccountCardFont::changed().connect([this] { fontChanged(); });
  apply(snapshot_);
}

V3AccountCardView::~V3AccountCardView() {
  alive_.reset();
  fontWatch_.disconnect();
  contextMenu_.unparent();
  loginMenu_.unparent();
  for (auto* widget : std::initializer_list<Gtk::Widget*>{&name_, &proxy_, &enabled_, &login_, &logout_, &web_, &edit_,
                                                           lamp_.get(), assistanceLamp_.get()}) {
    widget->unparent();
  }
  for (auto& row : rows_) row->unparent();
  body_->unparent();
  farPlate_.unparent();
  nearPlate_.unparent();
}

void V3AccountCardView::apply(const executor::AccountCardPresentationSnapshot& snapshot) {
  if (didApplyOnce_ && snapshot == snapshot_) {
    refreshCommandAvailability();
    return;
  }
  didApplyOnce_ = true;
  snapshot_ = snapshot;
  applyFonts();
  applyProxy();
  status_ = statusLine(snapshot_);
  rows_[0]->set_tooltip_text("盘口额度");
  rows_[1]->set_tooltip_text(formatAmount(snapshot_.actualQuotaText, false));
  rows_[2]->set_tooltip_text(formatAmount(snapshot_.actualProfitText, true));
  rows_[3]->set_tooltip_text("盘口盈亏");
  const bool disconnected = panelState() == V3WalletArt::PanelState::disconnected;
  enabled_.setDisconnected(disconnected);
  enabled_.setSelected(snapshot_.isUserEnabled ? 1 : 0);
  refreshCommandAvailability();
  for (auto* button : {&login_, &logout_, &web_, &edit_}) {
    button->setGray(!snapshot_.isUserEnabled);
    button->setDisconnected(disconnected);
  }
  applyLamp();
  queue_allocate();
  body_->queue_draw();
}

void V3AccountCardView::applyFonts() {
  const auto [text, attributes] =
      cardAttributed({V3ProxyLinePart{nameText(snapshot_.displayName, snapshot_.shareText), FontWeight::medium,
                                  Rgba::grey(1)}},
                 15);
  name_.set_text(text);
  name_.set_attributes(const_cast<Pango::AttrList&>(attributes));
}

void V3AccountCardView::applyProxy() {
  const V3ProxyLine line = proxyLine(snapshot_.proxyText, snapshot_.proxyStatus);
  proxyCheckable_ = line.checkable;
  const auto [text, attributes] = cardAttributed(line.parts, 10);
  proxy_.set_text(text);
  proxy_.set_attributes(const_cast<Pango::AttrList&>(attributes));
  proxy_.set_visible(!text.empty());
  if (proxyCheckable_) proxy_.set_tooltip_text("点击检测当前账号绑定的代理");
  else proxy_.set_has_tooltip(false);
  setPointerCursor(proxy_, proxyCheckable_);
}

void V3AccountCardView::applyLamp() {
  const std::string wanted = [&]() -> std::string {
    switch (snapshot_.visualState) {
      case AccountCardVisualState::online: return "online";
      case AccountCardVisualState::loggedOut: return "loggedOut";
      case AccountCardVisualState::needsAssistance: return "needsAssistance";
      case AccountCardVisualState::offline:
      case AccountCardVisualState::disabled: return "dim";
    }
    return "dim";
  }();
  if (wanted != lampClass_) {
    if (!lampClass_.empty()) lamp_->remove_css_class(lampClass_);
    lamp_->add_css_class(wanted);
    lampClass_ = wanted;
  }
  lamp_->setBreathing(snapshot_.visualState == AccountCardVisualState::online);
  assistanceLamp_->set_visible(snapshot_.requiresManualAssistance);
  assistanceLamp_->setBreathing(snapshot_.requiresManualAssistance);
}

void V3AccountCardView::refreshCommandAvailability() {
  const auto& id = snapshot_.id;
  auto can = [this](const executor::HomepageUICommand& command) { return model_ != nullptr && model_->canSend(command); };
  const std::array<std::pair<Gtk::Widget*, bool>, 4> wanted{{{&login_, can(cmd::Login{id})},
                                                             {&logout_, can(cmd::LogOutAccount{id})},
                                                             {&web_, can(cmd::OpenAccountWeb{id})},
                                                             {&edit_, model_ != nullptr && bool(model_->onEditAccount)}}};
  for (const auto& [button, enabled] : wanted) {
    if (button->get_sensitive() != enabled) {
      button->set_sensitive(enabled);
      button->queue_draw();
    }
  }
  const bool toggleEnabled = can(cmd::SetAccountEnabled{id, !snapshot_.isUserEnabled});
  if (enabled_.isEnabled() != toggleEnabled) enabled_.setEnabled(toggleEnabled);
}

void V3AccountCardView::enabledChanged(bool on) {
  // The knob goes back: the change shows when a later snapshot reports it.
  enabled_.setSelected(snapshot_.isUserEnabled ? 1 : 0);
  send(cmd::SetAccountEnabled{snapshot_.id, on});
}

void V3AccountCardView::fontChanged() {
  fontAction_->set_state(Glib::Variant<Glib::ustring>::create(std::string(V3AccountCardFont::current().rawValue())));
  applyFonts();
  applyProxy();
  queue_allocate();
  body_->queue_draw();
  for (auto& row : rows_) row->queue_draw();
  for (auto* button : {&login_, &logout_, &web_, &edit_}) button->queue_draw();
}

void V3AccountCardView::send(const executor::HomepageUICommand& command) {
  if (model_) model_->send(command);
  refreshCommandAvailability();
}

void V3AccountCardView::proxyPressed(double bodyX, double bodyY, bool& handled) {
  if (!proxyCheckable_ || !proxy_.get_visible()) return;
  const V3Frame& p = frames_.proxy;
  const double x = bodyX - frames_.band.x;
  const double y = bodyY - frames_.band.y;
  if (x >= p.x - 4 && x < p.x + p.width + 4 && y >= p.y - 6 && y < p.y + p.height + 6) {
    handled = true;
    send(cmd::CheckAccountProxy{snapshot_.id});
  }
}

V3Frame V3AccountCardView::proxyFrameInCard() const {
  return {frames_.band.x + frames_.proxy.x, frames_.band.y + frames_.proxy.y, frames_.proxy.width, frames_.proxy.height};
}

void V3AccountCardView::showOwner() {
  if (model_ && model_->onChooseAccountGroup) {
    auto choose = model_->onChooseAccountGroup;
    choose(snapshot_.id);
  }
}

void V3AccountCardView::toggleLoginRecovery() {
  auto store = cardStore();
  const auto& uuid = snapshot_.id.rawValue();
  const bool next = !platform::V3SessionRecoveryPreferences::prefersRecovery(*store, uuid);
  platform::V3SessionRecoveryPreferences::setPrefersRecovery(*store, next, uuid);
  recoveryAction_->set_state(Glib::Variant<bool>::create(next));
}

void V3AccountCardView::logoutClicked() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (snapshot_.visualState != AccountCardVisualState::online) {
    V3SettingsAlert::presentNotice("当前账号未登录", "请先登录账号后再执行退出。", AlertStyle::informational, window);
    return;
  }
  auto dialog = V3Dialog::create();
  dialog->alertStyle = AlertStyle::warning;
  dialog->setMessageText("退出账号 " + snapshot_.displayName + "？");
  dialog->setInformativeText("确认退出后，这个账号的计划会停止；重新登录后不会自动开始。");
  dialog->addButton("确认退出");
  dialog->addButton("取消");
  logoutDialog_ = dialog;
  // The account is the one shown when the dialog opens; a card gone meanwhile sends nothing.
  const foundation::AccountID id = snapshot_.id;
  std::weak_ptr<bool> alive = alive_;
  auto answered = [alive, id, this](int code) {
    if (code != 1000 || alive.expired()) return;
    send(cmd::LogOutAccount{id});
  };
  if (window != nullptr) {
    dialog->beginSheetModal(SheetHost::of(*window), std::move(answered));
    return;
  }
  asio::co_spawn(
      kit::mainthread::executor(),
      [dialog, answered]() -> asio::awaitable<void> {
        const int code = co_await awaitAnswer(
            [dialog](std::function<void(int)> done) { dialog->presentModal(std::move(done)); });
        answered(code);
      },
      asio::detached);
}

void V3AccountCardView::openContextMenu(double x, double y) {
  // The check sits on the current font.
  fontAction_->set_state(Glib::Variant<Glib::ustring>::create(std::string(V3AccountCardFont::current().rawValue())));
  Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
  contextMenu_.set_pointing_to(at);
  contextMenu_.popup();
}

void V3AccountCardView::openLoginMenu() {
  const V3Frame& b = frames_.buttons[0];
  Gdk::Rectangle at(static_cast<int>(frames_.panel.x + b.x), static_cast<int>(frames_.panel.y + b.y),
                    static_cast<int>(b.width), static_cast<int>(b.height));
  loginMenu_.set_pointing_to(at);
  loginMenu_.popup();
}

void V3AccountCardView::setHovered(bool hovered) {
  if (hovered) farPlate_.add_css_class("hovered");
  else farPlate_.remove_css_class("hovered");
  hover_.animateTo(hovered ? hoverScale : 1, hoverAnimationDuration, kHoverCurve);
}

bool V3AccountCardView::hoverShadowShown() const { return farPlate_.has_css_class("hovered"); }
bool V3AccountCardView::lampBreathing() const { return lamp_->breathing(); }
bool V3AccountCardView::assistanceLampVisible() const { return assistanceLamp_->get_visible(); }
bool V3AccountCardView::assistanceLampBreathing() const { return assistanceLamp_->breathing(); }

std::array<std::string, 4> V3AccountCardView::amountValuesForValidation() const {
  return {rows_[0]->value(), rows_[1]->value(), rows_[2]->value(), rows_[3]->value()};
}

Gtk::SizeRequestMode V3AccountCardView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void V3AccountCardView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                      int& minimumBaseline, int& naturalBaseline) const {
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(cardHeight);
  } else {
    minimum = 0;
    natural = 268;
  }
  minimumBaseline = naturalBaseline = -1;
}

void V3AccountCardView::size_allocate_vfunc(int width, int height, int) {
  const V3Frame plate{2, 2, std::max(0, width - 4) * 1.0, std::max(0, height - 4) * 1.0};
  cardPlace(farPlate_, plate);
  cardPlace(nearPlate_, plate);
  cardPlace(*body_, V3Frame{0, 0, static_cast<double>(width), static_cast<double>(height)});
  if (contextMenu_.get_visible()) contextMenu_.present();
  if (loginMenu_.get_visible()) loginMenu_.present();
}

void V3AccountCardView::layoutBody(int width, int height) {
  const double w = width;
  const double h = height;
  const double nameWidth = cardTextWidth(*body_, name_.get_text(), name_.get_attributes());
  const double proxyWidth = proxy_.get_visible() ? cardTextWidth(*body_, proxy_.get_text(), proxy_.get_attributes()) : 0;
  frames_ = cardFrames(w, h, nameWidth, proxyWidth, cardNaturalHeight(name_), cardNaturalHeight(proxy_));
  cardPlace(*lamp_, frames_.lamp);
  if (assistanceLamp_->get_visible()) cardPlace(*assistanceLamp_, frames_.assistanceLamp);
  const double bx = frames_.band.x;
  const double by = frames_.band.y;
  cardPlace(enabled_, frames_.toggle, bx, by);
  cardPlace(name_, frames_.name, bx, by);
  if (proxy_.get_visible()) cardPlace(proxy_, frames_.proxy, bx, by);

  const double px = frames_.panel.x;
  const double py = frames_.panel.y;
  const std::array<std::string, 4> values{formatAmount(snapshot_.platformQuotaText, false),
                                          formatAmount(snapshot_.actualQuotaText, false),
                                          formatAmount(snapshot_.actualProfitText, true),
                                          formatAmount(snapshot_.platformProfitText, true)};
  std::array<std::pair<std::string, std::string>, 4> rows;
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {rows_[i]->prefix(), values[i]};
  const V3AccountCardFont font = V3AccountCardFont::current();
  amountPx_ = commonAmountSize(rows, frames_.panel.width - 24, [&](const std::string& text, double size, int weight) {
    auto layout = body_->create_pango_layout(text);
    layout->set_font_description(font.font(size, weight));
    return layoutWidth(layout);
  });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows_[i]->value() != values[i]) rows_[i]->setValue(values[i]);
    rows_[i]->setSize(amountPx_);
    cardPlace(*rows_[i], frames_.rows[i], px, py);
  }
  std::array<V3CardActionButton*, 4> buttons{&login_, &logout_, &web_, &edit_};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i]->get_visible()) cardPlace(*buttons[i], frames_.buttons[i], px, py);
  }
}

void V3AccountCardView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  snapshot_child(farPlate_, snapshot);
  snapshot_child(nearPlate_, snapshot);
  const double scale = hover_.value();
  GtkSnapshot* s = snapshot->gobj();
  gtk_snapshot_save(s);
  if (scale != 1) {
    // The face grows about its centre.
    graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(get_width() / 2.0),
                                                  static_cast<float>(get_height() / 2.0));
    gtk_snapshot_translate(s, &centre);
    gtk_snapshot_scale(s, static_cast<float>(scale), static_cast<float>(scale));
    graphene_point_t back = GRAPHENE_POINT_INIT(-centre.x, -centre.y);
    gtk_snapshot_translate(s, &back);
  }
  snapshot_child(*body_, snapshot);
  gtk_snapshot_restore(s);
}

}  // namespace orv::ui
