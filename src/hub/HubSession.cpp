#include "hub/HubSession.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/SecretItemStore.h"
#include "kit/Text.h"

namespace orv::hub {

namespace json = kit::json;

namespace {

std::string shortestDoubleText(double value) {
  if (!std::isfinite(value)) throw json::Error(json::ErrorCode::invalidValue, "expires_at", "not a finite number");
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw json::Error(json::ErrorCode::invalidValue, "expires_at", "not writable");
  return std::string(buffer, end);
}

double doubleOf(const json::Value& value) {
  const std::string& text = value.numberText();  // typeMismatch for anything but a number
  double out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(out)) {
    throw json::Error(json::ErrorCode::dataCorrupted, "", "not a double: " + text);
  }
  return out;
}

// One record as it stands in a file, with whether its token was written there.
struct StoredSession {
  std::string name;  // the map member's name (the current session: its user name)
  HubSession session;
  bool tokenInFile = false;
};

std::optional<json::Value> readDocument(const std::filesystem::path& path, kit::FileSystem& fs) {
  try {
    auto bytes = kit::readFileIfPresent(path, HubSession::kMaxFileBytes, fs);
    if (!bytes) return std::nullopt;
    return json::parse(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<StoredSession> readCurrent(const std::filesystem::path& root, kit::FileSystem& fs) {
  auto document = readDocument(root / HubSession::fileName, fs);
  if (!document) return std::nullopt;
  try {
    StoredSession out;
    out.session = json::decode<HubSession>(*document);
    out.name = out.session.username;
    out.tokenInFile = !out.session.token.empty();
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The map's members in file order; empty when the file is missing or any member is unreadable.
std::vector<StoredSession> readMap(const std::filesystem::path& root, kit::FileSystem& fs) {
  auto document = readDocument(root / HubSession::allFileName, fs);
  if (!document || !document->isObject()) return {};
  std::vector<StoredSession> out;
  try {
    for (const auto& [name, value] : document->asObject()) {
      StoredSession member;
      member.name = name;
      member.session = json::decode<HubSession>(value);
      member.tokenInFile = !member.session.token.empty();
      out.push_back(std::move(member));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

void storeToken(kit::SecretItemStore& secrets, const HubSession& session) {
  if (!secrets.update(HubSession::tokenService, session.userID, session.token)) {
    secrets.add(HubSession::tokenService, session.userID, session.token);
  }
}

// Fills in the token from the secret store; false when there is none anywhere.
bool resolveToken(kit::SecretItemStore& secrets, StoredSession& stored) {
  if (stored.tokenInFile) return true;
  try {
    auto token = secrets.copy(HubSession::tokenService, stored.session.userID);
    if (!token) return false;
    stored.session.token = std::move(*token);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The file form of a record: the token left out, unless it could not be moved into the store (then
// it stays where it was rather than being lost).
json::Value fileForm(const StoredSession& stored, kit::SecretItemStore& secrets) {
  HubSession written = stored.session;
  if (stored.tokenInFile) {
    try {
      storeToken(secrets, stored.session);
      written.token.clear();
    } catch (const std::exception&) {
    }
  } else {
    written.token.clear();
  }
  return toJson(written);
}

void writeMap(const std::filesystem::path& root, const std::vector<StoredSession>& members,
              kit::SecretItemStore& secrets, kit::FileSystem& fs) {
  json::Value document = json::Value::object();
  for (const auto& member : members) document.set(member.name, fileForm(member, secrets));
  kit::AtomicFile::write(root / HubSession::allFileName, json::write(document), fs);
}

// Deletes the token item of a user ID that no longer stands in either file.
void forgetTokenIfUnused(const std::filesystem::path& root, const std::string& userID,
                         kit::SecretItemStore& secrets, kit::FileSystem& fs) {
  if (auto current = readCurrent(root, fs); current && current->session.userID == userID) return;
  for (const auto& member : readMap(root, fs)) {
    if (member.session.userID == userID) return;
  }
  try {
    secrets.remove(HubSession::tokenService, userID);
  } catch (const std::exception&) {
  }
}

}  // namespace

json::Value toJson(const HubSession& session) {
  return json::ObjectWriter()
      .field("user_id", session.userID)
      .field("username", session.username)
      .field("display_name", session.displayName)
      .field("role", session.role)
      .field("status", session.status)
      .field("token", session.token)
      .field("expires_at", json::Value::number(shortestDoubleText(session.expiresAt)))
      .field("has_password", session.hasPassword)
      .take();
}

void fromJson(const json::Value& value, HubSession& out) {
  const json::ObjectReader reader(value);
  out.userID = reader.required<std::string>("user_id");
  out.username = reader.required<std::string>("username");
  out.displayName = reader.required<std::string>("display_name");
  out.role = reader.required<std::string>("role");
  out.status = reader.required<std::string>("status");
  out.token = reader.required<std::string>("token");
  try {
    out.expiresAt = doubleOf(reader.required<json::Value>("expires_at"));
  } catch (const json::Error& error) {
    throw error.inKey("expires_at");
  }
  out.hasPassword = reader.optional<bool>("has_password");
}

bool HubSession::isValid(const kit::Clock& clock) const { return expiresAt > clock.now().secondsSince1970 + 60; }

std::optional<HubSession> HubSession::load(const std::filesystem::path& root, kit::SecretItemStore& secrets,
                                           kit::FileSystem& fs) {
  auto current = readCurrent(root, fs);
  if (!current || !resolveToken(secrets, *current)) return std::nullopt;
  return std::move(current->session);
}

std::map<std::string, HubSession> HubSession::loadAll(const std::filesystem::path& root,
                                                      kit::SecretItemStore& secrets, kit::FileSystem& fs) {
  std::map<std::string, HubSession> out;
  for (auto& member : readMap(root, fs)) {
    if (resolveToken(secrets, member)) out.emplace(member.name, std::move(member.session));
  }
  return out;
}

std::optional<HubSession> HubSession::load(const std::filesystem::path& root, const std::string& username,
                                           kit::SecretItemStore& secrets, kit::FileSystem& fs) {
  std::optional<StoredSession> found;
  for (auto& member : readMap(root, fs)) {
    if (member.name == username) {
      found = std::move(member);
      break;
    }
    if (!found && kit::text::equalsIgnoringCase(member.name, username)) found = std::move(member);
  }
  if (found && resolveToken(secrets, *found)) return std::move(found->session);
  auto current = load(root, secrets, fs);
  if (current && kit::text::equalsIgnoringCase(current->username, username)) return current;
  return std::nullopt;
}

void HubSession::save(const std::filesystem::path& root, kit::SecretItemStore& secrets, kit::FileSystem& fs) const {
  storeToken(secrets, *this);
  HubSession written = *this;
  written.token.clear();
  kit::AtomicFile::write(root / fileName, json::write(toJson(written)), fs);

  auto members = readMap(root, fs);
  StoredSession mine{username, *this, false};
  bool replaced = false;
  for (auto& member : members) {
    if (member.name == username) {
      member = mine;
      replaced = true;
    }
  }
  if (!replaced) members.push_back(std::move(mine));
  writeMap(root, members, secrets, fs);
}

void HubSession::clear(const std::filesystem::path& root, kit::SecretItemStore& secrets, kit::FileSystem& fs) {
  auto current = readCurrent(root, fs);
  fs.unlink(root / fileName);
  if (current) forgetTokenIfUnused(root, current->session.userID, secrets, fs);
}

void HubSession::clear(const std::filesystem::path& root, const std::string& username, kit::SecretItemStore& secrets,
                       kit::FileSystem& fs) {
  auto members = readMap(root, fs);
  std::optional<std::string> removedUserID;
  std::erase_if(members, [&](const StoredSession& member) {
    if (member.name != username) return false;
    removedUserID = member.session.userID;
    return true;
  });
  try {
    writeMap(root, members, secrets, fs);
  } catch (const std::exception&) {
  }
  if (auto current = readCurrent(root, fs); current && current->session.username == username) {
    clear(root, secrets, fs);
  }
  if (removedUserID) forgetTokenIfUnused(root, *removedUserID, secrets, fs);
}

}  // namespace orv::hub
