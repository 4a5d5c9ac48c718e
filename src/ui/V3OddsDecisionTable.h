#pragma once
// The grid inside an odds check prompt: for each item its name, locked and current odds, amount, its
// odds drop in each of up to three recent periods, and a tick box (all ticked at first). Built once from
// a copy of the prompt; only the user's ticks change afterwards.
#include <gtkmm/box.h>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "executor/V3OddsCheckPrompt.h"
#include "kit/Decimal.h"

namespace orv::ui {

class V3DialogCheckbox;

// The table's texts and sizes, without widgets.
struct OddsDecisionTableLayout {
  int consecutiveHistoryCount = 0;
  std::vector<std::string> header;               // "内容" … "确认"
  std::vector<std::vector<std::string>> rows;    // one per item, without the tick column
  std::vector<std::string> itemKeys;             // row order
  std::vector<int> columnWidths;                 // 150, 90, 90, 72, 98 × n, 55
  int gridWidth = 0;                             // W
  int gridHeight = 0;                            // H = 32 × (items + 1)
  int viewWidth() const { return gridWidth + 24; }
  int viewHeight() const { return gridHeight + 8; }

  static constexpr int rowHeight = 32;
  static OddsDecisionTableLayout make(const executor::V3OddsCheckPrompt& prompt, bool includeHistory);
  // "①", "②", and "③" for every other value.
  static std::string circled(int n);
  // The value without trailing zeros, a full stop as the point, never an exponent ("2", "0.05").
  static std::string decimal(const kit::Decimal& value);
  // The drop locked − actual when positive, "赔率一致" when not, "未取得" when either is absent.
  static std::string decrease(const std::optional<kit::Decimal>& locked, const std::optional<kit::Decimal>& actual);
};

class V3OddsDecisionTableView : public Gtk::Box {
 public:
  V3OddsDecisionTableView(const executor::V3OddsCheckPrompt& prompt, bool includeHistory);
  int consecutiveHistoryCount() const { return layout_.consecutiveHistoryCount; }
  // The ticked item keys, ascending.
  std::vector<std::string> selectedItemKeys() const;
  const OddsDecisionTableLayout& layout() const { return layout_; }
  // The tick box of an item (for tests and the keyboard), or none.
  V3DialogCheckbox* checkboxForValidation(const std::string& itemKey) const;

 private:
  OddsDecisionTableLayout layout_;
  std::map<std::string, V3DialogCheckbox*> checks_;
};

}  // namespace orv::ui
