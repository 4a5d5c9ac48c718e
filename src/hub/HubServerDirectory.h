#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubMessage.h"
#include "kit/FileSystem.h"

namespace orv::kit::json {
class Value;
}

namespace orv::hub {

// One hub server.
struct HubServerAddress {
  std::optional<std::string> id;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::uint16_t> statusPort;  // carried and stored, never used here

  // "<id> <host>:<port>", or "<host>:<port>" without an identifier.
  std::string text() const;

  // The wire form of a hub message ("status_port"): port as a number or decimal text in 1…65535.
  static std::optional<HubServerAddress> parse(const std::optional<JSONValue>& value);
  // The wire form of a hub account service answer: a port given as text is refused.
  static std::optional<HubServerAddress> parseAny(const kit::json::Value& value);

  friend bool operator==(const HubServerAddress&, const HubServerAddress&) = default;
};

// The stored form inside "hub-servers.json" ("statusPort").
kit::json::Value toJson(const HubServerAddress& address);
void fromJson(const kit::json::Value& value, HubServerAddress& out);

// The installed list of hub servers with the certificate they present.
struct HubServerDirectory {
  static constexpr const char* fileName = "hub-servers.json";
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  std::vector<HubServerAddress> servers;
  std::optional<std::string> certificateDER;  // standard base64 on one line
  // An administration token of the hub cluster: written back unchanged, never read, never logged.
  std::optional<std::string> adminToken;

  friend bool operator==(const HubServerDirectory&, const HubServerDirectory&) = default;

  // The certificate's DER bytes; none when absent or not strict base64 (white space included).
  std::optional<std::vector<std::uint8_t>> certificateData() const;
  // The preferred server first, then the others in file order. Forgets the obsolete
  // "hub-preferred-line" setting.
  std::vector<HubServerAddress> orderedServers() const;
  // As orderedServers, with the last server that answered the hub account service moved to the front.
  std::vector<HubServerAddress> loginOrderedServers() const;
  static std::string key(const HubServerAddress& address);

  // root/"hub-servers.json" decoded; none when missing, unreadable, undecodable or without servers.
  static std::optional<HubServerDirectory> load(const std::filesystem::path& root,
                                                kit::FileSystem& fs = kit::FileSystem::real());
  // Writes root/"hub-servers.json" atomically, indented with sorted keys, mode 0600. Throws.
  void save(const std::filesystem::path& root, kit::FileSystem& fs = kit::FileSystem::real()) const;
  // Loads the file of `root`, or falls back to the factory file `bundled` (keeping a damaged file as
  // "hub-servers.json.broken"); installs the result process-wide and returns it.
  static std::optional<HubServerDirectory> install(const std::filesystem::path& root,
                                                   const std::optional<std::filesystem::path>& bundled,
                                                   kit::FileSystem& fs = kit::FileSystem::real());
  // Adopts a server list announced by the hub and writes it to the installed root.
  static void persistServers(const std::vector<HubServerAddress>& servers);

  static std::optional<HubServerDirectory> shared();
  static void setShared(std::optional<HubServerDirectory> directory);

  static std::optional<std::string> preferredServerID();
  static void setPreferredServerID(std::optional<std::string> id);
  static std::optional<std::string> lastGoodServerKey();
  static void setLastGoodServerKey(std::optional<std::string> key);
  static std::optional<std::int64_t> preferredLine();
  static void setPreferredLine(std::optional<std::int64_t> index);
};

kit::json::Value toJson(const HubServerDirectory& directory);
void fromJson(const kit::json::Value& value, HubServerDirectory& out);

}  // namespace orv::hub
