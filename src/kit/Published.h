#pragma once

// A value that its owner publishes: each change is first told to the observers (with the new value,
// the old one still stored and readable), then stored, then offered to the stream's subscribers.
// A change is announced also when the new value equals the old one. The value itself belongs to one
// thread (the owner's: the main thread for the models); the stream may be read from any thread.
//
//   kit::Published<std::string> clockText{"等待登录"};
//   auto token = clockText.observe([](const std::string& next) { ... });   // before the store
//   clockText = "开奖钟暂不可用";
//   clockText.modify([](std::string& text) { text += "!"; });              // a change in place

#include "kit/LatestValueStream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace orv::kit {

template <class T>
class Published {
 public:
  using Observer = std::function<void(const T& next)>;

  // Removes its observer when destroyed (or reset); may outlive the value.
  class Observation {
   public:
    Observation() = default;
    ~Observation() { reset(); }
    Observation(Observation&& other) noexcept : observers_(std::move(other.observers_)), id_(other.id_) {}
    Observation& operator=(Observation&& other) noexcept {
      if (this != &other) {
        reset();
        observers_ = std::move(other.observers_);
        id_ = other.id_;
      }
      return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void reset() {
      if (auto observers = observers_.lock()) observers->erase(id_);
      observers_.reset();
    }

   private:
    friend class Published;
    Observation(std::weak_ptr<std::map<std::uint64_t, Observer>> observers, std::uint64_t id)
        : observers_(std::move(observers)), id_(id) {}
    std::weak_ptr<std::map<std::uint64_t, Observer>> observers_;
    std::uint64_t id_ = 0;
  };

  Published() : Published(T{}) {}
  explicit Published(T initial) : value_(std::move(initial)), stream_(std::make_unique<LatestValueStream<T>>(value_)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  const T* operator->() const noexcept { return &value_; }
  operator const T&() const noexcept { return value_; }

  // Announces, stores, then streams the new value.
  void set(T next) {
    announce(next);
    value_ = std::move(next);
    stream_->publish(value_);
  }
  Published& operator=(T next) {
    set(std::move(next));
    return *this;
  }
  // A change in place (one entry of a map or a set): `change` edits a copy, which is then set.
  template <class Change>
  void modify(Change change) {
    T next = value_;
    change(next);
    set(std::move(next));
  }

  // Observers are called in the order they were added, before each store, with the value to come.
  [[nodiscard]] Observation observe(Observer observer) {
    const auto id = ++lastID_;
    observers_->emplace(id, std::move(observer));
    return Observation(observers_, id);
  }

  // The stream of the stored values (the current one first for a new subscriber).
  const LatestValueStream<T>& stream() const noexcept { return *stream_; }
  typename LatestValueStream<T>::Subscription subscribe() const { return stream_->subscribe(); }

 private:
  void announce(const T& next) {
    // A copy, so that an observer may add or remove observers while it is told.
    const auto observers = *observers_;
    for (const auto& [id, observer] : observers) {
      if (observers_->count(id) != 0) observer(next);
    }
  }

  T value_;
  std::unique_ptr<LatestValueStream<T>> stream_;
  std::shared_ptr<std::map<std::uint64_t, Observer>> observers_ = std::make_shared<std::map<std::uint64_t, Observer>>();
  std::uint64_t lastID_ = 0;
};

}  // namespace orv::kit
