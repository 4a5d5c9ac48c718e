#include "ui/V3HomepageStrategyWorkspaceView.h"

#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

V3HomepageStrategyWorkspaceView::V3HomepageStrategyWorkspaceView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                                 Gtk::Widget* body, bool bodyPlacedByShell,
                                                                 Gtk::Widget* clockControls)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)), hasCustomBody_(body != nullptr) {
  add_css_class("v3-strategy-workspace");
  // The results widen only for a custom body without clock controls.
  header_ = std::make_unique<V3HomepagePublicHeaderView>(model_, clockControls, hasCustomBody_ && clockControls == nullptr);
  header_->set_hexpand(true);
  append(*header_);
  if (!bodyPlacedByShell) {
    bodyHost_.set_vexpand(true);
    if (body != nullptr) bodyHost_.append(*body);
    append(bodyHost_);
  }
  // Every notification of the model shows its public header, else the display snapshot's one.
  std::weak_ptr<V3HomepageDisplayModel> weakModel = model_;
  auto* header = header_.get();
  observation_ = model_->observe([weakModel, header](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
    auto model = weakModel.lock();
    if (!model) return;
    if (model->publicHeader()) header->apply(model->publicHeader());
    else header->apply(snapshot ? snapshot->header : std::nullopt);
  });
}

V3HomepageStrategyWorkspaceView::~V3HomepageStrategyWorkspaceView() {
  model_->removeObserver(observation_);
  if (header_->get_parent() == this) remove(*header_);
}

std::string V3HomepageStrategyWorkspaceView::clockTextForValidation() const {
  const auto tiles = header_->displayedClock();
  return tiles[0] + ":" + tiles[1] + ":" + tiles[2];
}

}  // namespace orv::ui
