#pragma once

// The application's selection control: a flat rounded bezel with a centred title and a chevron, whose
// items open as a list of rows in a popover ("v3-dropdown-popover") with a check mark on the chosen
// one. It keeps its own menu model (items, selection, pop-up or pull-down mode, action, menu open and
// close calls). While the list is open the window's keys belong to it (arrows, Return, Space, Tab,
// Escape anywhere), and a click elsewhere closes it and still takes effect.

#include <gtkmm/fixed.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/DesignTokens.h"

namespace orv::ui {

struct V3DropdownItem {
  std::string title;
  bool hidden = false;
  bool separator = false;
  bool enabled = true;
  bool stateOn = false;               // pull-down mode: checked
  std::function<void()> action;       // pull-down mode: the item's own action
  Gtk::Widget* view = nullptr;        // a custom view lent to the list while it is open
};

class V3Dropdown : public Control {
 public:
  explicit V3Dropdown(bool pullsDown = false);
  ~V3Dropdown() override;

  // The menu model.
  void addItem(const std::string& title);
  void addSeparator();
  std::vector<V3DropdownItem>& items() { return items_; }
  void removeAllItems();
  bool pullsDown() const { return pullsDown_; }
  int indexOfSelectedItem() const { return selected_; }
  void selectItem(int index);
  // The selected item's title (pull-down: the first item's).
  std::string title() const;
  void setFont(const FontSpec& font);
  // A fixed size instead of the natural one (title + 48 by at least 30).
  void setFixedSize(double width, double height);

  // Sent after a choice (pop-up mode, or a pull-down item without an action of its own).
  std::function<void()> action;
  std::function<void()> menuWillOpen;
  std::function<void()> menuDidClose;

  // Opens the list, or closes it when open (a click, Return, Space or an arrow key on the control).
  void showList();
  void closeList();
  bool isListOpen() const { return popover_ != nullptr; }
  Gtk::Popover* popoverForValidation() { return popover_.get(); }
  // The open list's rows (their item indexes) and the keyboard highlight.
  std::vector<int> rowItemsForValidation() const;
  int highlightedRow() const { return highlighted_; }
  // The open list's size.
  double listWidth() const { return listWidth_; }
  double listHeight() const { return listHeight_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  class Row;
  bool listKey(guint keyval);
  void choose(int itemIndex);
  void moveHighlight(int step);
  void cleanUpAfterClose();
  FontSpec font_{13};
  double fixedWidth_ = -1;
  double fixedHeight_ = -1;
  bool pullsDown_;
  int selected_ = -1;
  std::vector<V3DropdownItem> items_;
  std::unique_ptr<Gtk::Popover> popover_;
  std::unique_ptr<Gtk::ScrolledWindow> scroll_;
  std::unique_ptr<Gtk::Fixed> list_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<int> lentViews_;  // item indexes whose view the list holds
  int highlighted_ = 0;
  double listWidth_ = 0;
  double listHeight_ = 0;
  Glib::RefPtr<Gtk::EventController> windowKeys_;
  Glib::RefPtr<Gtk::EventController> windowClicks_;
  Gtk::Window* watchedWindow_ = nullptr;
};

// The kit's drop-down chooser: a pop-up V3Dropdown of the titles (the first selected), 13.5-pixel
// font, 34 high and `width` wide.
V3Dropdown* V3SettingsSelect(const std::vector<std::string>& titles, double width = 130);

}  // namespace orv::ui
