#include "ui/board/BoardView.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include <cmath>

#include "browser/V3BrowserChrome.h"
#include "ui/Kit.h"

namespace orv::ui {

using kit::Decimal;
namespace Math = AccountPlanAmountMath;
namespace HoverTip = browser::V3HoverTip;

BoardView::BoardView(BoardMode mode, const std::vector<std::string>& keys, const std::vector<std::string>& names)
    : mode_(mode), keys_(keys), names_(names) {
  installKit();
  installBoardStyle();
  set_overflow(Gtk::Overflow::HIDDEN);
  odds_.assign(keys.size(), nullptr);
  signal_destroy().connect([this] { unparentAll(); });
  // A board that leaves the screen takes its tip with it: the tip must not stay owned by a gone view.
  signal_unmap().connect([this] {
    hover_.reset();
    HoverTip::hide(*this);
  });
  if (mode == BoardMode::board) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) { pointerMoved(x, y); });
    motion->signal_leave().connect([this] { pointerLeft(); });
    add_controller(motion);
  }
  auto click = Gtk::GestureClick::create();
  click->signal_pressed().connect([this, click = click.get()](int, double x, double y) {
    if (mode_ != BoardMode::board || !allowsSelection_) return;
    click->set_state(Gtk::EventSequenceState::CLAIMED);
    pointerPressed(x, y);
  });
  add_controller(click);
}

BoardView::~BoardView() {
  HoverTip::hide(*this);
  unparentAll();
}

void BoardView::unparentAll() {
  for (auto* child : children_) child->unparent();
  children_.clear();
}

AmountField* BoardView::addField() {
  auto* field = adopt(Gtk::make_managed<AmountField>());
  fields_.push_back(field);
  return field;
}

BoardOddsLabel* BoardView::addOdds(int item, const std::string& text) {
  auto* label = adopt(Gtk::make_managed<BoardOddsLabel>(text));
  odds_.at(static_cast<std::size_t>(item)) = label;
  return label;
}

BoardOddsLabel* BoardView::oddsLabel(const std::string& key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return odds_[i];
  }
  return nullptr;
}

void BoardView::placeChild(Gtk::Widget& child, const OddsFrame& f) {
  Gtk::Allocation a(static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                    std::max(0, static_cast<int>(std::lround(f.x + f.width)) - static_cast<int>(std::lround(f.x))),
                    std::max(0, static_cast<int>(std::lround(f.y + f.height)) - static_cast<int>(std::lround(f.y))));
  child.size_allocate(a, -1);
}

void BoardView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                              int& naturalBaseline) const {
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = 0;
    natural = 560;
  } else {
    minimum = 0;
    natural = static_cast<int>(std::ceil(contentHeight()));
  }
  minimumBaseline = naturalBaseline = -1;
}

void BoardView::setMetricScale(double scale) {
  if (scale == metricScale_) return;
  metricScale_ = scale;
  queue_resize();
  queue_draw();
}

// --- Odds -----------------------------------------------------------------------------------------------

void BoardView::applyPlanningOdds(const OddsMap& odds) {
  if (mode_ != BoardMode::board) return;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    auto it = odds.find(keys_[i]);
    odds_[i]->set_text(it == odds.end() ? "--" : it->second);
  }
}

void BoardView::applyLockedPlanOdds(const std::vector<AccountPlanItem>& items) {
  OddsMap odds;
  for (const auto& item : items) odds.emplace(item.itemKey, item.odds);  // the first record of a key wins
  applyPlanningOdds(odds);
}

void BoardView::applyPresetOdds(const OddsMap& odds) {
  if (mode_ != BoardMode::oddsEditor && !flags_.oddsEditable) return;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    auto it = odds.find(keys_[i]);
    odds_[i]->set_text(it == odds.end() ? "" : it->second);
  }
  queue_allocate();  // refits the fonts
}

BoardView::OddsMap BoardView::presetOddsValues() const {
  OddsMap out;
  if (mode_ != BoardMode::oddsEditor && !flags_.oddsEditable) return out;
  for (std::size_t i = 0; i < keys_.size(); ++i) out[keys_[i]] = odds_[i]->get_text();
  return out;
}

void BoardView::enableOddsEditingOnBoard() {
  if (mode_ != BoardMode::board) return;
  flags_.oddsEditable = true;
  // An odds editor has no hover: a tip the board showed goes now, not when the pointer leaves.
  hover_.reset();
  HoverTip::hide(*this);
  for (auto* field : fields_) field->set_visible(false);
  for (auto* label : odds_) label->makeEditable();
  queue_allocate();
  queue_draw();
}

// --- Amounts --------------------------------------------------------------------------------------------

void BoardView::configureAmountConversion(const Decimal& share, const std::string& roundingMode) {
  amountConversion_ = std::make_pair(share, roundingMode);
}

void BoardView::configureMergedAccountAmounts() {
  flags_.mergedAccountAmounts = true;
  for (std::size_t i = 1; i < fields_.size(); i += 2) fields_[i]->set_visible(false);
  queue_allocate();
  queue_draw();
}

void BoardView::configureHomepageActualOnlyAmounts() {
  flags_.actualOnlyAmounts = true;
  amountConversion_.reset();
  for (std::size_t i = 1; i < fields_.size(); i += 2) {
    fields_[i]->onUserEdit = nullptr;
    fields_[i]->applyAmount("");
    fields_[i]->set_visible(false);
  }
  queue_allocate();
  queue_draw();
}

void BoardView::unlockRealAmountFields() {
  for (std::size_t i = 0; i < fields_.size(); i += 2) {
    fields_[i]->setEditable(true);
    const int item = static_cast<int>(i / 2);
    // The field belongs to the board: it never outlives it, so the board is alive when it calls.
    fields_[i]->onUserEdit = [this, item](const std::string& text) { handleUserRealAmountEdit(text, item); };
  }
}

void BoardView::hideAmountFieldsForStatistics() {
  for (auto* field : fields_) field->set_visible(false);
}

void BoardView::lockAmountFieldsForStatistics() {
  for (auto* field : fields_) {
    field->setEditable(false);
    field->setRefusesFocus(true);
    field->onUserEdit = nullptr;
  }
}

void BoardView::handleUserRealAmountEdit(const std::string& text, int item) {
  const std::string cleaned = Math::cleanAmountInput(text);
  if (cleaned != text) fields_[2 * static_cast<std::size_t>(item)]->applyAmount(cleaned);
  updateVirtualAmount(item, cleaned);
  if (cleaned.empty()) selected_.erase(item);
  else selected_.insert(item);
  queue_draw();
}

void BoardView::setRealAmount(const std::string& text, int item) {
  if (item < 0 || item >= itemCount()) return;
  fields_[2 * static_cast<std::size_t>(item)]->applyAmount(text);
  updateVirtualAmount(item, text);
}

void BoardView::updateVirtualAmount(int item, const std::string& realText) {
  if (item < 0 || item >= itemCount()) return;
  auto& real = *fields_[2 * static_cast<std::size_t>(item)];
  auto& virt = *fields_[2 * static_cast<std::size_t>(item) + 1];
  const std::string text = Math::trimmed(realText);
  auto number = Math::parseAmount(text);
  if (amountConversion_ && number && *number > Decimal(0)) {
    virt.applyAmount(Math::virtualAmount(*number, amountConversion_->first, amountConversion_->second));
    if (flags_.mergedAccountAmounts) real.applyCombinedAmount(text, virt.text());
    return;
  }
  virt.applyAmount("");
}

void BoardView::applyRealAmount(const std::string& amount, bool toAllNonempty) {
  for (int i = 0; i < itemCount(); ++i) {
    if (toAllNonempty || !fields_[2 * static_cast<std::size_t>(i)]->text().empty()) setRealAmount(amount, i);
  }
}

void BoardView::applyRealAmount(const std::string& amount, AccountPlanAmountMode mode) {
  const auto items = selected_;
  for (int i : items) setRealAmount(Math::realAmount(amount, std::string(odds_[static_cast<std::size_t>(i)]->get_text()), mode), i);
}

void BoardView::applyRealAmountToSelectedEmpty(const std::string& amount, AccountPlanAmountMode mode) {
  const auto items = selected_;
  for (int i : items) {
    if (!fields_[2 * static_cast<std::size_t>(i)]->text().empty()) continue;
    setRealAmount(Math::realAmount(amount, std::string(odds_[static_cast<std::size_t>(i)]->get_text()), mode), i);
  }
}

void BoardView::clearAmounts() {
  for (int i = 0; i < itemCount(); ++i) setRealAmount("", i);
}

void BoardView::multiplyRealAmounts(const Decimal& factor) {
  for (int i = 0; i < itemCount(); ++i) {
    auto& real = *fields_[2 * static_cast<std::size_t>(i)];
    // A merged field shows "real/virtual": the real amount is the part before the slash.
    std::string shown = real.showsCombined() ? real.primaryAmount() : real.text();
    auto number = Math::parseAmount(shown);
    if (!number) continue;
    auto product = Decimal::tryMultiply(*number, factor);
    if (!product) continue;
    setRealAmount(Math::canonical(*product), i);
  }
}

void BoardView::applyPlanItems(const std::vector<AccountPlanItem>& items,
                               const std::optional<std::set<std::string>>& selectionItemKeys) {
  std::map<std::string, const AccountPlanItem*> byKey;
  for (const auto& item : items) byKey.emplace(item.itemKey, &item);  // the first record of a key wins
  std::set<std::string> select;
  if (selectionItemKeys) {
    select = *selectionItemKeys;
  } else {
    for (const auto& item : items) select.insert(item.itemKey);
  }
  selected_.clear();
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    auto it = byKey.find(keys_[i]);
    const AccountPlanItem* record = it == byKey.end() ? nullptr : it->second;
    auto& real = *fields_[2 * i];
    auto& virt = *fields_[2 * i + 1];
    if (flags_.mergedAccountAmounts && record != nullptr) {
      real.applyCombinedAmount(record->realAmount, record->virtualAmount);
    } else {
      real.applyAmount(record != nullptr ? record->realAmount : "");
    }
    virt.applyAmount(record != nullptr ? record->virtualAmount : "");
    if (select.count(keys_[i])) selected_.insert(static_cast<int>(i));
  }
  queue_draw();
}

std::vector<AccountPlanItem> BoardView::planItems(const Decimal& share, const std::string& roundingMode) const {
  std::vector<AccountPlanItem> out;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const std::string real = Math::trimmed(fields_[2 * i]->primaryAmount());
    auto number = Math::parseAmount(real);
    if (!number || !(*number > Decimal(0))) continue;
    std::string virt = Math::trimmed(fields_[2 * i + 1]->text());
    if (virt.empty()) virt = Math::virtualAmount(*number, share, roundingMode);
    out.push_back({keys_[i], names_[i], std::string(odds_[i]->get_text()), real, virt});
  }
  return out;
}

std::vector<HomepagePlanActualItem> BoardView::homepageActualItems() const {
  std::vector<HomepagePlanActualItem> out;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const std::string shown = Math::trimmed(fields_[2 * i]->text());
    auto number = Math::parseAmount(shown);
    if (!number || !(*number > Decimal(0))) continue;
    out.push_back({keys_[i], names_[i], std::string(odds_[i]->get_text()), shown});
  }
  return out;
}

void BoardView::applyDynamicLimitTooltips(std::map<std::string, std::string> tips) {
  dynamicLimitTips_ = std::move(tips);
  queue_draw();
}

void BoardView::unbindDynamicLimitTooltips() {
  dynamicLimitTips_.clear();
  HoverTip::hide(*this);
  queue_draw();
}

// --- Pointer --------------------------------------------------------------------------------------------

std::optional<int> BoardView::itemIndex(double x, double y) const {
  auto h = hit(x, y);
  return h ? std::optional<int>(h->item) : std::nullopt;
}

void BoardView::pointerMoved(double x, double y) {
  if (mode_ != BoardMode::board || flags_.oddsEditable) return;
  auto h = hit(x, y);
  std::optional<OddsFrame> cell = h ? std::optional<OddsFrame>(h->cell) : std::nullopt;
  if (cell == hover_) return;
  hover_ = cell;
  if (h) {
    auto tip = dynamicLimitTips_.find(keys_[static_cast<std::size_t>(h->item)]);
    const std::string text = tip != dynamicLimitTips_.end() ? tip->second : h->name;
    HoverTip::Placement placement;
    placement.anchor = Gdk::Rectangle(static_cast<int>(std::lround(cell->x)), static_cast<int>(std::lround(cell->y)),
                                      static_cast<int>(std::lround(cell->width)),
                                      static_cast<int>(std::lround(cell->height)));
    HoverTip::show(text, *this, HoverTip::Side::above, placement);
  } else {
    HoverTip::hide(*this);
  }
  queue_draw();
}

void BoardView::pointerLeft() {
  hover_.reset();
  HoverTip::hide(*this);
  queue_draw();
}

void BoardView::pointerPressed(double x, double y) {
  if (mode_ != BoardMode::board || !allowsSelection_) return;
  auto item = itemIndex(x, y);
  if (!item) return;
  if (selected_.count(*item)) {
    selected_.erase(*item);
    setRealAmount("", *item);
  } else {
    selected_.insert(*item);
    if (onSelectionAdded) {
      auto callback = onSelectionAdded;
      callback();
    }
  }
  queue_draw();
}

}  // namespace orv::ui
