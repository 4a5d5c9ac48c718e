#pragma once

// The draw records view ("开奖记录"): one business day of the public draw history, newest draw first,
// in the nine-column table, with the day chosen by the pills 今天 / 昨天 / 前天 / 筛选, the date field or
// a date typed into the search box, a period or day filter, a further page when scrolled to the end,
// and the export. Embedded (a settings page's section: title, hint, bordered card, toolbar) or
// standalone (the draw record window's content: the table edge to edge over a 56-px toolbar band).
// Every view of one history runtime shares its records model. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Task.h"
#include "kit/Uuid.h"
#include "ui/SettingsControls.h"
#include "ui/V3DrawRecordTableView.h"
#include "ui/V3HistoryInputs.h"

namespace orv::ui {

class V3HistoryRecordsModel;

// The places of the view's parts, in pixels, for each placement.
struct V3HistorySettingsLayout {
  int sideInset = 0;       // card and toolbar from the view's sides
  int toolbarSideInset = 0;
  int cardTop = 0;         // below the hint (embedded) or the view's top
  int toolbarTop = 0;      // below the card
  int toolbarBottom = 0;   // above the view's bottom
  int toolbarHeight = 30;
  bool titleAndHint = false;
  double cardRadius = 0;
  int cardBorder = 0;
  static V3HistorySettingsLayout of(bool standalone);
};

class V3HistorySettingsView : public Gtk::Box {
 public:
  // Connected to the shared records model of `connection`; starts the initial load (standalone: on the
  // newest stored business day).
  V3HistorySettingsView(const history::V3HistoryRuntimeConnection& connection, bool standalone = false);
  // Unconnected: laid out, export disabled, no model.
  explicit V3HistorySettingsView(bool standalone = false);
  ~V3HistorySettingsView() override;

  V3DrawRecordTableView& table() { return table_; }
  Gtk::Label& hint() { return *hint_; }
  V3DatePickerField& datePicker() { return datePicker_; }
  V3PillSelector& quick() { return quick_; }
  V3FilterSearchField& search() { return search_; }
  Gtk::Label& countLabel() { return *countLabel_; }
  V3SettingsActionButton& exportButton() { return exportButton_; }
  bool standalone() const { return standalone_; }
  const std::shared_ptr<V3HistoryRecordsModel>& modelForValidation() const { return model_; }
  V3HistoryHint::Tone hintToneForValidation() const { return hintTone_; }

 private:
  void build();
  void connect(const history::V3HistoryRuntimeConnection& connection);
  void applyRecords();
  void pillChosen(int index);
  void datePicked(kit::Instant day);
  void searchEdited(const std::string& text);
  void setHint(const V3HistoryHint& hint);

  bool standalone_;
  V3DrawRecordTableView table_;
  Gtk::Label* hint_ = nullptr;
  V3DatePickerField datePicker_;
  V3PillSelector quick_;
  V3FilterSearchField search_;
  Gtk::Label* countLabel_ = nullptr;
  V3SettingsActionButton exportButton_;
  Gtk::Box card_{Gtk::Orientation::VERTICAL};
  std::shared_ptr<V3HistoryRecordsModel> model_;
  std::optional<kit::Uuid> observer_;
  bool customDateFilter_ = false;
  V3HistoryHint::Tone hintTone_ = V3HistoryHint::Tone::orange;
  kit::Task initialLoad_;
  std::shared_ptr<V3HistorySettingsView*> alive_;
};

}  // namespace orv::ui
