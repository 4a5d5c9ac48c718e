#pragma once

// "configuration.json" of the distributor node, with its secrets in the desktop's secret store: the
// hub token under the configuration's identity and each proxy password under the proxy's id, both
// with the service "orvane28.distributor". The document holds those keys as "".

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>

#include "distributor/DistributorConfiguration.h"
#include "kit/Asio.h"
#include "kit/Json.h"
#include "kit/SecretItemStore.h"

namespace orv::distributor {

class DistributorConfigurationFile {
 public:
  static constexpr std::string_view kFileName = "configuration.json";
  static constexpr const char* kSecretService = "orvane28.distributor";
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  // `blockingPool` runs the file and secret store calls.
  DistributorConfigurationFile(std::filesystem::path path, std::shared_ptr<kit::SecretItemStore> secrets,
                               asio::any_io_executor blockingPool);

  const std::filesystem::path& path() const { return path_; }

  // The stored configuration, or no value when the file does not exist. An empty token (unless the
  // node is bound to a hub login, which supplies the credential) and each empty proxy password are
  // taken from the secret store when it has them; a secret still written in the document is kept as
  // it is. Throws the file's error, the decoder's error or the store's error; the file stays as it is.
  asio::awaitable<std::optional<DistributorConfiguration>> load(bool boundToHubLogin) const;

  // Moves the secrets into the store (a non-empty one stored, an empty one removed; the token is left
  // alone while bound to a hub login), then writes the document atomically (mode 0600) with those keys
  // as "", keeping the top-level members of the stored document that this version does not write (a
  // newer program's settings). The file is not written when the stored document already says the
  // same. A store failure fails the save before the file is written.
  asio::awaitable<void> save(DistributorConfiguration configuration, bool boundToHubLogin) const;

  // The same on the calling thread.
  std::optional<DistributorConfiguration> loadNow(bool boundToHubLogin) const;
  void saveNow(const DistributorConfiguration& configuration, bool boundToHubLogin) const;
  // The document alone, as saveNow writes it, with the secret store untouched.
  void writeDocumentNow(const DistributorConfiguration& configuration) const;

  // The document text of a configuration as written: compact, secrets blanked.
  static std::string documentText(const DistributorConfiguration& configuration);
  // The document written over `stored` (the file's document, when it holds a JSON object): that of
  // documentText, followed by the members of `stored` whose keys this version never writes.
  static kit::json::Value documentOver(const DistributorConfiguration& configuration, const kit::json::Value* stored);

 private:
  // The stored document when it can be read, and the document to write over it.
  std::pair<std::optional<kit::json::Value>, kit::json::Value> documentToWrite(
      const DistributorConfiguration& configuration) const;

  std::filesystem::path path_;
  std::shared_ptr<kit::SecretItemStore> secrets_;
  asio::any_io_executor blockingPool_;
};

}  // namespace orv::distributor
