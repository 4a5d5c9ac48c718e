#pragma once
// The odds and rebate settings: the odds cell and input, the board panel, the market rebate grid and
// column, the product rules sheet and the odds settings section that holds them. Loads and saves run
// as main-thread coroutines: a load ends with its view, a save runs to its end and then leaves a
// released view alone.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "executor/V3EditableSettings.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "strategy/V3FactoryOddsStandard.h"
#include "ui/DesignTokens.h"
#include "ui/V3OddsSettingsLayout.h"

namespace orv::ui {

class SheetHost;
class MainBoardView;
class SingleBallBoardView;
class BoardOddsLabel;
class V3PillSelector;
class V3SettingsActionButton;

// The colours of the odds boards: band fills, rule and hair lines, band titles, odds text, wave labels.
namespace V3BoardPalette {
inline constexpr Rgba band = Rgba::bytes(20, 24, 34, 0.03);
inline constexpr Rgba rule = Rgba::bytes(20, 24, 34, 0.16);
inline constexpr Rgba hair = Rgba::bytes(20, 24, 34, 0.086);
inline constexpr Rgba headText = Rgba::bytes(114, 122, 134);
inline constexpr Rgba odds = Rgba::bytes(209, 69, 62);
inline constexpr Rgba waveRed = Rgba::bytes(224, 42, 42);
inline constexpr Rgba waveGreen = Rgba::bytes(22, 150, 70);
inline constexpr Rgba waveBlue = Rgba::bytes(32, 96, 220);
inline constexpr Rgba leopard = Rgba::bytes(130, 138, 150);
}  // namespace V3BoardPalette

// "orvane_disk" for 0, "orvane20" for any other index; and back.
std::string oddsProductForIndex(int index);
int oddsIndexForProduct(const std::string& product);

// The factory preset odds of a product's boards ("hot_two_face" included for "orvane20").
namespace V3DefaultPresetOdds {
strategy::V3OddsBoard main(const std::string& product);
strategy::V3OddsBoard single(const std::string& product);
}  // namespace V3DefaultPresetOdds

// The small odds cell: red centred text in a white rounded box; fitOdds() shrinks the font to fit.
class V3OddsField : public Gtk::Entry {
 public:
  using Measure = std::function<double(const std::string& text, double size)>;
  V3OddsField();
  // Picks the font size for the current text and width (13 down to 8.5).
  void fitOdds();
  double fontSize() const { return fontSize_; }
  // Replaces the text measurer (tests).
  void setMeasure(Measure measure) { measure_ = std::move(measure); }

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void fitOddsTo(int width);
  void applyFont();
  double fontSize_ = 13;
  Measure measure_;
};

// The 13/14 changed-odds input: red monospaced digits in a white rounded box.
class V3OddsInputField : public Gtk::Entry {
 public:
  V3OddsInputField();
};

// The board panel of the odds editor: the main board (0.6 W − 4 wide) and the single-ball board side by
// side with a separator between, 530 × scale high, both boards showing odds inputs only. Maps in and
// out by item key; opacity 0.6 while editing is off (the host enables the inputs itself).
class V3OddsBoardPanel : public Gtk::Widget {
 public:
  static constexpr double height = OddsSectionFrames::boardPanelHeight;
  V3OddsBoardPanel();
  ~V3OddsBoardPanel() override;
  // Every odds input of each board gets its key's text, or the empty text; unknown keys are ignored.
  void applyPresetOdds(const strategy::V3OddsBoard& main, const strategy::V3OddsBoard& single);
  std::pair<strategy::V3OddsBoard, strategy::V3OddsBoard> presetOddsValues() const;
  // Both boards' metric scale and the panel's height (530 × scale).
  void setScale(double scale);
  double scale() const { return scale_; }
  void setEditingEnabled(bool enabled);
  BoardOddsLabel* fieldForValidation(const std::string& board, const std::string& key) const;
  MainBoardView& mainBoard() const { return *mainBoard_; }
  SingleBallBoardView& singleBoard() const { return *singleBoard_; }
  Gtk::Widget& separator() const { return *separator_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void unparentChildren();
  MainBoardView* mainBoard_;
  SingleBallBoardView* singleBoard_;
  Gtk::Widget* separator_;
  std::vector<Gtk::Widget*> children_;
  double scale_ = 1;
};

// The panel's three frames at width W: main board, separator, single-ball board.
struct OddsBoardPanelFrames {
  OddsFrame main, separator, single;
  static OddsBoardPanelFrames compute(double W, double H);
};

// One row of the rebate grid: the play and its four market texts (A, B, C, D).
class V3MarketRebateGridRow : public Gtk::Widget {
 public:
  static inline const std::vector<std::string> markets{"A", "B", "C", "D"};
  V3MarketRebateGridRow(std::string play, const std::vector<std::string>& values, bool isHeader = false);
  ~V3MarketRebateGridRow() override;
  const std::string& play() const { return play_; }
  // The four texts as typed.
  std::vector<std::string> values() const;
  void setEditingEnabled(bool enabled);
  Gtk::Entry& field(int index) { return *fields_.at(static_cast<std::size_t>(index)); }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void unparentChildren();
  std::string play_;
  bool isHeader_;
  Gtk::Label* label_;
  std::vector<Gtk::Entry*> fields_;
};

// The rebate column: one row per play for the shown product, loaded and saved through the connection.
// Its reset and save buttons and its feedback label are placed by the host, not by the column.
class V3MarketRebateAsideColumn : public Gtk::Box {
 public:
  explicit V3MarketRebateAsideColumn(executor::V3OddsSettingsConnection connection);
  ~V3MarketRebateAsideColumn() override;
  void selectProduct(int index);
  // The shown product's values, edits included.
  strategy::V3Rebates currentValues();
  Gtk::Label& feedback() { return *feedback_; }
  V3SettingsActionButton& resetButton() { return *resetButton_; }
  V3SettingsActionButton& saveButton() { return *saveButton_; }
  const std::vector<V3MarketRebateGridRow*>& rows() const { return rows_; }
  bool isReadyForValidation() const { return ready_; }
  void saveRebatesForValidation() { saveRebates(); }
  void restoreDefaultForValidation() { restoreDefault(); }

 private:
  void reloadTable();
  void updateControls();
  void captureDraft();
  void rebuildTable(const std::vector<std::string>& plays, const strategy::V3Rebates& values);
  void saveRebates();
  void restoreDefault();
  asio::awaitable<void> load();

  executor::V3OddsSettingsConnection connection_;
  Gtk::Label* emptyNote_;
  Gtk::Label* feedback_;
  V3SettingsActionButton* resetButton_;
  V3SettingsActionButton* saveButton_;
  Gtk::Box* stack_ = nullptr;
  std::vector<V3MarketRebateGridRow*> rows_;
  bool ready_ = false;
  bool saving_ = false;
  std::string selectedProduct_ = "orvane_disk";
  std::map<std::string, strategy::V3Rebates> drafts_;
  kit::Task loading_;
  kit::Lifeline lifeline_;
};

// The rules of one product with a selector for the other, shown as a sheet until "知道了".
class V3ProductRulesSheet : public Gtk::Box {
 public:
  explicit V3ProductRulesSheet(const std::string& initialProduct);
  // Shows a new sheet on the host; the sheet owns itself until it ends.
  static V3ProductRulesSheet* present(SheetHost& host, const std::string& initialProduct);
  // Ends the sheet when it is attached to a host; otherwise nothing.
  void dismiss();
  V3PillSelector& picker() { return *picker_; }
  Gtk::Label& body() { return *body_; }
  V3SettingsActionButton& confirmButton() { return *confirm_; }
  double contentHeight() const { return contentHeight_; }

 private:
  V3PillSelector* picker_;
  Gtk::Label* body_;
  Gtk::Label* heading_;
  Gtk::Label* note_;
  V3SettingsActionButton* confirm_;
  SheetHost* host_ = nullptr;
  double contentHeight_ = 0;
};

// The odds settings section: preset odds of both products with the 13/14 changed odds beside the
// rebate column, product switch, reset and save.
class V3OddsSettingsView : public Gtk::Widget {
 public:
  explicit V3OddsSettingsView(executor::V3OddsSettingsConnection connection = executor::V3OddsSettingsConnection::disconnected());
  ~V3OddsSettingsView() override;

  V3PillSelector& lottery() { return *lottery_; }
  V3SettingsActionButton& rulesButton() { return *rulesButton_; }
  V3SettingsActionButton& resetButton() { return *resetButton_; }
  V3SettingsActionButton& saveButton() { return *saveButton_; }
  Gtk::Entry& hotField() { return *hotField_; }
  Gtk::Label& hotLabel() { return *hotLabel_; }
  Gtk::Label& feedback() { return *feedback_; }
  V3OddsBoardPanel& panel() { return *panel_; }
  V3MarketRebateAsideColumn& rebates() { return *rebates_; }
  const std::string& selectedProduct() const { return selectedProduct_; }
  bool isReadyForValidation() const { return ready_; }
  const OddsSectionFrames& framesForValidation() const { return frames_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void reloadBoards();
  std::pair<strategy::V3OddsBoard, strategy::V3OddsBoard> mainAndSingleValues();
  void captureDraft();
  void switchProduct(int index);
  void updateControls();
  void saveBoard();
  void resetBoard();
  void showRules();
  asio::awaitable<void> load();

  executor::V3OddsSettingsConnection connection_;
  std::vector<Gtk::Widget*> children_;
  V3PillSelector* lottery_;
  V3SettingsActionButton* rulesButton_;
  Gtk::Label* hotLabel_;
  V3OddsInputField* hotField_;
  Gtk::Label* oddsTitle_;
  Gtk::Label* rebateTitle_;
  V3OddsBoardPanel* panel_;
  V3MarketRebateAsideColumn* rebates_;
  Gtk::Label* feedback_;
  V3SettingsActionButton* resetButton_;
  V3SettingsActionButton* saveButton_;
  bool ready_ = false;
  bool saving_ = false;
  std::string selectedProduct_ = "orvane_disk";
  std::map<std::string, std::pair<strategy::V3OddsBoard, strategy::V3OddsBoard>> drafts_;
  OddsSectionFrames frames_;
  kit::Task loading_;
  kit::Lifeline lifeline_;
};

// The user text of a failure: the settings error's text, else the error's message.
std::string oddsSettingsErrorText(std::exception_ptr error);
// Blanks and line breaks trimmed from both ends.
std::string oddsTrimmed(const std::string& text);

}  // namespace orv::ui
