#pragma once
// What the two betting boards share: the amount fields of every item (2i real, 2i + 1 virtual), the
// odds text of every item, the selection, the amount conversion and display modes, the plan records in
// and out, the odds maps in and out, and the pointer (hover tip and click selection). The boards add
// their content, their geometry and their drawing.
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/Decimal.h"
#include "ui/board/BoardControls.h"
#include "ui/board/BoardGeometry.h"
#include "ui/board/BoardSupport.h"

namespace orv::ui {

class BoardView : public Gtk::Widget {
 public:
  using OddsMap = std::map<std::string, std::string>;
  ~BoardView() override;

  BoardMode mode() const { return mode_; }
  bool oddsEditable() const { return flags_.oddsEditable; }
  bool actualOnlyAmounts() const { return flags_.actualOnlyAmounts; }
  bool mergedAccountAmounts() const { return flags_.mergedAccountAmounts; }
  double metricScale() const { return metricScale_; }
  // A different value lays the board out and redraws it; the same value does nothing.
  void setMetricScale(double scale);
  double boardHeight() const { return BoardMetrics::board * metricScale_; }
  int itemCount() const { return static_cast<int>(keys_.size()); }
  const std::vector<std::string>& keys() const { return keys_; }

  // --- odds
  // Board mode only: every odds text from the map by item key, "--" when missing.
  void applyPlanningOdds(const OddsMap& odds);
  void applyLockedPlanOdds(const std::vector<AccountPlanItem>& items);
  // Odds editor (or odds editing on) only: every odds text from the map, "" when missing.
  void applyPresetOdds(const OddsMap& odds);
  // Odds editor (or odds editing on): every item key with its odds text as typed; else empty.
  OddsMap presetOddsValues() const;
  // Board mode only: hides every amount field and turns every odds text into an input.
  void enableOddsEditingOnBoard();

  // --- amounts
  void configureAmountConversion(const kit::Decimal& share, const std::string& roundingMode);
  void configureMergedAccountAmounts();
  void configureHomepageActualOnlyAmounts();
  void unlockRealAmountFields();
  void enablePlanSelection() { allowsSelection_ = true; }
  void hideAmountFieldsForStatistics();
  void lockAmountFieldsForStatistics();
  void applyRealAmount(const std::string& amount, bool toAllNonempty = false);
  void applyRealAmount(const std::string& amount, AccountPlanAmountMode mode);
  void applyRealAmountToSelectedEmpty(const std::string& amount, AccountPlanAmountMode mode);
  void clearAmounts();
  void multiplyRealAmounts(const kit::Decimal& factor);
  void doubleRealAmounts() { multiplyRealAmounts(kit::Decimal(2)); }
  void applyPlanItems(const std::vector<AccountPlanItem>& items,
                      const std::optional<std::set<std::string>>& selectionItemKeys = std::nullopt);
  std::vector<AccountPlanItem> planItems(const kit::Decimal& share, const std::string& roundingMode) const;
  std::vector<HomepagePlanActualItem> homepageActualItems() const;
  void applyDynamicLimitTooltips(std::map<std::string, std::string> tips);
  void unbindDynamicLimitTooltips();

  // --- selection and pointer
  std::function<void()> onSelectionAdded;
  const std::set<int>& selectedItems() const { return selected_; }
  bool allowsSelection() const { return allowsSelection_; }
  const std::optional<OddsFrame>& hoverRect() const { return hover_; }
  // The item under a point of this board; none outside every cell.
  std::optional<int> itemIndex(double x, double y) const;
  // What the pointer does, at board coordinates (the controllers call these).
  void pointerMoved(double x, double y);
  void pointerLeft();
  void pointerPressed(double x, double y);

  AmountField& field(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
  BoardOddsLabel& oddsLabel(int item) const { return *odds_.at(static_cast<std::size_t>(item)); }
  BoardOddsLabel* oddsLabel(const std::string& key) const;
  const std::vector<AmountField*>& fields() const { return fields_; }

 protected:
  BoardView(BoardMode mode, const std::vector<std::string>& keys, const std::vector<std::string>& names);
  // The cell under a point in the board geometry.
  virtual std::optional<BoardHit> hit(double x, double y) const = 0;
  // The content's height at the current scale.
  virtual double contentHeight() const = 0;
  // Adds a child and keeps it for the unparenting at the end.
  template <class T>
  T* adopt(T* child) {
    child->set_parent(*this);
    children_.push_back(child);
    return child;
  }
  AmountField* addField();
  BoardOddsLabel* addOdds(int item, const std::string& text);
  void setRealAmount(const std::string& text, int item);
  void placeChild(Gtk::Widget& child, const OddsFrame& frame);
  // Every shown field at its frame; a field without a frame (a column of width 0) is left out.
  template <std::size_t N>
  void placeFields(const std::array<std::optional<OddsFrame>, N>& frames) {
    for (std::size_t i = 0; i < fields_.size() && i < N; ++i) {
      fields_[i]->set_child_visible(frames[i].has_value());
      if (frames[i] && fields_[i]->get_visible()) placeChild(*fields_[i], *frames[i]);
    }
  }
  BoardFlags flags() const { return flags_; }
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;

  BoardMode mode_;
  BoardFlags flags_;
  double metricScale_ = 1;
  std::vector<AmountField*> fields_;
  std::vector<BoardOddsLabel*> odds_;  // by item
  std::set<int> selected_;

 private:
  void handleUserRealAmountEdit(const std::string& text, int item);
  void updateVirtualAmount(int item, const std::string& realText);
  void unparentAll();

  const std::vector<std::string>& keys_;
  const std::vector<std::string>& names_;
  std::vector<Gtk::Widget*> children_;
  bool allowsSelection_ = false;
  std::optional<std::pair<kit::Decimal, std::string>> amountConversion_;
  std::map<std::string, std::string> dynamicLimitTips_;
  std::optional<OddsFrame> hover_;
};

}  // namespace orv::ui
