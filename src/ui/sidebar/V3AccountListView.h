#pragma once

// The scrolling column of account cards: one card per account the display model shows, top to bottom
// in the model's order, and a two-line hint while there is none. A card is made once per account and
// updated in place; the column is refilled only when the order or the set of accounts changed, and a
// notification that changed no account only refreshes the cards' command availability. Main thread.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "kit/Uuid.h"
#include "ui/sidebar/V3AccountCardView.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3AccountListView : public Gtk::Overlay {
 public:
  static constexpr const char* kEmptyText = "当前用户暂无显示的账号\n请从左下角用户菜单进入设置";

  // Shows the model's accounts at once and follows it (no model: an empty list).
  explicit V3AccountListView(std::shared_ptr<V3HomepageDisplayModel> model);
  ~V3AccountListView() override;
  V3AccountListView(const V3AccountListView&) = delete;
  V3AccountListView& operator=(const V3AccountListView&) = delete;

  // Scrolls the account's card into view and brings the window forward; nothing for an account
  // without a card.
  void focusAccount(const foundation::AccountID& id);

  // The cards top to bottom, the card of an account, and the hint.
  std::vector<V3AccountCardView*> cardsInOrder() const;
  V3AccountCardView* card(const foundation::AccountID& id) const;
  Gtk::Label& emptyLabel() { return empty_; }
  Gtk::ScrolledWindow& scroller() { return scroll_; }
  // How often the column was refilled (its order or set changed).
  int refillCountForValidation() const { return refills_; }

 private:
  void apply(const std::vector<executor::AccountCardPresentationSnapshot>& accounts);
  void refreshCommandAvailability();

  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box stack_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label empty_;
  std::map<foundation::AccountID, std::unique_ptr<V3AccountCardView>> cards_;
  std::optional<std::vector<executor::AccountCardPresentationSnapshot>> lastApplied_;
  std::optional<kit::Uuid> observer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int refills_ = 0;
};

}  // namespace orv::ui
