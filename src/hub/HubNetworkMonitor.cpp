// The path monitor of the program, over GIO's network monitor.
#include <gio/gio.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "hub/HubLink.h"

namespace orv::hub {

namespace {

// The local address from which the kernel would now reach `remote` (a UDP socket is "connected",
// which sends nothing); none when there is no route.
std::optional<std::string> routeSource(const std::string& remote) {
  sockaddr_storage target{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
  if (inet_pton(AF_INET, remote.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(9);
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, remote.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(9);
    length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  int fd = ::socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0) {
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* address = local.ss_family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr);
      if (inet_ntop(local.ss_family, address, text, sizeof text)) out = text;
    }
  }
  ::close(fd);
  return out;
}

class NetworkPathMonitor final : public HubPathMonitor, public std::enable_shared_from_this<NetworkPathMonitor> {
 public:
  NetworkPathMonitor() : monitor_(g_network_monitor_get_default()) {
    if (monitor_) {
      g_object_ref(monitor_);
      handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(&NetworkPathMonitor::changed), this);
    }
  }
  ~NetworkPathMonitor() override {
    if (monitor_) {
      g_signal_handler_disconnect(monitor_, handler_);
      g_object_unref(monitor_);
    }
  }

  std::shared_ptr<void> watch(std::optional<std::pair<std::string, std::string>> addresses,
                              std::function<void(Event)> onEvent) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextID_++;
    watches_[id] = Watch{std::move(addresses), std::move(onEvent)};
    std::weak_ptr<NetworkPathMonitor> weak = weak_from_this();
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
      if (auto self = weak.lock()) {
        std::lock_guard lock(self->mutex_);
        self->watches_.erase(id);
      }
    });
  }

 private:
  struct Watch {
    std::optional<std::pair<std::string, std::string>> addresses;
    std::function<void(Event)> onEvent;
  };

  static void changed(GNetworkMonitor*, gboolean available, gpointer data) {
    static_cast<NetworkPathMonitor*>(data)->networkChanged(available != FALSE);
  }

  void networkChanged(bool available) {
    std::vector<std::pair<std::function<void(Event)>, Event>> due;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, watch] : watches_) {
        if (!available) {
          due.emplace_back(watch.onEvent, Event::notViable);
          continue;
        }
        // Only a change of the route to this connection's server counts.
        if (!watch.addresses) continue;
        auto source = routeSource(watch.addresses->second);
        if (!source) {
          due.emplace_back(watch.onEvent, Event::notViable);
        } else if (*source != watch.addresses->first) {
          due.emplace_back(watch.onEvent, Event::betterPath);
        }
      }
    }
    for (auto& [onEvent, event] : due) onEvent(event);
  }

  GNetworkMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  std::mutex mutex_;
  std::uint64_t nextID_ = 0;
  std::map<std::uint64_t, Watch> watches_;
};

}  // namespace

std::shared_ptr<HubPathMonitor> makeNetworkPathMonitor() { return std::make_shared<NetworkPathMonitor>(); }

}  // namespace orv::hub
