#include "ui/V3OddsSettings.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/grid.h>
#include <gtkmm/root.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cmath>

#include "executor/Orvane28ProductRulesText.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "strategy/V3EditableSettingsError.h"
#include "strategy/V3OddsDefaults.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3OddsBoards.h"
#include "ui/board/MainBoardView.h"
#include "ui/board/SingleBallBoardView.h"

namespace orv::ui {

using strategy::V3OddsBoard;
using strategy::V3OddsDefaults;
using strategy::V3Rebates;

namespace {

constexpr const char* kOddsSettingsCss = R"(
entry.orv-odds-cell { background: white; border-radius: 10.65px; border: 0.5px solid rgba(20,20,20,0.13);
  box-shadow: none; outline: none; min-height: 0; min-width: 0; padding: 0 2px; color: rgb(198,47,38);
  font-size: 13px; }
entry.orv-odds-cell:disabled { color: rgba(198,47,38,0.55); background: rgba(255,255,255,0.7); }
entry.orv-odds-field { color: rgb(209,69,62); }
entry.orv-odds-field:disabled { color: rgba(209,69,62,0.55); }
entry.orv-rebate-head { background: none; border: none; box-shadow: none; outline: none; min-height: 0;
  padding: 0; color: rgb(32,37,47); font-weight: 600; font-size: 12px; }
entry.orv-odds-cell text { font-feature-settings: "tnum"; }
box.orv-rebate-column { border: 1px solid rgba(20,24,34,0.086); border-radius: 10.65px; }
)";

void oddsSettingsInstallCss() {
  static bool done = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kOddsSettingsCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return true;
  }();
  (void)done;
}

void oddsSettingsStyleCell(Gtk::Entry& entry) {
  oddsSettingsInstallCss();
  entry.add_css_class("orv-odds-cell");
  entry.set_has_frame(false);
  entry.set_alignment(0.5);
  entry.set_width_chars(1);
  entry.set_max_width_chars(1);
}

void oddsSettingsAllocate(Gtk::Widget& child, const OddsFrame& f) {
  Gtk::Allocation a(static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                    std::max(0, static_cast<int>(std::lround(f.width))),
                    std::max(0, static_cast<int>(std::lround(f.height))));
  child.size_allocate(a, -1);
}

double oddsSettingsNaturalWidth(Gtk::Widget& child) {
  int minimum = 0, natural = 0, mb = 0, nb = 0;
  child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, mb, nb);
  return natural;
}

void oddsSettingsClearFocus(Gtk::Widget& widget) {
  if (auto* root = widget.get_root()) root->unset_focus();
}

}  // namespace

std::string oddsTrimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string oddsSettingsErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const strategy::V3EditableSettingsError& e) {
    return e.errorDescription();
  } catch (const kit::Error& e) {
    return e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

std::string oddsProductForIndex(int index) { return index == 0 ? "orvane_disk" : "orvane20"; }
int oddsIndexForProduct(const std::string& product) { return product == "orvane_disk" ? 0 : 1; }

namespace V3DefaultPresetOdds {
V3OddsBoard main(const std::string& product) { return V3OddsDefaults::main(product); }
V3OddsBoard single(const std::string& product) { return V3OddsDefaults::single(product); }
}  // namespace V3DefaultPresetOdds

// --- Odds field ------------------------------------------------------------------------------------------

V3OddsField::V3OddsField() {
  oddsSettingsStyleCell(*this);
  add_css_class("orv-odds-field");  // the boards' odds colour
  applyFont();
}

void V3OddsField::applyFont() {
  Pango::AttrList attributes;
  auto font = fontDescription(FontSpec{fontSize_, FontWeight::regular});
  auto attribute = Pango::Attribute::create_attr_font_desc(font);
  attributes.insert(attribute);
  set_attributes(attributes);
}

void V3OddsField::fitOdds() { fitOddsTo(get_width()); }

void V3OddsField::fitOddsTo(int width) {
  Measure measure = measure_;
  if (!measure) {
    measure = [this](const std::string& text, double size) {
      return layoutWidth(makeLayout(*this, text, FontSpec{size, FontWeight::regular}));
    };
  }
  const double size = fitOddsFontSize(width, get_text(), fontSize_, measure);
  if (size == fontSize_) return;
  fontSize_ = size;
  applyFont();
}

void V3OddsField::size_allocate_vfunc(int width, int height, int baseline) {
  // The font first: a font changed after the text inside was placed would leave the text unplaced
  // (its resize queued) when the frame draws it.
  fitOddsTo(width);
  Gtk::Entry::size_allocate_vfunc(width, height, baseline);
}

V3OddsInputField::V3OddsInputField() {
  oddsSettingsStyleCell(*this);
  set_size_request(64, 24);
}

// --- Board panel -----------------------------------------------------------------------------------------

OddsBoardPanelFrames OddsBoardPanelFrames::compute(double W, double H) {
  OddsBoardPanelFrames f;
  const double mainWidth = 0.6 * W - 4;
  f.main = {0, 0, mainWidth, H};
  f.separator = {mainWidth + 2, 0, 1, H};
  f.single = {mainWidth + 5, 0, W - (mainWidth + 5), H};
  return f;
}

V3OddsBoardPanel::V3OddsBoardPanel() {
  installKit();
  installStyle("widget.orv-odds-board-panel { border-radius: 10.65px; }");
  add_css_class("orv-odds-board-panel");
  set_overflow(Gtk::Overflow::HIDDEN);  // the boards are clipped to the rounded corners
  mainBoard_ = Gtk::make_managed<MainBoardView>(BoardMode::board);
  singleBoard_ = Gtk::make_managed<SingleBallBoardView>(BoardMode::board);
  for (BoardView* board : {static_cast<BoardView*>(mainBoard_), static_cast<BoardView*>(singleBoard_)}) {
    board->configureHomepageActualOnlyAmounts();
    board->enableOddsEditingOnBoard();
  }
  separator_ = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
  children_ = {mainBoard_, singleBoard_, separator_};
  for (auto* child : children_) child->set_parent(*this);
  signal_destroy().connect([this] { unparentChildren(); });
}

V3OddsBoardPanel::~V3OddsBoardPanel() { unparentChildren(); }

void V3OddsBoardPanel::unparentChildren() {
  // A managed panel is destroyed after its dispose: its children leave there, or in the destructor.
  if (children_.empty()) return;
  for (auto* child : children_) child->unparent();
  children_.clear();
}

void V3OddsBoardPanel::applyPresetOdds(const V3OddsBoard& main, const V3OddsBoard& single) {
  mainBoard_->applyPresetOdds(BoardView::OddsMap(main.begin(), main.end()));
  singleBoard_->applyPresetOdds(BoardView::OddsMap(single.begin(), single.end()));
}

std::pair<V3OddsBoard, V3OddsBoard> V3OddsBoardPanel::presetOddsValues() const {
  auto main = mainBoard_->presetOddsValues();
  auto single = singleBoard_->presetOddsValues();
  return {V3OddsBoard(main.begin(), main.end()), V3OddsBoard(single.begin(), single.end())};
}

void V3OddsBoardPanel::setScale(double scale) {
  mainBoard_->setMetricScale(scale);
  singleBoard_->setMetricScale(scale);
  if (scale != scale_) {
    scale_ = scale;
    queue_resize();
  }
}

void V3OddsBoardPanel::setEditingEnabled(bool enabled) { set_opacity(enabled ? 1.0 : 0.6); }

BoardOddsLabel* V3OddsBoardPanel::fieldForValidation(const std::string& board, const std::string& key) const {
  return board == "main" ? mainBoard_->oddsLabel(key) : singleBoard_->oddsLabel(key);
}

void V3OddsBoardPanel::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = 0;
    natural = 1000;
  } else {
    minimum = natural = static_cast<int>(std::lround(height * scale_));
  }
  minimumBaseline = naturalBaseline = -1;
}

void V3OddsBoardPanel::size_allocate_vfunc(int width, int height, int) {
  const auto f = OddsBoardPanelFrames::compute(width, height);
  auto place = [](Gtk::Widget& child, const OddsFrame& r) {
    const int x = static_cast<int>(std::lround(r.x));
    const int right = static_cast<int>(std::lround(r.maxX()));
    child.size_allocate(Gtk::Allocation(x, 0, std::max(0, right - x), static_cast<int>(std::lround(r.height))), -1);
  };
  place(*mainBoard_, f.main);
  place(*separator_, f.separator);
  place(*singleBoard_, f.single);
}

void V3OddsBoardPanel::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  Gtk::Widget::snapshot_vfunc(snapshot);
  // The 1-point border over the boards' edges.
  auto cr = cairoFor(snapshot, *this);
  setSourceColor(cr, V3SettingsStyle::line);
  cr->set_line_width(1);
  roundedRectangle(cr, 0.5, 0.5, get_width() - 1, get_height() - 1, V3Radius::clock - 0.5);
  cr->stroke();
}

// --- Rebate grid row -------------------------------------------------------------------------------------

V3MarketRebateGridRow::V3MarketRebateGridRow(std::string play, const std::vector<std::string>& values, bool isHeader)
    : play_(std::move(play)), isHeader_(isHeader) {
  installKit();
  oddsSettingsInstallCss();
  label_ = isHeader ? V3SettingsLabel(play_, 12, FontWeight::semibold, V3SettingsStyle::txt)
                    : V3SettingsLabel(play_, 12.5, FontWeight::medium, V3SettingsStyle::txt2);
  label_->set_parent(*this);
  signal_destroy().connect([this] { unparentChildren(); });
  for (std::size_t i = 0; i < markets.size(); ++i) {
    auto* field = Gtk::make_managed<Gtk::Entry>();
    if (isHeader) {
      field->add_css_class("orv-rebate-head");
      field->set_has_frame(false);
      field->set_alignment(0.5);
      field->set_text(markets[i] + "盘");
      field->set_editable(false);
      field->set_can_focus(false);
      field->set_width_chars(1);
    } else {
      oddsSettingsStyleCell(*field);
      field->set_text(i < values.size() ? values[i] : "");
    }
    field->set_parent(*this);
    fields_.push_back(field);
  }
}

V3MarketRebateGridRow::~V3MarketRebateGridRow() { unparentChildren(); }

void V3MarketRebateGridRow::unparentChildren() {
  if (label_ != nullptr) label_->unparent();
  label_ = nullptr;
  for (auto* field : fields_) field->unparent();
  fields_.clear();
}

std::vector<std::string> V3MarketRebateGridRow::values() const {
  std::vector<std::string> out;
  for (auto* field : fields_) out.push_back(field->get_text());
  return out;
}

void V3MarketRebateGridRow::setEditingEnabled(bool enabled) {
  if (isHeader_) return;
  for (auto* field : fields_) field->set_sensitive(enabled);
}

void V3MarketRebateGridRow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                          int& minimumBaseline, int& naturalBaseline) const {
  minimum = orientation == Gtk::Orientation::HORIZONTAL ? 200 : 26;
  natural = orientation == Gtk::Orientation::HORIZONTAL ? 400 : 30;
  minimumBaseline = naturalBaseline = -1;
}

void V3MarketRebateGridRow::size_allocate_vfunc(int width, int height, int) {
  auto frames = RebateRowFrames::compute(width, height, isHeader_);
  if (label_ == nullptr) return;  // destroyed
  oddsSettingsAllocate(*label_, frames.label);
  for (std::size_t i = 0; i < fields_.size(); ++i) oddsSettingsAllocate(*fields_[i], frames.fields[i]);
}

void V3MarketRebateGridRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  if (isHeader_) {
    setSourceColor(cr, V3BoardPalette::band);
    cr->paint();
  }
  auto frames = RebateRowFrames::compute(get_width(), get_height(), isHeader_);
  setSourceColor(cr, V3SettingsStyle::line2);
  cr->set_line_width(1);
  cr->move_to(0, get_height() - 0.5);
  cr->line_to(get_width(), get_height() - 0.5);
  for (double x : frames.dividerXs) {
    cr->move_to(x + 0.5, 0);
    cr->line_to(x + 0.5, get_height());
  }
  cr->stroke();
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Rebate column ---------------------------------------------------------------------------------------

V3MarketRebateAsideColumn::V3MarketRebateAsideColumn(executor::V3OddsSettingsConnection connection)
    : Gtk::Box(Gtk::Orientation::VERTICAL), connection_(std::move(connection)) {
  installKit();
  oddsSettingsInstallCss();
  add_css_class("orv-rebate-column");
  set_overflow(Gtk::Overflow::HIDDEN);
  emptyNote_ = V3SettingsLabel("退水玩法清单尚未接入", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
  emptyNote_->reference();
  feedback_ = V3SettingsLabel("", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
  feedback_->set_ellipsize(Pango::EllipsizeMode::END);
  feedback_->set_xalign(0);
  resetButton_ = Gtk::make_managed<V3SettingsActionButton>("恢复默认", V3SettingsActionButton::Kind::normal, 28, 10);
  saveButton_ = Gtk::make_managed<V3SettingsActionButton>("保存退水", V3SettingsActionButton::Kind::primary, 28, 10);
  resetButton_->signal_clicked().connect([this] { restoreDefault(); });
  saveButton_->signal_clicked().connect([this] { saveRebates(); });
  reloadTable();
  updateControls();
  if (connection_.isConnected) loading_ = kit::Task::start(kit::mainthread::executor(), load(), "rebates.load");
}

V3MarketRebateAsideColumn::~V3MarketRebateAsideColumn() {
  lifeline_.end();
  loading_.cancel();
  emptyNote_->unreference();
}

asio::awaitable<void> V3MarketRebateAsideColumn::load() {
  auto token = lifeline_.token();
  auto snapshot = connection_.snapshot;
  std::exception_ptr failure;
  executor::V3OddsSettingsSnapshot loaded;
  try {
    loaded = co_await snapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!token.alive()) co_return;
  if (failure) {
    if (!kit::isOperationAborted(failure)) feedback_->set_text(oddsSettingsErrorText(failure));
    co_return;
  }
  drafts_ = loaded.rebates;
  ready_ = true;
  reloadTable();
  updateControls();
}

void V3MarketRebateAsideColumn::reloadTable() {
  auto it = drafts_.find(selectedProduct_);
  const V3Rebates values = it != drafts_.end() ? it->second : V3OddsDefaults::rebates(selectedProduct_);
  rebuildTable(V3OddsDefaults::rebatePlays(), values);
  const bool enabled = ready_ && !saving_;
  for (auto* row : rows_) row->setEditingEnabled(enabled);
}

void V3MarketRebateAsideColumn::rebuildTable(const std::vector<std::string>& plays, const V3Rebates& values) {
  while (auto* child = get_first_child()) remove(*child);
  rows_.clear();
  auto* header = Gtk::make_managed<V3MarketRebateGridRow>("玩法", std::vector<std::string>{}, true);
  header->set_vexpand(true);
  append(*header);
  for (const auto& play : plays) {
    auto it = values.find(play);
    auto* row = Gtk::make_managed<V3MarketRebateGridRow>(play, it == values.end() ? std::vector<std::string>{} : it->second);
    row->set_vexpand(true);
    append(*row);
    rows_.push_back(row);
  }
  set_homogeneous(true);
  emptyNote_->set_visible(plays.empty());
  if (plays.empty()) append(*emptyNote_);
}

void V3MarketRebateAsideColumn::updateControls() {
  const bool enabled = ready_ && !saving_;
  resetButton_->setEnabled(enabled);
  saveButton_->setEnabled(enabled);
  for (auto* row : rows_) row->setEditingEnabled(enabled);
}

void V3MarketRebateAsideColumn::captureDraft() {
  if (rows_.empty()) return;
  V3Rebates values;
  for (auto* row : rows_) values[row->play()] = row->values();
  drafts_[selectedProduct_] = std::move(values);
}

V3Rebates V3MarketRebateAsideColumn::currentValues() {
  captureDraft();
  auto it = drafts_.find(selectedProduct_);
  return it == drafts_.end() ? V3Rebates{} : it->second;
}

void V3MarketRebateAsideColumn::selectProduct(int index) {
  captureDraft();
  selectedProduct_ = oddsProductForIndex(index);
  reloadTable();
}

void V3MarketRebateAsideColumn::saveRebates() {
  if (!ready_ || saving_) return;
  oddsSettingsClearFocus(*this);
  V3Rebates values = currentValues();
  // Stored trimmed: later readers of the rebates refuse a text with blanks around it.
  for (auto& [play, texts] : values) {
    for (auto& text : texts) text = oddsTrimmed(text);
  }
  const std::string product = selectedProduct_;
  try {
    V3OddsDefaults::validateRebates(product, values);
  } catch (...) {
    feedback_->set_text(oddsSettingsErrorText(std::current_exception()));
    return;
  }
  saving_ = true;
  updateControls();
  // Not owned by the column: a save goes on to the store when the column goes, and then touches nothing.
  asio::co_spawn(
      kit::mainthread::executor(),
      [](V3MarketRebateAsideColumn* self, kit::Lifeline::Token token, executor::V3OddsSettingsConnection::SaveRebates save,
         std::string product, V3Rebates values) -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
          co_await save(product, values);
        } catch (...) {
          failure = std::current_exception();
        }
        if (!token.alive()) co_return;
        self->feedback_->set_text(failure ? oddsSettingsErrorText(failure) : "退水已保存。");
        self->saving_ = false;
        self->updateControls();
      }(this, lifeline_.token(), connection_.saveRebates, product, std::move(values)),
      asio::detached);
}

void V3MarketRebateAsideColumn::restoreDefault() {
  if (!ready_ || saving_) return;
  feedback_->set_text("已恢复默认退水，保存后生效。");
  drafts_[selectedProduct_] = V3OddsDefaults::rebates(selectedProduct_);
  reloadTable();
}

// --- Product rules sheet ---------------------------------------------------------------------------------

V3ProductRulesSheet::V3ProductRulesSheet(const std::string& initialProduct) : Gtk::Box(Gtk::Orientation::VERTICAL) {
  installKit();
  add_css_class("v3-dialog-card");
  auto wrapping = [](Gtk::Label& label) {
    label.set_single_line_mode(false);
    label.set_ellipsize(Pango::EllipsizeMode::NONE);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_max_width_chars(1);  // the width comes from the size request, not from the text
    label.set_xalign(0);
    label.set_yalign(0);
    label.set_valign(Gtk::Align::START);
    label.set_size_request(static_cast<int>(kProductRulesTextWidth), -1);
  };
  picker_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"奥凡网盘", "奥凡 2.0"}, 110, 28);
  body_ = V3SettingsLabel("", 13, FontWeight::regular, V3SettingsStyle::txt);
  wrapping(*body_);
  heading_ = V3SettingsLabel("平台规则", 18, FontWeight::bold);
  note_ = V3SettingsLabel(
      "软件结算按这份规则内置执行；两个彩种的差别只在奥凡 2.0 的 13 / 14 大小单双改赔（改赔值在赔率设置页填，默认 1.6）与大双 14、小单 13 和局退本金。",
      12.5, FontWeight::regular, V3SettingsStyle::txt3);
  wrapping(*note_);
  confirm_ = Gtk::make_managed<V3SettingsActionButton>("知道了", V3SettingsActionButton::Kind::primary, 32);
  confirm_->set_size_request(118, -1);
  confirm_->signal_clicked().connect([this] { dismiss(); });

  picker_->select(initialProduct == "orvane_disk" ? 0 : 1);
  picker_->onSelectionChanged = [this](int index) {
    body_->set_text(executor::Orvane28ProductRulesText::text(oddsProductForIndex(index)));
  };
  body_->set_text(executor::Orvane28ProductRulesText::text(initialProduct));

  // The longest text fixes the body's height, so switching products never resizes the sheet.
  auto measureText = [this](const std::string& text, const FontSpec& font) {
    auto layout = makeLayout(*this, text, font);
    layout->set_width(static_cast<int>(kProductRulesTextWidth * PANGO_SCALE));
    layout->set_wrap(Pango::WrapMode::WORD_CHAR);
    return std::ceil(layoutHeight(layout));
  };
  const double h = measureText(executor::Orvane28ProductRulesText::orvane20(), FontSpec{13});
  const double noteHeight = measureText(note_->get_text(), FontSpec{12.5});
  body_->set_size_request(static_cast<int>(kProductRulesTextWidth), static_cast<int>(h));
  contentHeight_ = productRulesSheetHeight(h, noteHeight);

  auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  root->set_margin_start(28);
  root->set_margin_end(28);
  root->set_margin_top(22);
  root->set_margin_bottom(22);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  header->append(*heading_);
  header->append(*V3SettingsLayout::flexibleSpace());
  header->append(*picker_);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  buttons->append(*V3SettingsLayout::flexibleSpace());
  buttons->append(*confirm_);
  body_->set_margin_bottom(18 - 12);
  root->append(*header);
  root->append(*note_);
  root->append(*body_);
  root->append(*buttons);
  append(*root);
  set_size_request(static_cast<int>(kProductRulesSheetWidth), static_cast<int>(contentHeight_));
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
}

V3ProductRulesSheet* V3ProductRulesSheet::present(SheetHost& host, const std::string& initialProduct) {
  auto* sheet = new V3ProductRulesSheet(initialProduct);
  sheet->host_ = &host;
  host.beginSheet(*sheet, [sheet](int) {
    // The card has left the window; free it on the next turn, outside the host's bookkeeping.
    kit::mainthread::post([sheet] { delete sheet; });
  });
  return sheet;
}

void V3ProductRulesSheet::dismiss() {
  if (host_ == nullptr) return;
  SheetHost* host = std::exchange(host_, nullptr);
  host->endSheet(*this, 0);
}

// --- Odds settings section -------------------------------------------------------------------------------

V3OddsSettingsView::V3OddsSettingsView(executor::V3OddsSettingsConnection connection)
    : connection_(std::move(connection)) {
  installKit();
  lottery_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"奥凡网盘", "奥凡 2.0"}, 96, 28);
  rulesButton_ = Gtk::make_managed<V3SettingsActionButton>("查看规则", V3SettingsActionButton::Kind::normal, 28, 12);
  hotLabel_ = V3SettingsLabel("和值 13 / 14 大小单双改赔", 12.5, FontWeight::regular, V3SettingsStyle::txt2);
  hotField_ = Gtk::make_managed<V3OddsInputField>();
  oddsTitle_ = V3SettingsLayout::sectionTitle("预设赔率");
  rebateTitle_ = V3SettingsLayout::sectionTitle("退水设置");
  panel_ = Gtk::make_managed<V3OddsBoardPanel>();
  rebates_ = Gtk::make_managed<V3MarketRebateAsideColumn>(connection_);
  feedback_ = V3SettingsLabel("", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
  feedback_->set_ellipsize(Pango::EllipsizeMode::END);
  feedback_->set_xalign(0);
  resetButton_ = Gtk::make_managed<V3SettingsActionButton>("重置赔率", V3SettingsActionButton::Kind::normal, 28, 10);
  saveButton_ = Gtk::make_managed<V3SettingsActionButton>("保存赔率", V3SettingsActionButton::Kind::primary, 28, 10);

  lottery_->select(0);
  lottery_->onSelectionChanged = [this](int index) { switchProduct(index); };
  rulesButton_->signal_clicked().connect([this] { showRules(); });
  saveButton_->signal_clicked().connect([this] { saveBoard(); });
  resetButton_->signal_clicked().connect([this] { resetBoard(); });
  hotField_->set_text("1.6");

  children_ = {lottery_, rulesButton_, hotLabel_, hotField_, oddsTitle_, rebateTitle_, panel_, rebates_, feedback_,
               resetButton_, saveButton_, &rebates_->feedback(), &rebates_->resetButton(), &rebates_->saveButton()};
  for (auto* child : children_) child->set_parent(*this);
  // A managed section is destroyed after its dispose: its children leave there, or in the destructor.
  signal_destroy().connect([this] {
    for (auto* child : children_) child->unparent();
    children_.clear();
  });
  reloadBoards();
  updateControls();
  if (connection_.isConnected) loading_ = kit::Task::start(kit::mainthread::executor(), load(), "odds.load");
}

V3OddsSettingsView::~V3OddsSettingsView() {
  lifeline_.end();
  loading_.cancel();
  for (auto* child : children_) child->unparent();
}

asio::awaitable<void> V3OddsSettingsView::load() {
  auto token = lifeline_.token();
  auto snapshot = connection_.snapshot;
  std::exception_ptr failure;
  executor::V3OddsSettingsSnapshot loaded;
  try {
    loaded = co_await snapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!token.alive()) co_return;
  if (failure) {
    if (!kit::isOperationAborted(failure)) feedback_->set_text(oddsSettingsErrorText(failure));
    co_return;
  }
  for (const auto& product : V3OddsDefaults::products()) {
    std::pair<V3OddsBoard, V3OddsBoard> boards;
    if (auto p = loaded.odds.find(product); p != loaded.odds.end()) {
      if (auto m = p->second.find("main"); m != p->second.end()) boards.first = m->second;
      if (auto s = p->second.find("single"); s != p->second.end()) boards.second = s->second;
    }
    drafts_[product] = std::move(boards);
  }
  ready_ = true;
  reloadBoards();
  updateControls();
}

void V3OddsSettingsView::reloadBoards() {
  std::pair<V3OddsBoard, V3OddsBoard> boards;
  if (auto it = drafts_.find(selectedProduct_); it != drafts_.end()) {
    boards = it->second;
  } else {
    boards = {V3DefaultPresetOdds::main(selectedProduct_), V3DefaultPresetOdds::single(selectedProduct_)};
  }
  panel_->applyPresetOdds(boards.first, boards.second);
  auto hot = boards.first.find(std::string(V3OddsDefaults::hotTwoFaceKey));
  hotField_->set_text(hot == boards.first.end() ? std::string(V3OddsDefaults::hotTwoFaceDefault) : hot->second);
  const bool showHot = selectedProduct_ == "orvane20";
  hotLabel_->set_visible(showHot);
  hotField_->set_visible(showHot);
  queue_allocate();
}

std::pair<V3OddsBoard, V3OddsBoard> V3OddsSettingsView::mainAndSingleValues() {
  auto values = panel_->presetOddsValues();
  if (selectedProduct_ == "orvane20") values.first[std::string(V3OddsDefaults::hotTwoFaceKey)] = oddsTrimmed(hotField_->get_text());
  return values;
}

void V3OddsSettingsView::captureDraft() { drafts_[selectedProduct_] = mainAndSingleValues(); }

void V3OddsSettingsView::switchProduct(int index) {
  captureDraft();
  selectedProduct_ = oddsProductForIndex(index);
  reloadBoards();
  rebates_->selectProduct(index);
}

void V3OddsSettingsView::updateControls() {
  const bool enabled = ready_ && !saving_;
  resetButton_->setEnabled(enabled);
  saveButton_->setEnabled(enabled);
  lottery_->setSelectionEnabled(enabled);
  std::function<void(Gtk::Widget&)> update = [&](Gtk::Widget& widget) {
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) entry->set_sensitive(enabled);
    if (auto* odds = dynamic_cast<BoardOddsLabel*>(&widget)) odds->set_sensitive(enabled);
    if (auto* control = dynamic_cast<Control*>(&widget)) control->setEnabled(enabled);
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) update(*child);
  };
  update(*panel_);
  panel_->setEditingEnabled(enabled);
}

void V3OddsSettingsView::saveBoard() {
  if (!ready_ || saving_) return;
  oddsSettingsClearFocus(*this);
  captureDraft();
  const std::string product = selectedProduct_;
  auto [main, single] = mainAndSingleValues();
  // Stored trimmed: later readers of the presets refuse a text with blanks around it.
  for (auto* board : {&main, &single}) {
    for (auto& [key, text] : *board) text = oddsTrimmed(text);
  }
  try {
    V3OddsDefaults::validateOdds(product, "main", main);
    V3OddsDefaults::validateOdds(product, "single", single);
  } catch (...) {
    feedback_->set_text(oddsSettingsErrorText(std::current_exception()));
    return;
  }
  saving_ = true;
  updateControls();
  // Not owned by the section: a save reaches the store even when the section goes, then touches nothing.
  asio::co_spawn(
      kit::mainthread::executor(),
      [](V3OddsSettingsView* self, kit::Lifeline::Token token, executor::V3OddsSettingsConnection::SaveOdds save,
         std::string product, V3OddsBoard main, V3OddsBoard single) -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
          co_await save(product, "main", main);
        } catch (...) {
          failure = std::current_exception();
        }
        if (!failure) {
          if (!token.alive()) co_return;
          try {
            co_await save(product, "single", single);
          } catch (...) {
            failure = std::current_exception();
          }
        }
        if (!token.alive()) co_return;
        self->feedback_->set_text(failure ? oddsSettingsErrorText(failure) : "赔率已保存。");
        self->saving_ = false;
        self->updateControls();
      }(this, lifeline_.token(), connection_.saveOdds, product, std::move(main), std::move(single)),
      asio::detached);
}

void V3OddsSettingsView::resetBoard() {
  if (!ready_ || saving_) return;
  feedback_->set_text("已恢复默认赔率，保存后生效。");
  panel_->applyPresetOdds(V3DefaultPresetOdds::main(selectedProduct_), V3DefaultPresetOdds::single(selectedProduct_));
  hotField_->set_text("1.6");
}

void V3OddsSettingsView::showRules() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (window == nullptr) return;
  V3ProductRulesSheet::present(SheetHost::of(*window), selectedProduct_);
}

void V3OddsSettingsView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
  minimum = orientation == Gtk::Orientation::HORIZONTAL ? 900 : 678;
  natural = minimum;
  minimumBaseline = naturalBaseline = -1;
}

void V3OddsSettingsView::size_allocate_vfunc(int width, int height, int) {
  OddsSectionFrames::Fitting fitting{oddsSettingsNaturalWidth(*lottery_),
                                     oddsSettingsNaturalWidth(*rulesButton_),
                                     oddsSettingsNaturalWidth(*hotLabel_),
                                     oddsSettingsNaturalWidth(*resetButton_),
                                     oddsSettingsNaturalWidth(*saveButton_),
                                     oddsSettingsNaturalWidth(rebates_->resetButton()),
                                     oddsSettingsNaturalWidth(rebates_->saveButton())};
  frames_ = OddsSectionFrames::compute(width, height, fitting);
  if (!frames_.placed) return;
  panel_->setScale(frames_.scale);
  oddsSettingsAllocate(*lottery_, frames_.lottery);
  oddsSettingsAllocate(*rulesButton_, frames_.rulesButton);
  oddsSettingsAllocate(*hotLabel_, frames_.hotLabel);
  oddsSettingsAllocate(*hotField_, frames_.hotField);
  oddsSettingsAllocate(*oddsTitle_, frames_.oddsTitle);
  oddsSettingsAllocate(*rebateTitle_, frames_.rebateTitle);
  oddsSettingsAllocate(*panel_, frames_.panel);
  oddsSettingsAllocate(*rebates_, frames_.rebates);
  oddsSettingsAllocate(*resetButton_, frames_.resetButton);
  oddsSettingsAllocate(*saveButton_, frames_.saveButton);
  oddsSettingsAllocate(*feedback_, frames_.feedback);
  oddsSettingsAllocate(rebates_->resetButton(), frames_.rebateResetButton);
  oddsSettingsAllocate(rebates_->saveButton(), frames_.rebateSaveButton);
  oddsSettingsAllocate(rebates_->feedback(), frames_.rebateFeedback);
}

}  // namespace orv::ui
