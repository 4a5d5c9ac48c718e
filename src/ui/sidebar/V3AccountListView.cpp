#include "ui/sidebar/V3AccountListView.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "ui/Kit.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3SidebarParts.h"

namespace orv::ui {

V3AccountListView::V3AccountListView(std::shared_ptr<V3HomepageDisplayModel> model) : model_(std::move(model)) {
  installKit();
  add_css_class("v3-account-list");
  stack_.set_margin_top(3);
  stack_.set_margin_start(16);
  stack_.set_margin_bottom(19);
  stack_.set_margin_end(16);
  stack_.set_valign(Gtk::Align::START);
  scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroll_.set_has_frame(false);
  scroll_.set_child(stack_);
  V3SlimScroller::apply(scroll_);
  scroll_.set_hexpand(true);
  scroll_.set_vexpand(true);
  set_child(scroll_);

  empty_.set_text(kEmptyText);
  styleLabel(empty_, FontSpec{13}, Rgba::grey(0, 0.5));
  empty_.set_justify(Gtk::Justification::CENTER);
  empty_.set_wrap(true);
  empty_.set_halign(Gtk::Align::FILL);
  empty_.set_valign(Gtk::Align::START);
  empty_.set_margin_start(20);
  empty_.set_margin_end(20);
  empty_.set_margin_top(24);
  empty_.set_can_target(false);
  add_overlay(empty_);

  apply(model_ ? model_->displayedAccounts() : std::vector<executor::AccountCardPresentationSnapshot>{});
  if (model_) {
    std::weak_ptr<bool> alive = alive_;
    observer_ = model_->observe([this, alive](const std::optional<executor::HomepageDisplaySnapshot>&) {
      if (alive.expired()) return;
      auto accounts = model_->displayedAccounts();
      if (lastApplied_ && *lastApplied_ == accounts) {
        refreshCommandAvailability();
        return;
      }
      lastApplied_ = accounts;
      apply(accounts);
    });
  }
}

V3AccountListView::~V3AccountListView() {
  alive_.reset();
  if (model_) model_->removeObserver(observer_);
  while (Gtk::Widget* child = stack_.get_first_child()) stack_.remove(*child);
  cards_.clear();
}

void V3AccountListView::apply(const std::vector<executor::AccountCardPresentationSnapshot>& accounts) {
  empty_.set_visible(accounts.empty());
  std::vector<foundation::AccountID> desired;
  desired.reserve(accounts.size());
  for (const auto& account : accounts) desired.push_back(account.id);
  std::vector<foundation::AccountID> current;
  for (Gtk::Widget* child = stack_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* card = dynamic_cast<V3AccountCardView*>(child)) current.push_back(card->accountID());
  }
  const bool orderChanged = current != desired;
  if (orderChanged) {
    ++refills_;
    while (Gtk::Widget* child = stack_.get_first_child()) stack_.remove(*child);
  }
  // Cards of accounts no longer shown go (they left the column above).
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (std::find(desired.begin(), desired.end(), it->first) == desired.end()) it = cards_.erase(it);
    else ++it;
  }
  for (const auto& account : accounts) {
    auto& slot = cards_[account.id];
    if (!slot) slot = std::make_unique<V3AccountCardView>(model_, account);
    slot->apply(account);
    if (orderChanged) stack_.append(*slot);
  }
}

void V3AccountListView::refreshCommandAvailability() {
  for (auto& [id, card] : cards_) card->refreshCommandAvailabilityFromModel();
}

std::vector<V3AccountCardView*> V3AccountListView::cardsInOrder() const {
  std::vector<V3AccountCardView*> cards;
  for (Gtk::Widget* child = const_cast<Gtk::Box&>(stack_).get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    if (auto* card = dynamic_cast<V3AccountCardView*>(child)) cards.push_back(card);
  }
  return cards;
}

V3AccountCardView* V3AccountListView::card(const foundation::AccountID& id) const {
  auto found = cards_.find(id);
  return found == cards_.end() ? nullptr : found->second.get();
}

void V3AccountListView::focusAccount(const foundation::AccountID& id) {
  V3AccountCardView* target = card(id);
  if (target == nullptr) return;
  // Scroll just enough to show the whole card.
  graphene_rect_t bounds;
  if (gtk_widget_compute_bounds(target->gobj(), GTK_WIDGET(stack_.gobj()), &bounds)) {
    auto adjustment = scroll_.get_vadjustment();
    const double top = bounds.origin.y + stack_.get_margin_top();  // in the scrolled content
    const double bottom = top + bounds.size.height;
    const double value = adjustment->get_value();
    const double page = adjustment->get_page_size();
    if (top < value) adjustment->set_value(top);
    else if (bottom > value + page) adjustment->set_value(std::min(bottom - page, top));
  }
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->present();
}

}  // namespace orv::ui
