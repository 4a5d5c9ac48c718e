#pragma once

// The product picker: a rounded pill with the chosen product's title and a down chevron that opens a
// floating menu of products under itself. Single choice (the default): a picked row becomes the title
// and closes the menu. Multiple choice: a picked row is only reported, the menu stays open and the
// owner answers with configure(items, checked, title). A press outside the menu's card closes it
// without a pick. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/sidebar/V3FloatingMenu.h"

namespace orv::ui {

class V3V2ProductPillView : public Gtk::Box {
 public:
  using Item = std::pair<std::string, std::string>;  // title, subtitle
  // 奥凡网盘 and 奥凡2.0, each "主势盘、单球1~3、其他".
  static const std::vector<Item>& products();

  V3V2ProductPillView();
  ~V3V2ProductPillView() override;

  std::function<void(int)> onPick;
  double menuWidth = 252;
  bool multiSelect = false;

  // Single choice: the rows (empty: the built-in products) and the chosen one, clamped into range.
  void configure(std::vector<Item> items, int selected);
  // Multiple choice: the rows, the checked ones and the pill's text; an open menu's checks follow.
  void configure(std::vector<Item> items, std::set<int> checked, const std::string& title);
  std::string selectedTitle() const { return title_.get_text(); }
  int selected() const { return selected_; }
  void setCompact(double height, double fontSize);
  double pillHeight() const { return pillHeight_; }

  bool isOpen() const { return open_; }
  // The pill's wash alpha: 0.10 open, 0.08 hovered, 0 otherwise.
  double washAlpha() const;
  // The open menu's rows (titles) and which are checked; its card's frame.
  std::vector<std::string> menuTitlesForValidation() const;
  std::vector<bool> menuChecksForValidation() const;
  std::optional<V3Frame> menuFrameForValidation() const;
  Gtk::Widget* menuRowForValidation(int index) const;
  // What a press on the pill does.
  void pressed();

 private:
  class Menu;
  void paint();
  void close();
  void picked(std::optional<int> index);

  std::set<int> checked_;
  std::vector<Item> items_;
  Gtk::Label title_;
  Gtk::Image caret_;
  bool hovering_ = false;
  bool open_ = false;
  std::unique_ptr<Menu> menu_;
  int selected_ = 0;
  double pillHeight_ = 36;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
