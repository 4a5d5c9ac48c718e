#include "ui/board/SingleBallBoardView.h"

#include <gtkmm/box.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "strategy/V3OddsDefaults.h"
#include "ui/Kit.h"
#include "ui/V3VectorNumberBallRenderer.h"
#include "ui/board/BoardDrawing.h"

namespace orv::ui {

namespace {

constexpr const char* kSingleBallCss = R"(
entry.orv-board-unify { background: white; border-radius: 7px; border: 0.5px solid rgba(20,20,20,0.13);
  box-shadow: none; outline: none; min-height: 0; min-width: 0; padding: 0 2px; font-size: 12px; }
)";

// An odds text as the odds editor takes it: a number, or the placeholder.
bool singleBallReadsAsOdds(const std::string& text) {
  return text == "--" || AccountPlanAmountMath::parseAmount(text).has_value();
}

}  // namespace

const std::vector<std::string>& SingleBallBoardView::itemKeys() { return singleBallOddsBoardKeys(); }
const std::vector<std::string>& SingleBallBoardView::itemNames() { return singleBallBoardItemNames(); }

SingleBallBoardView::SingleBallBoardView(BoardMode mode) : BoardView(mode, itemKeys(), itemNames()) {
  installStyle(kSingleBallCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  auto addName = [this](const std::string& text) {
    auto* label = adopt(Gtk::make_managed<Gtk::Label>(text));
    styleLabel(*label, FontSpec{12.5, FontWeight::regular}, Theme::text);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_can_target(false);
    labels_.push_back(label);
  };
  int item = 0;
  auto addOddsAndFields = [&] {
    labels_.push_back(addOdds(item++, "--"));
    addField();
    addField();
  };
  for (const char* dragon : {"龙", "虎", "和"}) {
    addName(dragon);
    addOddsAndFields();
  }
  for (int b = 0; b < 3; ++b) {
    for (int n = 0; n < 10; ++n) {
      auto* ball = adopt(Gtk::make_managed<Gtk::Picture>(V3VectorNumberBallRenderer::image(n, 26)));
      ball->set_can_shrink(true);
      ball->set_keep_aspect_ratio(true);
      ball->set_can_target(false);
      balls_.push_back(ball);
      addOddsAndFields();
    }
    for (const auto& tail : tails) {
      addName(tail);
      addOddsAndFields();
    }
  }
  if (mode == BoardMode::oddsEditor) {
    for (auto* field : fields_) field->set_visible(false);
    OddsMap factory;
    for (const auto& [key, value] : strategy::V3OddsDefaults::single("orvane20")) factory[key] = value;
    applyPresetOdds(factory);
    for (auto* label : odds_) {
      if (singleBallReadsAsOdds(label->get_text())) label->makeEditable();
    }
    for (int c = 0; c < 3; ++c) {
      unifyRows_.push_back(adopt(makeUnifyRow("统一球号赔率")));
      unifyRows_.push_back(adopt(makeUnifyRow("统一两面赔率")));
    }
  }
}

Gtk::Widget* SingleBallBoardView::makeUnifyRow(const std::string& placeholder) {
  // The row carries no action yet: its input and its button change none of the odds.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  row->set_halign(Gtk::Align::CENTER);
  row->set_valign(Gtk::Align::CENTER);
  row->set_margin_start(8);
  row->set_margin_end(8);
  auto* input = Gtk::make_managed<Gtk::Entry>();
  input->add_css_class("orv-board-unify");
  input->set_has_frame(false);
  input->set_alignment(0.5);
  input->set_placeholder_text(placeholder);
  input->set_width_chars(1);
  input->set_size_request(100, 24);
  auto* button = Gtk::make_managed<BoardSettingsButton>("统一本区", 24, 8);
  row->append(*input);
  row->append(*button);
  unifyInputs_.push_back(input);
  unifyButtons_.push_back(button);
  return row;
}

void SingleBallBoardView::applyRuntimeOdds(const OddsMap& odds) {
  if (mode_ != BoardMode::board) return;
  auto value = [&](std::initializer_list<std::string> codes) -> std::string {
    for (const auto& code : codes) {
      if (auto it = odds.find(code); it != odds.end()) return it->second;
    }
    return "--";
  };
  for (int i = 0; i < 3; ++i) {
    odds_[static_cast<std::size_t>(i)]->showText(
        value({"LH0" + std::to_string(i + 1), "LH" + std::to_string(i + 1)}));
  }
  for (int b = 1; b <= 3; ++b) {
    const int base = 3 + 14 * (b - 1);
    for (int n = 0; n < 10; ++n) {
      odds_[static_cast<std::size_t>(base + n)]->showText(value({"Q" + std::to_string(b) + std::to_string(n)}));
    }
    for (int t = 0; t < 4; ++t) {
      odds_[static_cast<std::size_t>(base + 10 + t)]->showText(value({"Q" + std::to_string(b) + tails[static_cast<std::size_t>(t)]}));
    }
  }
}

SingleBallBoardFrames SingleBallBoardView::frames() const {
  return SingleBallBoardFrames::compute(get_width(), mode_, flags(), metricScale_);
}

std::optional<BoardHit> SingleBallBoardView::hit(double x, double y) const {
  // The pointer always meets the board geometry.
  return singleBallBoardHit(SingleBallBoardFrames::compute(get_width(), BoardMode::board, flags(), metricScale_), x, y);
}

double SingleBallBoardView::contentHeight() const {
  return BoardMetrics::board * metricScale_ + (mode_ == BoardMode::oddsEditor ? 80 : 0);
}

void SingleBallBoardView::size_allocate_vfunc(int width, int, int) {
  const auto f = SingleBallBoardFrames::compute(width, mode_, flags(), metricScale_);
  for (std::size_t i = 0; i < balls_.size(); ++i) placeChild(*balls_[i], f.balls[i]);
  for (std::size_t i = 0; i < labels_.size(); ++i) placeChild(*labels_[i], f.labels[i]);
  placeFields(f.fields);
  for (std::size_t i = 0; i < unifyRows_.size(); ++i) placeChild(*unifyRows_[i], f.unifyRows[i]);
}

void SingleBallBoardView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  {
    auto cr = cairoFor(snapshot, *this);
    SingleBallBoardPaint paint;
    paint.width = get_width();
    paint.height = get_height();
    paint.mode = mode_;
    paint.flags = flags();
    paint.metricScale = metricScale_;
    paint.hover = hoverRect();
    paint.selected = selectedItems();
    drawSingleBallBoard(cr, paint, 1 / hairlineFor(*this));
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

}  // namespace orv::ui
