#include "support/MemorySecretItemStore.h"

namespace orv::test {

void MemorySecretItemStore::check(Call call) {
  if (unavailable_ || failNext_ == call) {
    if (failNext_ == call) failNext_.reset();
    throw kit::SecretItemError(kit::SecretItemErrorCode::unavailable, "test double");
  }
}

void MemorySecretItemStore::add(const std::string& service, const std::string& account, std::string_view data) {
  std::lock_guard lock(mutex_);
  check(Call::add);
  auto [it, inserted] = items_.try_emplace({service, account}, std::string(data));
  if (!inserted) throw kit::SecretItemError(kit::SecretItemErrorCode::itemExists, {});
}

std::optional<std::string> MemorySecretItemStore::copy(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  check(Call::copy);
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

bool MemorySecretItemStore::update(const std::string& service, const std::string& account, std::string_view data) {
  std::lock_guard lock(mutex_);
  check(Call::update);
  const auto found = items_.find({service, account});
  if (found == items_.end()) return false;
  found->second = std::string(data);
  return true;
}

void MemorySecretItemStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  check(Call::remove);
  items_.erase({service, account});
}

void MemorySecretItemStore::setUnavailable(bool on) {
  std::lock_guard lock(mutex_);
  unavailable_ = on;
}

void MemorySecretItemStore::failNext(Call call) {
  std::lock_guard lock(mutex_);
  failNext_ = call;
}

void MemorySecretItemStore::put(const std::string& service, const std::string& account, std::string data) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = std::move(data);
}

std::size_t MemorySecretItemStore::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

bool MemorySecretItemStore::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, data] : items_) {
    if (data.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace orv::test
