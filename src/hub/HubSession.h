#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::kit {
class SecretItemStore;
namespace json {
class Value;
}
}  // namespace orv::kit

namespace orv::hub {

// A signed-in hub user as the hub hands it back, and the two files in the data root that keep
// sessions between launches: "hub-session.json" (the current session) and "hub-sessions.json" (the
// saved sessions by user name). The files never hold a token: every record is written with
// "token":"" and the token lives in the secret item store, one item per user ID, stored before the
// file. A token found in a file (written by an older build) is used, and moved into the store at the
// next rewrite of that file.
struct HubSession {
  static constexpr const char* fileName = "hub-session.json";
  static constexpr const char* allFileName = "hub-sessions.json";
  // Secret items: this service, the user ID as the account.
  static constexpr const char* tokenService = "orvane28.hub-session-token";
  // A larger session file is unreadable.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  std::string userID;
  std::string username;
  std::string displayName;
  std::string role;
  std::string status;
  std::string token;
  double expiresAt = 0;  // seconds since 1970
  std::optional<bool> hasPassword;

  friend bool operator==(const HubSession&, const HubSession&) = default;

  // The token still has more than a minute to run.
  bool isValid(const kit::Clock& clock) const;
  bool isAdmin() const { return role == "admin" || role == "owner"; }
  bool isOwner() const { return role == "owner"; }
  std::optional<kit::Uuid> userUUID() const { return kit::Uuid::parse(userID); }

  // The current session; none when missing, unreadable, or its token is nowhere to be found.
  static std::optional<HubSession> load(const std::filesystem::path& root, kit::SecretItemStore& secrets,
                                        kit::FileSystem& fs = kit::FileSystem::real());
  // The saved session of a user name, matched by Unicode case folding (of several matches the one
  // spelled exactly as asked, else the first in the file); else the current session when its user
  // name matches.
  static std::optional<HubSession> load(const std::filesystem::path& root, const std::string& username,
                                        kit::SecretItemStore& secrets,
                                        kit::FileSystem& fs = kit::FileSystem::real());
  // The session map; empty when missing or unreadable (one bad member spoils it all). Members whose
  // token is nowhere to be found are left out.
  static std::map<std::string, HubSession> loadAll(const std::filesystem::path& root, kit::SecretItemStore& secrets,
                                                   kit::FileSystem& fs = kit::FileSystem::real());

  // Makes this record the current session and stores it in the map under its exact user name.
  // Throws the secret store's or the file's error (kit::SecretItemError, kit::FileError).
  void save(const std::filesystem::path& root, kit::SecretItemStore& secrets,
            kit::FileSystem& fs = kit::FileSystem::real()) const;
  // Forgets the current session. Reports nothing.
  static void clear(const std::filesystem::path& root, kit::SecretItemStore& secrets,
                    kit::FileSystem& fs = kit::FileSystem::real());
  // Removes the map member of exactly this name (and the current session when it is that user's).
  // Reports nothing.
  static void clear(const std::filesystem::path& root, const std::string& username, kit::SecretItemStore& secrets,
                    kit::FileSystem& fs = kit::FileSystem::real());
};

// The JSON form: seven required keys ("expires_at" a number, written as the shortest text that reads
// back to the same double) and "has_password" when known. Throws kit::json::Error.
kit::json::Value toJson(const HubSession& session);
void fromJson(const kit::json::Value& value, HubSession& out);

}  // namespace orv::hub
