#pragma once

// An in-memory hub link that a test drives by hand: it decides when a connect succeeds or fails,
// pushes bytes in any chunks, ends the stream, and reads what the client wrote. All on the test's
// single-threaded io_context.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubLink.h"
#include "kit/AsyncNotifier.h"

namespace orv::hub::scripted {

class ScriptedLink final : public HubLink {
 public:
  ScriptedLink(HubLinkTarget target, std::function<void(std::size_t)> onBytes)
      : target(std::move(target)), onBytes_(std::move(onBytes)) {}

  asio::awaitable<void> connect() override {
    ++connectCalls;
    for (;;) {
      auto seen = changed_.generation();
      if (closed) throw HubLinkError(HubLinkErrorKind::closed, "closed");
      if (connectDone_) {
        if (connectError_) throw *connectError_;
        co_return;
      }
      co_await changed_.waitChange(seen);
    }
  }

  asio::awaitable<std::string> readLine() override {
    for (;;) {
      auto seen = changed_.generation();
      if (closed) throw HubLinkError(HubLinkErrorKind::closed, "closed");
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        co_return line;
      }
      if (ended_) throw endError_.value_or(HubLinkError(HubLinkErrorKind::closedByPeer, "eof"));
      co_await changed_.waitChange(seen);
    }
  }

  asio::awaitable<void> writeLine(std::string line) override {
    for (;;) {
      auto seen = changed_.generation();
      if (closed) throw HubLinkError(HubLinkErrorKind::closed, "closed");
      if (!holdWrites) break;
      co_await changed_.waitChange(seen);
    }
    written.push_back(std::move(line));
  }

  void close() override {
    closed = true;
    changed_.notifyAll();
  }

  // Test controls.
  void succeed() {
    connectDone_ = true;
    changed_.notifyAll();
  }
  void fail(HubLinkErrorKind kind, std::string text = "boom") {
    connectDone_ = true;
    connectError_ = HubLinkError(kind, std::move(text));
    changed_.notifyAll();
  }
  void push(const std::string& bytes) {
    buffer_ += bytes;
    if (onBytes_) onBytes_(bytes.size());
    changed_.notifyAll();
  }
  void pushLine(const std::string& line) { push(line + "\n"); }
  void end(std::optional<HubLinkError> error = std::nullopt) {
    ended_ = true;
    endError_ = std::move(error);
    changed_.notifyAll();
  }
  void setHoldWrites(bool hold) {
    holdWrites = hold;
    changed_.notifyAll();
  }

  HubLinkTarget target;
  std::vector<std::string> written;
  int connectCalls = 0;
  bool closed = false;
  bool holdWrites = false;

 private:
  std::function<void(std::size_t)> onBytes_;
  kit::AsyncNotifier changed_;
  bool connectDone_ = false;
  std::optional<HubLinkError> connectError_;
  std::string buffer_;
  bool ended_ = false;
  std::optional<HubLinkError> endError_;
};

// The factory: every link it makes is kept, in order. With autoConnect a new link connects at once.
struct ScriptedLinks {
  std::vector<std::shared_ptr<ScriptedLink>> links;
  bool autoConnect = true;

  HubLinkFactory factory() {
    return [this](asio::any_io_executor, HubLinkTarget target, std::function<void(std::size_t)> onBytes) {
      auto link = std::make_shared<ScriptedLink>(std::move(target), std::move(onBytes));
      if (autoConnect) link->succeed();
      links.push_back(link);
      return link;
    };
  }
  ScriptedLink& last() { return *links.back(); }
};

}  // namespace orv::hub::scripted
