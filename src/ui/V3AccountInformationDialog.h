#pragma once

// The read-only panel "个人资讯" of an account's captured member information: the basic facts
// (account, credit type, cash credit, market) and, per product, the table of plays with their rebate,
// single-bet and per-period limits, chosen with a pill selector. Without captured information it
// shows its placeholders. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/V3EditPanel.h"

namespace orv::ui {

class V3PillSelector;

namespace V3AccountInformationDialog {

// The number of plays of a complete product table.
inline constexpr int capturedCount = 26;

struct Row {
  std::string play;
  std::string rebate;
  std::string single;
  std::string period;
  friend bool operator==(const Row&, const Row&) = default;
};

using BasicRows = std::vector<std::pair<std::string, std::string>>;

struct ProductRows {
  std::vector<Row> orvane20;
  std::vector<Row> orvaneDisk;
};

// Opens a new panel and returns its controller (the kit keeps an open panel alive by itself).
std::shared_ptr<V3EditPanelController> present(const std::string& accountName,
                                               const std::optional<BasicRows>& basic,
                                               const std::optional<ProductRows>& rows, Gtk::Window* from);
// present(), keeping the controller of the last call (an earlier panel is not closed).
std::shared_ptr<V3EditPanelController> show(const std::string& accountName, const std::optional<BasicRows>& basic,
                                            const std::optional<ProductRows>& rows, Gtk::Window* from);

// The parts of an open panel, for tests: the product selector and the host of the product table.
V3PillSelector* productSelectorOf(const V3EditPanelController& panel);
Gtk::Box* tableHostOf(const V3EditPanelController& panel);

}  // namespace V3AccountInformationDialog

}  // namespace orv::ui
