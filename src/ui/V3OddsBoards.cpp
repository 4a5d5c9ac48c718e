#include "ui/V3OddsBoards.h"

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/V3VectorNumberBallRenderer.h"

namespace orv::ui {

namespace {

constexpr const char* kOddsBoardsCss = R"(
entry.orv-odds-unify { background: white; border-radius: 10.65px; border: 0.5px solid rgba(20,20,20,0.13);
  box-shadow: none; outline: none; min-height: 0; min-width: 0; padding: 0 2px; font-size: 12px; }
)";

void oddsBoardsInstallCss() {
  static bool done = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kOddsBoardsCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return true;
  }();
  (void)done;
}

void oddsBoardsAllocate(Gtk::Widget& child, const OddsFrame& f) {
  Gtk::Allocation a(static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                    std::max(0, static_cast<int>(std::lround(f.width))),
                    std::max(0, static_cast<int>(std::lround(f.height))));
  child.size_allocate(a, -1);
}

// A label's natural size (the fitted size the boards place it at).
std::pair<double, double> oddsBoardsNaturalSize(Gtk::Widget& child) {
  int minimum = 0, width = 0, height = 0, mb = 0, nb = 0;
  child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, mb, nb);
  child.measure(Gtk::Orientation::VERTICAL, width, minimum, height, mb, nb);
  return {width, height};
}

Gtk::Picture* oddsBoardsBall(int number) {
  auto* ball = Gtk::make_managed<Gtk::Picture>(V3VectorNumberBallRenderer::image(number, 26));
  ball->set_can_shrink(true);
  ball->set_keep_aspect_ratio(true);
  return ball;
}

Gtk::Label* oddsBoardsLabel(const std::string& text, const FontSpec& font, const Rgba& color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  styleLabel(*label, font, color);
  label->set_justify(Gtk::Justification::CENTER);
  label->set_xalign(0.5);
  return label;
}

// Fills the hairline from (x, y) in the widget's device pixels.
void oddsBoardsHairline(const Cairo::RefPtr<Cairo::Context>& cr, double scale, double x, double y, double length,
                        bool vertical) {
  auto r = v3Hairline(x, y, length, vertical, scale);
  cr->rectangle(r.x, r.y, r.width, r.height);
  cr->fill();
}

void oddsBoardsTitle(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, const std::string& title,
                     const FontSpec& font, double x, double y, double width, double height) {
  auto layout = makeLayout(widget, title, font);
  setSourceColor(cr, V3BoardPalette::headText);
  cr->move_to(x + (width - layoutWidth(layout)) / 2, y + (height - layoutHeight(layout)) / 2);
  layout->show_in_cairo_context(cr);
}

V3OddsField* oddsBoardsAddField(Gtk::Widget& board, std::vector<Gtk::Widget*>& children) {
  auto* field = Gtk::make_managed<V3OddsField>();
  field->set_parent(board);
  children.push_back(field);
  return field;
}

// A managed board is destroyed after its dispose: its children leave both there and in the destructor.
void oddsBoardsUnparentAll(std::vector<Gtk::Widget*>& children) {
  for (auto* child : children) child->unparent();
  children.clear();
}

}  // namespace

// --- Main board -----------------------------------------------------------------------------------------

V3MainOddsBoard::V3MainOddsBoard() {
  installKit();
  signal_destroy().connect([this] { oddsBoardsUnparentAll(children_); });
  set_overflow(Gtk::Overflow::HIDDEN);
  for (int sum = 0; sum < 28; ++sum) {
    balls_[sum] = oddsBoardsBall(sum);
    balls_[sum]->set_parent(*this);
    children_.push_back(balls_[sum]);
    sumFields_[sum] = oddsBoardsAddField(*this, children_);
  }
  const std::array<std::pair<const char*, Rgba>, 4> waves{{{"红波", V3BoardPalette::waveRed},
                                                           {"绿波", V3BoardPalette::waveGreen},
                                                           {"蓝波", V3BoardPalette::waveBlue},
                                                           {"豹子", V3BoardPalette::leopard}}};
  for (std::size_t i = 0; i < waves.size(); ++i) {
    waveNames_[i] = oddsBoardsLabel(waves[i].first, FontSpec{12.5, FontWeight::medium}, waves[i].second);
    waveNames_[i]->set_parent(*this);
    children_.push_back(waveNames_[i]);
    waveFields_[i] = oddsBoardsAddField(*this, children_);
  }
  const std::array<const char*, 10> twoRows{"大", "单", "极大", "大单", "大双", "小", "双", "极小", "小单", "小双"};
  for (std::size_t i = 0; i < twoRows.size(); ++i) {
    // Names of two characters stand one character per line.
    const Glib::ustring name = twoRows[i];
    Glib::ustring shown = name;
    if (name.size() >= 2) {
      shown.clear();
      for (std::size_t k = 0; k < name.size(); ++k) {
        if (k > 0) shown += "\n";
        shown += name.substr(k, 1);
      }
    }
    twoNames_[i] = oddsBoardsLabel(shown, FontSpec{12.5, FontWeight::regular}, Theme::text);
    twoNames_[i]->set_lines(2);
    twoNames_[i]->set_parent(*this);
    children_.push_back(twoNames_[i]);
    twoFields_[i] = oddsBoardsAddField(*this, children_);
  }
}

V3MainOddsBoard::~V3MainOddsBoard() { oddsBoardsUnparentAll(children_); }

std::vector<V3OddsField*> V3MainOddsBoard::fieldsInKeyOrder() const {
  std::vector<V3OddsField*> out(sumFields_.begin(), sumFields_.end());
  out.insert(out.end(), waveFields_.begin(), waveFields_.end());
  out.insert(out.end(), twoFields_.begin(), twoFields_.end());
  return out;
}

strategy::V3OddsBoard V3MainOddsBoard::presetOddsValues() const {
  strategy::V3OddsBoard out;
  const auto& keys = mainOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i) out[keys[i]] = fields[i]->get_text();
  return out;
}

void V3MainOddsBoard::applyPresetOdds(const strategy::V3OddsBoard& values) {
  const auto& keys = mainOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto it = values.find(keys[i]);
    fields[i]->set_text(it == values.end() ? "" : it->second);
    fields[i]->fitOdds();
  }
  queue_allocate();
}

V3OddsField* V3MainOddsBoard::fieldForValidation(const std::string& key) const {
  const auto& keys = mainOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return fields[i];
  return nullptr;
}

void V3MainOddsBoard::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimum = orientation == Gtk::Orientation::HORIZONTAL ? 200 : static_cast<int>(height);
  natural = orientation == Gtk::Orientation::HORIZONTAL ? 560 : static_cast<int>(height);
  minimumBaseline = naturalBaseline = -1;
}

void V3MainOddsBoard::size_allocate_vfunc(int width, int, int) {
  const auto frames = MainOddsBoardFrames::compute(width);
  for (int sum = 0; sum < 28; ++sum) {
    oddsBoardsAllocate(*balls_[sum], frames.balls[sum]);
    oddsBoardsAllocate(*sumFields_[sum], frames.sumFields[sum]);
  }
  for (int i = 0; i < 4; ++i) {
    auto [w, h] = oddsBoardsNaturalSize(*waveNames_[i]);
    oddsBoardsAllocate(*waveNames_[i], frames.waveLabel(i, w, h));
    oddsBoardsAllocate(*waveFields_[i], frames.waveFields[i]);
  }
  for (int i = 0; i < 10; ++i) {
    auto [w, h] = oddsBoardsNaturalSize(*twoNames_[i]);
    oddsBoardsAllocate(*twoNames_[i], frames.twoLabel(i, w, h));
    oddsBoardsAllocate(*twoFields_[i], frames.twoFields[i]);
  }
}

void V3MainOddsBoard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  using F = MainOddsBoardFrames;
  const double W = get_width();
  const double colW = W / 4;
  const double scale = 1 / hairlineFor(*this);
  {
    auto cr = cairoFor(snapshot, *this);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    auto sectionBand = [&](const std::string& title, double y) {
      setSourceColor(cr, V3BoardPalette::band);
      cr->rectangle(0, y, W, F::bandHeight);
      cr->fill();
      setSourceColor(cr, V3BoardPalette::rule);
      oddsBoardsHairline(cr, scale, 0, y + F::bandHeight, W, false);
      oddsBoardsTitle(cr, *this, title, FontSpec{12, FontWeight::semibold}, 0, y, W, F::bandHeight);
    };
    setSourceColor(cr, V3BoardPalette::band);
    cr->rectangle(0, 0, W, F::headerHeight);
    cr->fill();
    setSourceColor(cr, V3BoardPalette::rule);
    oddsBoardsHairline(cr, scale, 0, F::headerHeight - 1, W, false);
    oddsBoardsTitle(cr, *this, "主势盘 · 和值 0–27", FontSpec{12, FontWeight::semibold}, 0, 0, W, F::headerHeight);
    setSourceColor(cr, V3BoardPalette::hair);
    for (int i = 1; i <= 6; ++i) oddsBoardsHairline(cr, scale, 0, F::headerHeight + F::rowHeight * i, W, false);
    for (int i = 1; i <= 3; ++i) oddsBoardsHairline(cr, scale, i * colW, 0, F::headerHeight + 7 * F::rowHeight, true);
    sectionBand("色波 / 豹子", F::waveTop - F::bandHeight);
    setSourceColor(cr, V3BoardPalette::rule);
    oddsBoardsHairline(cr, scale, 0, F::waveTop, W, false);
    setSourceColor(cr, V3BoardPalette::hair);
    for (int i = 1; i <= 3; ++i) oddsBoardsHairline(cr, scale, i * colW, F::waveTop, F::rowHeight, true);
    sectionBand("两面", F::twoTop - F::bandHeight);
    setSourceColor(cr, V3BoardPalette::rule);
    oddsBoardsHairline(cr, scale, 0, F::twoTop, W, false);
    setSourceColor(cr, V3BoardPalette::hair);
    oddsBoardsHairline(cr, scale, 0, F::twoTop + F::twoRowHeight, W, false);
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Single-ball board ----------------------------------------------------------------------------------

V3SingleBallOddsBoard::V3SingleBallOddsBoard() {
  installKit();
  signal_destroy().connect([this] { oddsBoardsUnparentAll(children_); });
  oddsBoardsInstallCss();
  set_overflow(Gtk::Overflow::HIDDEN);
  const std::array<const char*, 3> dragons{"龙", "虎", "和"};
  for (std::size_t i = 0; i < dragons.size(); ++i) {
    dragonNames_[i] = addName(dragons[i]);
    dragonFields_[i] = oddsBoardsAddField(*this, children_);
  }
  for (int c = 0; c < 3; ++c) {
    for (int n = 0; n < 10; ++n) {
      balls_[10 * c + n] = oddsBoardsBall(n);
      balls_[10 * c + n]->set_parent(*this);
      children_.push_back(balls_[10 * c + n]);
      ballFields_[c][n] = oddsBoardsAddField(*this, children_);
    }
    for (std::size_t t = 0; t < tails.size(); ++t) {
      tailNames_[c][t] = addName(tails[t]);
      tailFields_[c][t] = oddsBoardsAddField(*this, children_);
    }
    unifyRows_[2 * c] = makeUnifyRow("统一球号赔率", c, false);
    unifyRows_[2 * c + 1] = makeUnifyRow("统一两面赔率", c, true);
  }
  for (auto* row : unifyRows_) {
    row->set_parent(*this);
    children_.push_back(row);
  }
}

V3SingleBallOddsBoard::~V3SingleBallOddsBoard() { oddsBoardsUnparentAll(children_); }

Gtk::Label* V3SingleBallOddsBoard::addName(const std::string& text) {
  auto* label = oddsBoardsLabel(text, FontSpec{12.5, FontWeight::regular}, Theme::text);
  label->set_parent(*this);
  children_.push_back(label);
  return label;
}

Gtk::Widget* V3SingleBallOddsBoard::makeUnifyRow(const std::string& placeholder, int column, bool isTail) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  stack->set_halign(Gtk::Align::CENTER);
  stack->set_valign(Gtk::Align::CENTER);
  stack->set_hexpand(true);
  stack->set_margin_start(8);
  stack->set_margin_end(8);
  auto* input = Gtk::make_managed<Gtk::Entry>();
  input->add_css_class("orv-odds-unify");
  input->set_has_frame(false);
  input->set_alignment(0.5);
  input->set_placeholder_text(placeholder);
  input->set_width_chars(1);
  input->set_size_request(130, 24);
  const int tag = 2 * column + (isTail ? 1 : 0);
  auto* button = Gtk::make_managed<V3SettingsActionButton>("统一本区", V3SettingsActionButton::Kind::normal, 24, 8);
  button->set_valign(Gtk::Align::CENTER);
  button->signal_clicked().connect([this, tag] { unifyColumn(tag); });
  stack->append(*input);
  stack->append(*button);
  row->append(*stack);
  unifyInputs_[tag] = input;
  unifyButtons_[tag] = button;
  return row;
}

void V3SingleBallOddsBoard::unifyColumn(int tag) {
  const int column = tag / 2;
  std::string text = unifyInputs_.at(static_cast<std::size_t>(tag))->get_text();
  const auto first = text.find_first_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.empty()) {
    ++beeps_;
    beep(*this);
    return;
  }
  auto copyInto = [&text](auto& fields) {
    for (auto* field : fields) {
      field->set_text(text);
      field->fitOdds();
    }
  };
  if (tag % 2 == 1)
    copyInto(tailFields_[column]);
  else
    copyInto(ballFields_[column]);
}

std::vector<V3OddsField*> V3SingleBallOddsBoard::fieldsInKeyOrder() const {
  std::vector<V3OddsField*> out(dragonFields_.begin(), dragonFields_.end());
  for (int c = 0; c < 3; ++c) {
    out.insert(out.end(), ballFields_[c].begin(), ballFields_[c].end());
    out.insert(out.end(), tailFields_[c].begin(), tailFields_[c].end());
  }
  return out;
}

strategy::V3OddsBoard V3SingleBallOddsBoard::presetOddsValues() const {
  strategy::V3OddsBoard out;
  const auto& keys = singleBallOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i) out[keys[i]] = fields[i]->get_text();
  return out;
}

void V3SingleBallOddsBoard::applyPresetOdds(const strategy::V3OddsBoard& values) {
  const auto& keys = singleBallOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto it = values.find(keys[i]);
    fields[i]->set_text(it == values.end() ? "" : it->second);
  }
  queue_allocate();  // the next layout pass refits every field
}

V3OddsField* V3SingleBallOddsBoard::fieldForValidation(const std::string& key) const {
  const auto& keys = singleBallOddsBoardKeys();
  const auto fields = fieldsInKeyOrder();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return fields[i];
  return nullptr;
}

void V3SingleBallOddsBoard::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                          int& minimumBaseline, int& naturalBaseline) const {
  minimum = orientation == Gtk::Orientation::HORIZONTAL ? 300 : static_cast<int>(height);
  natural = orientation == Gtk::Orientation::HORIZONTAL ? 660 : static_cast<int>(height);
  minimumBaseline = naturalBaseline = -1;
}

void V3SingleBallOddsBoard::size_allocate_vfunc(int width, int, int) {
  const auto f = SingleBallOddsBoardFrames::compute(width);
  for (int i = 0; i < 3; ++i) {
    oddsBoardsAllocate(*dragonNames_[i], f.dragonNames[i]);
    oddsBoardsAllocate(*dragonFields_[i], f.dragonFields[i]);
  }
  for (int c = 0; c < 3; ++c) {
    oddsBoardsAllocate(*unifyRows_[2 * c], f.unifyRows[2 * c]);
    oddsBoardsAllocate(*unifyRows_[2 * c + 1], f.unifyRows[2 * c + 1]);
    for (int n = 0; n < 10; ++n) {
      oddsBoardsAllocate(*balls_[10 * c + n], f.balls[10 * c + n]);
      oddsBoardsAllocate(*ballFields_[c][n], f.ballFields[c][n]);
    }
    for (int t = 0; t < 4; ++t) {
      oddsBoardsAllocate(*tailNames_[c][t], f.tailNames[c][t]);
      oddsBoardsAllocate(*tailFields_[c][t], f.tailFields[c][t]);
    }
  }
}

void V3SingleBallOddsBoard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  using F = SingleBallOddsBoardFrames;
  const double W = get_width();
  const double colW = W / 3;
  const double scale = 1 / hairlineFor(*this);
  {
    auto cr = cairoFor(snapshot, *this);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    auto band = [&](const std::string& title, double y, double h, double x, double width, bool topLine) {
      setSourceColor(cr, V3BoardPalette::band);
      cr->rectangle(x, y, width, h);
      cr->fill();
      setSourceColor(cr, V3BoardPalette::rule);
      if (topLine) oddsBoardsHairline(cr, scale, x, y, width, false);
      oddsBoardsHairline(cr, scale, x, y + h - 1, width, false);
      oddsBoardsTitle(cr, *this, title, FontSpec{12, FontWeight::regular}, x, y, width, h);
    };
    band("龙虎和", 0, F::dragonHeaderH, 0, W, false);
    setSourceColor(cr, V3BoardPalette::hair);
    for (int i = 1; i <= 2; ++i) oddsBoardsHairline(cr, scale, i * colW, F::dragonHeaderH, F::dragonRowH, true);
    oddsBoardsHairline(cr, scale, 0, F::dragonHeaderH + F::dragonRowH - 1, W, false);
    for (int c = 0; c < 3; ++c)
      band("第" + std::to_string(c + 1) + "球", F::dragonHeaderH + F::dragonRowH, F::colHeaderH, c * colW, colW, true);
    setSourceColor(cr, V3BoardPalette::hair);
    for (int i = 1; i <= 9; ++i) oddsBoardsHairline(cr, scale, 0, F::numberTop + F::ballRowH * i, W, false);
    for (int i = 1; i <= 3; ++i) oddsBoardsHairline(cr, scale, 0, F::tailTop + F::ballRowH * i, W, false);
    for (int c = 0; c < 3; ++c) band("大小单双", F::tailBandTop, F::tailBandH, c * colW, colW, true);
    setSourceColor(cr, Rgba::bytes(20, 24, 34, 0.055));
    const double columnsTop = F::dragonHeaderH + F::dragonRowH;
    for (int i = 1; i <= 2; ++i) oddsBoardsHairline(cr, scale, i * colW, columnsTop, get_height() - columnsTop, true);
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

}  // namespace orv::ui
