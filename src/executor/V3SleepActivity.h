#pragma once

// Sleep prevention while a signed-in user's switch is on: the per-user switch in
// "Settings/sleep-prevention.json" and the system sleep lock that it holds (on Linux, the descriptor
// systemd-logind hands out for an Inhibit("sleep", …, "block") call; closing it ends the lock).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "executor/V3EditableSettings.h"
#include "kit/Actor.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::executor {

inline constexpr std::string_view kSleepPreventionSchema = "v3.sleep-prevention.v1";

// One stored switch.
struct V3SleepPreference {
  std::string schema;
  kit::Uuid userID;
  bool isEnabled = false;
};

// Decodes a preference document: one JSON object with the string "schema", the UUID text "userID"
// and the boolean "isEnabled", all required. No value for anything else. Never throws.
std::optional<V3SleepPreference> decodeSleepPreference(std::string_view bytes) noexcept;
std::string encodeSleepPreference(const kit::Uuid& userID, bool isEnabled);

// A held sleep lock: owns the descriptor; destroying it closes the descriptor, which ends the lock.
class V3SleepActivity {
 public:
  explicit V3SleepActivity(int fd) noexcept : fd_(fd) {}
  ~V3SleepActivity();
  V3SleepActivity(const V3SleepActivity&) = delete;
  V3SleepActivity& operator=(const V3SleepActivity&) = delete;

 private:
  int fd_;
};

// Takes a sleep lock and returns its descriptor; throws when the system refuses or cannot be asked.
using V3SleepLockTaker = std::function<asio::awaitable<int>()>;

// org.freedesktop.login1.Manager.Inhibit("sleep", "Orvane28", "Orvane28 V3 running tasks", "block") on
// the system bus, through the GLib main loop (which must be running).
asio::awaitable<int> takeLogin1SleepLock();

class V3SleepPreventionRuntime : public kit::Actor, public std::enable_shared_from_this<V3SleepPreventionRuntime> {
 public:
  // `root` is the data root's "Users" folder.
  static std::shared_ptr<V3SleepPreventionRuntime> make(asio::any_io_executor executor, std::filesystem::path root,
                                                        V3SleepLockTaker takeLock = takeLogin1SleepLock,
                                                        kit::FileSystem& fs = kit::FileSystem::real());

  // Ends any held lock, makes the user active, and holds a lock when the user's switch reads on (a
  // switch that cannot be read counts as off). Never fails: a refused lock leaves one log line.
  asio::awaitable<void> activate(kit::Uuid userID);
  // Ends any held lock and forgets the active user.
  asio::awaitable<void> stop();
  asio::awaitable<bool> isPreventingSleep();
  // The settings page's port for the user; keeps the runtime alive. Touches no state.
  V3SleepSettingsConnection connection(kit::Uuid userID);

  // The user's preference path.
  std::filesystem::path url(const kit::Uuid& userID) const;

  V3SleepPreventionRuntime(asio::any_io_executor executor, std::filesystem::path root, V3SleepLockTaker takeLock,
                           kit::FileSystem& fs);

 private:
  asio::awaitable<void> doActivate(kit::Uuid userID);
  asio::awaitable<void> doStop();
  asio::awaitable<bool> doIsPreventingSleep();
  asio::awaitable<V3SleepSettingsSnapshot> doSnapshot(kit::Uuid userID);
  asio::awaitable<void> doSetEnabled(bool enabled, kit::Uuid userID);
  bool load(const kit::Uuid& userID);  // throws V3EditableSettingsError(corrupt)
  void drop();
  asio::awaitable<void> hold();

  std::filesystem::path root_;
  V3SleepLockTaker takeLock_;
  kit::FileSystem& fs_;
  // On the strand.
  std::optional<kit::Uuid> activeUserID_;
  std::unique_ptr<V3SleepActivity> activity_;
  std::uint64_t generation_ = 0;             // raised by every drop
  std::optional<std::uint64_t> takingFor_;   // the generation a lock request in flight was made under
};

}  // namespace orv::executor
