#include "ui/V3AccountConfigurationActions.h"

namespace orv::ui {

std::shared_ptr<V3AccountConfigurationActions> V3AccountConfigurationActions::create(
    const std::shared_ptr<V3AccountFormBinding>& binding) {
  std::shared_ptr<V3AccountConfigurationActions> actions(new V3AccountConfigurationActions());
  actions->binding_ = binding;
  return actions;
}

}  // namespace orv::ui
