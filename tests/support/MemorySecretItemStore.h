#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kit/SecretItemStore.h"

namespace orv::test {

// The secret item store in memory, with the failures of the real one on request: an unavailable
// service (no session bus, a locked collection) for every call, or for the next call of one kind.
class MemorySecretItemStore : public kit::SecretItemStore {
 public:
  enum class Call { add, copy, update, remove };

  void add(const std::string& service, const std::string& account, std::string_view data) override;
  std::optional<std::string> copy(const std::string& service, const std::string& account) override;
  bool update(const std::string& service, const std::string& account, std::string_view data) override;
  void remove(const std::string& service, const std::string& account) override;

  // Every call fails as `unavailable` while set.
  void setUnavailable(bool on);
  // The next call of `call` fails as `unavailable`.
  void failNext(Call call);
  // Puts raw data under the pair, replacing what is there (a test's own tampering).
  void put(const std::string& service, const std::string& account, std::string data);
  std::size_t size() const;
  // Whether any item's data contains `text`.
  bool contains(std::string_view text) const;

 private:
  void check(Call call);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool unavailable_ = false;
  std::optional<Call> failNext_;
};

}  // namespace orv::test
