#include "hub/HubServerDirectory.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>

#include "hub/HubSettings.h"
#include "kit/AtomicFile.h"
#include "kit/Base64.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::hub {

namespace json = kit::json;

namespace {

constexpr const char* kPreferredServerKey = "hub-preferred-server";
constexpr const char* kLastGoodServerKey = "hub-last-good-server";
constexpr const char* kObsoletePreferredLineKey = "hub-preferred-line";

struct SharedDirectory {
  std::mutex lock;
  std::optional<HubServerDirectory> directory;
  std::optional<std::filesystem::path> root;
  kit::FileSystem* fs = &kit::FileSystem::real();
};

SharedDirectory& sharedState() {
  static SharedDirectory state;
  return state;
}

std::optional<double> jsonNumber(const json::Value& value) {
  if (!value.isNumber()) return std::nullopt;
  const std::string& text = value.numberText();
  double x = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), x);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return x;
}

std::optional<std::uint16_t> portIn1To65535(std::optional<std::int64_t> value) {
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint16_t> numberPort(const json::Value* value) {
  if (!value) return std::nullopt;
  auto x = jsonNumber(*value);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  double whole = std::trunc(*x);
  if (whole < 1 || whole > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(whole);
}

}  // namespace

std::string HubServerAddress::text() const {
  std::string out = id ? *id + " " : std::string();
  return out + host + ":" + std::to_string(port);
}

std::optional<HubServerAddress> HubServerAddress::parse(const std::optional<JSONValue>& value) {
  if (!value || !value->object()) return std::nullopt;
  auto host = (*value)["host"];
  std::optional<std::string> hostText = host ? host->string() : std::nullopt;
  if (!hostText) return std::nullopt;
  auto portValue = (*value)["port"];
  auto port = portIn1To65535(portValue ? portValue->integer() : std::nullopt);
  if (!port) return std::nullopt;
  HubServerAddress out;
  out.host = std::move(*hostText);
  out.port = *port;
  if (auto status = (*value)["status_port"]) out.statusPort = portIn1To65535(status->integer());
  if (auto id = (*value)["id"]) out.id = id->string();
  return out;
}

std::optional<HubServerAddress> HubServerAddress::parseAny(const json::Value& value) {
  if (!value.isObject()) return std::nullopt;
  const json::Value* host = value.find("host");
  if (!host || !host->isString()) return std::nullopt;
  auto port = numberPort(value.find("port"));
  if (!port) return std::nullopt;
  HubServerAddress out;
  out.host = host->asString();
  out.port = *port;
  out.statusPort = numberPort(value.find("status_port"));
  if (const json::Value* id = value.find("id"); id && id->isString()) out.id = id->asString();
  return out;
}

json::Value toJson(const HubServerAddress& address) {
  return json::ObjectWriter()
      .field("id", address.id)
      .field("host", address.host)
      .field("port", address.port)
      .field("statusPort", address.statusPort)
      .take();
}

void fromJson(const json::Value& value, HubServerAddress& out) {
  const json::ObjectReader reader(value);
  out.id = reader.optional<std::string>("id");
  out.host = reader.required<std::string>("host");
  out.port = reader.required<std::uint16_t>("port");
  out.statusPort = reader.optional<std::uint16_t>("statusPort");
}

json::Value toJson(const HubServerDirectory& directory) {
  return json::ObjectWriter()
      .field("servers", directory.servers)
      .field("certificate_der", directory.certificateDER)
      .field("admin_token", directory.adminToken)
      .take();
}

void fromJson(const json::Value& value, HubServerDirectory& out) {
  const json::ObjectReader reader(value);
  out.servers = reader.required<std::vector<HubServerAddress>>("servers");
  out.certificateDER = reader.optional<std::string>("certificate_der");
  out.adminToken = reader.optional<std::string>("admin_token");
}

std::optional<std::vector<std::uint8_t>> HubServerDirectory::certificateData() const {
  if (!certificateDER) return std::nullopt;
  return kit::base64::decode(*certificateDER);
}

std::vector<HubServerAddress> HubServerDirectory::orderedServers() const {
  hubSettings()->remove(kObsoletePreferredLineKey);
  auto preferred = preferredServerID();
  if (preferred) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (servers[i].id == preferred) {
        std::vector<HubServerAddress> out{servers[i]};
        for (std::size_t j = 0; j < servers.size(); ++j) {
          if (j != i) out.push_back(servers[j]);
        }
        return out;
      }
    }
  }
  return servers;
}

std::vector<HubServerAddress> HubServerDirectory::loginOrderedServers() const {
  auto out = orderedServers();
  if (auto lastGood = lastGoodServerKey()) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (key(out[i]) == *lastGood) {
        if (i != 0) {
          HubServerAddress first = out[i];
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
          out.insert(out.begin(), std::move(first));
        }
        break;
      }
    }
  }
  return out;
}

std::string HubServerDirectory::key(const HubServerAddress& address) {
  if (address.id) return *address.id;
  return address.host + ":" + std::to_string(address.port);
}

namespace {

std::optional<HubServerDirectory> decodeDirectory(const std::string& text) {
  try {
    auto directory = json::decodeText<HubServerDirectory>(text);
    if (directory.servers.empty()) return std::nullopt;
    return directory;
  } catch (const kit::Error&) {
    return std::nullopt;
  }
}

std::optional<HubServerDirectory> readDirectory(const std::filesystem::path& file, kit::FileSystem& fs) {
  try {
    auto text = kit::readFileIfPresent(file, HubServerDirectory::kMaxFileBytes, fs);
    if (!text) return std::nullopt;
    return decodeDirectory(*text);
  } catch (const kit::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<HubServerDirectory> HubServerDirectory::load(const std::filesystem::path& root, kit::FileSystem& fs) {
  return readDirectory(root / fileName, fs);
}

void HubServerDirectory::save(const std::filesystem::path& root, kit::FileSystem& fs) const {
  kit::ensureDirectory(root, fs);
  std::string text = json::write(toJson(*this), {.indent = true, .sortKeys = true});
  kit::AtomicFile::write(root / fileName, text, fs);
}

std::optional<HubServerDirectory> HubServerDirectory::install(const std::filesystem::path& root,
                                                              const std::optional<std::filesystem::path>& bundled,
                                                              kit::FileSystem& fs) {
  std::optional<HubServerDirectory> directory = load(root, fs);
  if (!directory && bundled) {
    if (auto factory = readDirectory(*bundled, fs)) {
      const std::filesystem::path target = root / fileName;
      kit::FileStatus status;
      if (fs.stat(target, status, false) == 0) {
        std::filesystem::path broken = target;
        broken += ".broken";
        (void)fs.unlink(broken);
        (void)fs.rename(target, broken);
      }
      try {
        factory->save(root, fs);
      } catch (const kit::Error&) {
        // The factory list is used all the same; the file is written again with the next change.
      }
      directory = std::move(factory);
    }
  }
  auto& state = sharedState();
  std::lock_guard lock(state.lock);
  state.directory = directory;
  state.root = root;
  state.fs = &fs;
  return directory;
}

void HubServerDirectory::persistServers(const std::vector<HubServerAddress>& servers) {
  auto& state = sharedState();
  HubServerDirectory updated;
  std::optional<std::filesystem::path> root;
  kit::FileSystem* fs = nullptr;
  {
    std::lock_guard lock(state.lock);
    if (!state.directory || servers.empty() || state.directory->servers == servers) return;
    state.directory->servers = servers;
    updated = *state.directory;
    root = state.root;
    fs = state.fs;
  }
  if (!root) return;
  try {
    updated.save(*root, *fs);
  } catch (const kit::Error&) {
    // The list in memory is updated; the file follows with the next change.
  }
}

std::optional<HubServerDirectory> HubServerDirectory::shared() {
  auto& state = sharedState();
  std::lock_guard lock(state.lock);
  return state.directory;
}

void HubServerDirectory::setShared(std::optional<HubServerDirectory> directory) {
  auto& state = sharedState();
  std::lock_guard lock(state.lock);
  state.directory = std::move(directory);
}

std::optional<std::string> HubServerDirectory::preferredServerID() { return hubSettings()->string(kPreferredServerKey); }

void HubServerDirectory::setPreferredServerID(std::optional<std::string> id) {
  hubSettings()->set(kPreferredServerKey, std::move(id));
}

std::optional<std::string> HubServerDirectory::lastGoodServerKey() { return hubSettings()->string(kLastGoodServerKey); }

void HubServerDirectory::setLastGoodServerKey(std::optional<std::string> key) {
  hubSettings()->set(kLastGoodServerKey, std::move(key));
}

std::optional<std::int64_t> HubServerDirectory::preferredLine() {
  hubSettings()->remove(kObsoletePreferredLineKey);
  auto preferred = preferredServerID();
  auto directory = shared();
  if (!preferred || !directory) return std::nullopt;
  for (std::size_t i = 0; i < directory->servers.size(); ++i) {
    if (directory->servers[i].id == preferred) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

void HubServerDirectory::setPreferredLine(std::optional<std::int64_t> index) {
  auto directory = shared();
  if (index && directory && *index >= 0 && static_cast<std::size_t>(*index) < directory->servers.size()) {
    setPreferredServerID(directory->servers[static_cast<std::size_t>(*index)].id);
    return;
  }
  setPreferredServerID(std::nullopt);
}

}  // namespace orv::hub
