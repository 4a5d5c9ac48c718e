#pragma once

// The object behind the API-configuration row of the account form: every form binding makes one for
// itself (again after a draft restore), and it refers back to the binding weakly. Main thread only.
// For now it only keeps its binding; the status, capture, import, export and template operations
// are still to come.

#include <memory>

namespace orv::ui {

class V3AccountFormBinding;

class V3AccountConfigurationActions : public std::enable_shared_from_this<V3AccountConfigurationActions> {
 public:
  // Made by the binding for itself; wires the binding's form.
  static std::shared_ptr<V3AccountConfigurationActions> create(const std::shared_ptr<V3AccountFormBinding>& binding);
  V3AccountConfigurationActions(const V3AccountConfigurationActions&) = delete;
  V3AccountConfigurationActions& operator=(const V3AccountConfigurationActions&) = delete;

  std::shared_ptr<V3AccountFormBinding> binding() const { return binding_.lock(); }

 private:
  V3AccountConfigurationActions() = default;
  std::weak_ptr<V3AccountFormBinding> binding_;
};

}  // namespace orv::ui
