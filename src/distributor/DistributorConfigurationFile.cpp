#include "distributor/DistributorConfigurationFile.h"

#include <utility>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/Service.h"

namespace orv::distributor {

namespace {

void storeConfigurationSecret(kit::SecretItemStore& store, const kit::Uuid& owner,
                              const std::string& secret) {
  const std::string service = DistributorConfigurationFile::kSecretService;
  const std::string account = owner.upperString();
  if (secret.empty()) {
    store.remove(service, account);
  } else if (!store.update(service, account, secret)) {
    store.add(service, account, secret);
  }
}

std::optional<std::string> storedConfigurationSecret(kit::SecretItemStore& store, const kit::Uuid& owner) {
  return store.copy(DistributorConfigurationFile::kSecretService, owner.upperString());
}

}  // namespace

DistributorConfigurationFile::DistributorConfigurationFile(std::filesystem::path path,
                                                           std::shared_ptr<kit::SecretItemStore> secrets,
                                                           asio::any_io_executor blockingPool)
    : path_(std::move(path)), secrets_(std::move(secrets)), blockingPool_(std::move(blockingPool)) {}

std::string DistributorConfigurationFile::documentText(const DistributorConfiguration& configuration) {
  DistributorConfiguration blanked = configuration;
  blanked.token.clear();
  for (DistributorProxy& proxy : blanked.proxies) proxy.password.clear();
  return kit::json::encodeText(blanked);
}

kit::json::Value DistributorConfigurationFile::documentOver(const DistributorConfiguration& configuration,
                                                            const kit::json::Value* stored) {
  kit::json::Value document = kit::json::parse(documentText(configuration));
  if (stored == nullptr || !stored->isObject()) return document;
  // The keys this version writes: every key of a configuration that has each optional member set.
  DistributorConfiguration full = configuration;
  full.oddsCheck = std::string();
  kit::json::carryUnknownMembers(document, *stored, toJson(full));
  return document;
}

std::optional<DistributorConfiguration> DistributorConfigurationFile::loadNow(bool boundToHubLogin) const {
  const auto text = kit::readFileIfPresent(path_, kMaxBytes);
  if (!text) return std::nullopt;
  auto configuration = kit::json::decodeText<DistributorConfiguration>(*text);
  if (configuration.token.empty() && !boundToHubLogin) {
    if (auto token = storedConfigurationSecret(*secrets_, configuration.identity))
      configuration.token = std::move(*token);
  }
  for (DistributorProxy& proxy : configuration.proxies) {
    if (!proxy.password.empty()) continue;
    if (auto password = storedConfigurationSecret(*secrets_, proxy.id)) proxy.password = std::move(*password);
  }
  return configuration;
}

void DistributorConfigurationFile::saveNow(const DistributorConfiguration& configuration,
                                           bool boundToHubLogin) const {
  // Encoded first: a configuration that cannot be written touches neither the store nor the file.
  const auto [stored, document] = documentToWrite(configuration);
  if (!boundToHubLogin) storeConfigurationSecret(*secrets_, configuration.identity, configuration.token);
  for (const DistributorProxy& proxy : configuration.proxies)
    storeConfigurationSecret(*secrets_, proxy.id, proxy.password);
  if (stored && *stored == document) return;
  kit::AtomicFile::write(path_, kit::json::write(document));
}

void DistributorConfigurationFile::writeDocumentNow(const DistributorConfiguration& configuration) const {
  const auto [stored, document] = documentToWrite(configuration);
  if (stored && *stored == document) return;
  kit::AtomicFile::write(path_, kit::json::write(document));
}

std::pair<std::optional<kit::json::Value>, kit::json::Value> DistributorConfigurationFile::documentToWrite(
    const DistributorConfiguration& configuration) const {
  // The stored document, as far as it can be read: what it holds beyond our keys is written back.
  std::optional<kit::json::Value> stored;
  try {
    if (const auto text = kit::readFileIfPresent(path_, kMaxBytes)) stored = kit::json::parse(*text);
  } catch (const kit::json::Error&) {
    stored.reset();  // nothing of it can be kept
  }
  auto document = documentOver(configuration, stored ? &*stored : nullptr);
  return {std::move(stored), std::move(document)};
}

asio::awaitable<std::optional<DistributorConfiguration>> DistributorConfigurationFile::load(
    bool boundToHubLogin) const {
  co_return co_await kit::runBlocking(
      blockingPool_, [path = path_, secrets = secrets_, pool = blockingPool_, boundToHubLogin] {
        return DistributorConfigurationFile(path, secrets, pool).loadNow(boundToHubLogin);
      });
}

asio::awaitable<void> DistributorConfigurationFile::save(DistributorConfiguration configuration,
                                                         bool boundToHubLogin) const {
  co_await kit::runBlocking(blockingPool_, [path = path_, secrets = secrets_, pool = blockingPool_,
                                            configuration = std::move(configuration), boundToHubLogin] {
    DistributorConfigurationFile(path, secrets, pool).saveNow(configuration, boundToHubLogin);
  });
}

}  // namespace orv::distributor
