#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/HubMessage.h"
#include "hub/HubServerDirectory.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::hub {

// The client's connection state; `disconnected` carries the detail of the teardown that ended the
// last link (none before any).
struct HubConnectionState {
  enum class Kind { disconnected, connecting, connected };
  Kind kind = Kind::disconnected;
  std::optional<std::string> reason;

  static HubConnectionState disconnected(std::optional<std::string> reason = std::nullopt) {
    return {Kind::disconnected, std::move(reason)};
  }
  static HubConnectionState connecting() { return {Kind::connecting, std::nullopt}; }
  static HubConnectionState connected() { return {Kind::connected, std::nullopt}; }
  friend bool operator==(const HubConnectionState&, const HubConnectionState&) = default;
};

enum class HubDisconnectCause {
  heartbeatTimeout,
  peerClosed,
  handshakeTimeout,
  redirected,
  electing,
  tlsFailure,
  connectFailed,
  networkChanged,
  waitingForNetwork,
  receiveError,
  writeFailed,
  rejected,
  replaced,
  stopped,
};

// The display text of a cause ("心跳超时", …); reading accepts exactly these texts.
std::string_view toString(HubDisconnectCause cause);
std::optional<HubDisconnectCause> hubDisconnectCauseFromString(std::string_view text);

struct HubDisconnectEvent {
  HubDisconnectCause cause;
  std::string detail;
  std::optional<std::string> server;
  bool wasConnected = false;
  kit::Instant at;

  // "中转连接断开［<cause>］<server or ?>：<detail>", with "（握手阶段）" when the link never came up.
  std::string logLine() const;
  friend bool operator==(const HubDisconnectEvent&, const HubDisconnectEvent&) = default;
};

enum class HubClientErrorCode { notConnected, encodingFailed, timeout, disconnected };
std::string_view toString(HubClientErrorCode code);

class HubClientError : public kit::Error {
 public:
  explicit HubClientError(HubClientErrorCode code) : kit::Error(std::string(toString(code))), kind_(code) {}
  HubClientErrorCode kind() const { return kind_; }

 private:
  HubClientErrorCode kind_;
};

struct HubReadiness {
  struct Detail {
    std::string user;
    bool ok = false;
    std::string reason;
    friend bool operator==(const Detail&, const Detail&) = default;
  };
  struct Part {
    bool online = false;
    bool ok = false;
    std::string reason;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> ready;
    std::vector<Detail> details;

    Part() = default;
    Part(bool online, bool ok, std::string reason = {}) : online(online), ok(ok), reason(std::move(reason)) {}
    // None unless the value is an object with a boolean "ok".
    static std::optional<Part> from(const std::optional<JSONValue>& value);
    friend bool operator==(const Part&, const Part&) = default;
  };

  Part scheduler;
  Part distribution;
  Part strategy;

  bool allReady() const { return scheduler.ok && distribution.ok && strategy.ok; }
  // None unless all three parts read.
  static std::optional<HubReadiness> from(const std::optional<JSONValue>& value);
  friend bool operator==(const HubReadiness&, const HubReadiness&) = default;
};

struct HubLinkHealth {
  std::optional<std::int64_t> rttMs;
  std::optional<kit::Instant> lastHeardAt;  // wall time, for display
  std::optional<std::int64_t> peersAlive;
  std::optional<std::string> server;
  std::int64_t reconnects = 0;
  std::optional<HubReadiness> readiness;
  friend bool operator==(const HubLinkHealth&, const HubLinkHealth&) = default;
};

struct HubRedirect {
  std::optional<HubServerAddress> primary;
  std::vector<HubServerAddress> servers;

  HubRedirect() = default;
  explicit HubRedirect(const JSONObject& data);
};

struct HubReplacement {
  static constexpr std::string_view defaultReason = "同一用户已在另一台电脑登录";
  std::string reason;
  kit::Instant at;
  friend bool operator==(const HubReplacement&, const HubReplacement&) = default;
};

// The servers of an array of wire addresses, those that do not parse skipped.
std::vector<HubServerAddress> parseServerList(const std::optional<JSONValue>& value);
// The roster entries of an array; entries without a text "role" and "node" skipped.
std::vector<HubPeer> peersFrom(const std::optional<JSONValue>& value);

}  // namespace orv::hub
