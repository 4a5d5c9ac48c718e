#include "ui/board/MainBoardView.h"

#include <gtkmm/snapshot.h>

#include <cmath>

#include "strategy/V3OddsDefaults.h"
#include "ui/Kit.h"
#include "ui/V3VectorNumberBallRenderer.h"
#include "ui/board/BoardDrawing.h"

namespace orv::ui {

namespace {

// "大单" stands as 大 over 单; one character stays as it is.
std::string mainBoardStacked(const std::string& name) {
  const Glib::ustring text = name;
  if (text.size() < 2) return name;
  Glib::ustring out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k > 0) out += "\n";
    out += text.substr(k, 1);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& MainBoardView::itemKeys() { return mainOddsBoardKeys(); }
const std::vector<std::string>& MainBoardView::itemNames() { return mainBoardItemNames(); }

const BoardView::OddsMap& MainBoardView::defaultOdds() {
  static const OddsMap odds = [] {
    OddsMap out;
    for (const auto& [key, value] : strategy::V3OddsDefaults::main("orvane20")) out[key] = value;
    return out;
  }();
  return odds;
}

const std::vector<std::string>& MainBoardView::platformOddsCodes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    for (int n = 0; n < 28; ++n) out.push_back("HZ" + std::to_string(n + 1));
    for (const char* code : {"SB1", "SB2", "SB3", "BZ1", "DX1", "DS1", "JDX1", "ZH1", "ZH2", "DX2", "DS2", "JDX2", "ZH3", "ZH4"})
      out.emplace_back(code);
    return out;
  }();
  return codes;
}

std::optional<std::string> MainBoardView::name(double x, double y, double width, double scale) {
  auto h = mainBoardHit(x, y, width, scale);
  return h ? std::optional<std::string>(h->name) : std::nullopt;
}

MainBoardView::MainBoardView(BoardMode mode) : BoardView(mode, itemKeys(), itemNames()) {
  const bool editor = mode == BoardMode::oddsEditor;
  const auto& keys = itemKeys();
  auto oddsText = [&](int item) -> std::string {
    if (!editor) return placeholder;
    auto it = defaultOdds().find(keys[static_cast<std::size_t>(item)]);
    return it == defaultOdds().end() ? std::string() : it->second;
  };
  for (int n = 0; n < 28; ++n) {
    auto* ball = adopt(Gtk::make_managed<Gtk::Picture>(V3VectorNumberBallRenderer::image(n, 30)));
    ball->set_can_shrink(true);
    ball->set_keep_aspect_ratio(true);
    ball->set_can_target(false);
    balls_.push_back(ball);
    addOdds(n, oddsText(n));
    addField();
    addField();
  }
  const std::array<Rgba, 4> waveColors{BoardPalette::waveRed, BoardPalette::waveGreen, BoardPalette::waveBlue,
                                       BoardPalette::leopard};
  for (int k = 0; k < 14; ++k) {
    const int item = 28 + k;
    auto* label = adopt(Gtk::make_managed<Gtk::Label>());
    if (k < 4) {
      label->set_text(keys[static_cast<std::size_t>(item)]);
      styleLabel(*label, FontSpec{12.5, FontWeight::medium}, waveColors[static_cast<std::size_t>(k)]);
    } else {
      label->set_text(mainBoardStacked(keys[static_cast<std::size_t>(item)]));
      styleLabel(*label, FontSpec{12.5, FontWeight::regular}, Theme::text);
      label->set_lines(2);
    }
    label->set_justify(Gtk::Justification::CENTER);
    label->set_can_target(false);
    names_.push_back(label);
    addOdds(item, oddsText(item));
    addField();
    addField();
  }
  if (editor) {
    for (auto* field : fields_) field->set_visible(false);
    for (auto* label : odds_) label->makeEditable();
  }
}

void MainBoardView::setHidesGroupTitle(bool hides) {
  hidesGroupTitle_ = hides;
  queue_draw();
}

void MainBoardView::applyRuntimeOdds(const OddsMap& odds) {
  if (mode_ != BoardMode::board) return;
  const auto& codes = platformOddsCodes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    auto it = odds.find(codes[i]);
    odds_[i]->showText(it == odds.end() ? placeholder : it->second);
  }
}

MainBoardFrames MainBoardView::frames() const {
  return MainBoardFrames::compute(get_width(), mode_, flags(), metricScale_);
}

std::optional<BoardHit> MainBoardView::hit(double x, double y) const {
  return mainBoardHit(x, y, get_width(), metricScale_);
}

double MainBoardView::contentHeight() const {
  return mode_ == BoardMode::oddsEditor ? BoardMetrics::headerHeight * metricScale_ + 376 : boardHeight();
}

void MainBoardView::size_allocate_vfunc(int width, int, int) {
  const auto f = MainBoardFrames::compute(width, mode_, flags(), metricScale_);
  for (int n = 0; n < 28; ++n) placeChild(*balls_[static_cast<std::size_t>(n)], f.balls[static_cast<std::size_t>(n)]);
  for (int k = 0; k < 14; ++k) {
    auto& label = *names_[static_cast<std::size_t>(k)];
    int minimum = 0, w = 0, h = 0, mb = 0, nb = 0;
    label.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, w, mb, nb);
    label.measure(Gtk::Orientation::VERTICAL, w, minimum, h, mb, nb);
    placeChild(label, f.nameFrame(k, w, h));
  }
  for (int i = 0; i < 42; ++i) placeChild(*odds_[static_cast<std::size_t>(i)], f.odds[static_cast<std::size_t>(i)]);
  placeFields(f.fields);
}

void MainBoardView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  {
    auto cr = cairoFor(snapshot, *this);
    MainBoardPaint paint;
    paint.width = get_width();
    paint.mode = mode_;
    paint.flags = flags();
    paint.metricScale = metricScale_;
    paint.hidesGroupTitle = hidesGroupTitle_;
    paint.hover = hoverRect();
    paint.selected = selectedItems();
    drawMainBoard(cr, paint, 1 / hairlineFor(*this));
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

}  // namespace orv::ui
