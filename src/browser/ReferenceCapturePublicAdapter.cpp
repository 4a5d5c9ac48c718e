#include "browser/ReferenceCapturePublicAdapter.h"

#include "capture/AccountAPITemplate.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/AccountPassiveCaptureScript.h"
#include "capture/CaptureFileError.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"

namespace orv::browser {
namespace {

constexpr std::size_t kRefreshOddsDocumentByteLimit = 1 << 20;

std::optional<capture::AccountTemplateRefreshOddsContractDocument> readRefreshOddsDocument(
    const std::filesystem::path& accountDirectory) {
  try {
    const auto bytes = kit::readFileIfPresent(
        accountDirectory / capture::AccountTemplateRefreshOddsContractDocument::fileName, kRefreshOddsDocumentByteLimit);
    if (!bytes) return std::nullopt;
    return kit::json::decodeText<capture::AccountTemplateRefreshOddsContractDocument>(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

const std::set<std::string>& ReferenceCapturePublicAdapter::requiredTargetKeys() {
  static const std::set<std::string> keys = {
      "shared:member_account",         "shared:pan_type",
      "shared:credit",                 "shared:unsettled",
      "shared:queryresult",            "shared:current_install",
      "shared:account_information",    "shared:history_result",
      "shared:logout",                 "orvane20:main_confirmbet",
      "orvane20:single_confirmbet",    "orvane_disk:main_confirmbet",
      "orvane_disk:single_confirmbet", "orvane20:main_loaddata",
      "orvane20:main_refreshodds",     "orvane20:single_loaddata",
      "orvane20:single_refreshodds",   "orvane_disk:main_loaddata",
      "orvane_disk:main_refreshodds",  "orvane_disk:single_loaddata",
      "orvane_disk:single_refreshodds", "shared:uncheck_list",
      "shared:uncheck_page",           "shared:today_settled",
      "shared:report_query"};
  return keys;
}

std::string ReferenceCapturePublicAdapter::scriptSource(std::string_view accountID, std::uint64_t generation) {
  return capture::AccountPassiveCaptureScript::makeSource(foundation::AccountInstanceID::validating(accountID),
                                                          generation);
}

asio::awaitable<void> ReferenceCapturePublicAdapter::record(SanitizedObservation observation, std::string accountID,
                                                            std::string platformAccount, std::string approvedOrigin,
                                                            std::filesystem::path directory, const kit::Clock& clock) {
  auto id = foundation::AccountInstanceID::validating(accountID);
  capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(directory), clock);
  co_await store.recordSanitized(capture::AccountSanitizedCapture{
      std::move(id), std::move(platformAccount), std::move(approvedOrigin), std::move(observation.endpoint),
      std::move(observation.path), std::move(observation.accountInformation),
      std::move(observation.informationContract), std::move(observation.realtimeContract),
      std::move(observation.oddsContract), std::move(observation.submissionContract),
      std::move(observation.unsettledContract), clock.now()});
}

asio::awaitable<std::string> ReferenceCapturePublicAdapter::savePlatformTemplate(
    std::string accountID, std::string sourceAccountName, std::string templateName,
    std::filesystem::path accountDirectory, std::filesystem::path templateDirectory, bool overwriteExisting,
    const kit::Clock& clock) {
  const auto id = foundation::AccountInstanceID::validating(accountID);
  const auto executor = co_await asio::this_coro::executor;
  std::optional<capture::AccountCapturedAPIConfigurationSnapshot> snapshot;
  {
    capture::AccountCapturedAPIConfigurationStore store(executor, accountDirectory, clock);
    snapshot = co_await store.load(id);
  }
  if (!snapshot || !capture::AccountCapturedExecutionContractGate::isFullyCaptured(*snapshot)) {
    throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileReadCorruptFile);
  }
  const auto document = readRefreshOddsDocument(accountDirectory);
  if (!document || !document->isComplete()) {
    throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileReadCorruptFile);
  }
  auto template_ = capture::AccountAPITemplate::make(templateName, std::move(sourceAccountName), *snapshot,
                                                     document->completeContracts(), clock.now());
  capture::AccountAPITemplateStore templates(executor, std::move(templateDirectory));
  if (!(co_await templates.contains(templateName)) || overwriteExisting) {
    co_return co_await templates.save(std::move(template_));
  }
  co_return capture::AccountAPITemplateFolder::filename(templateName);
}

asio::awaitable<bool> ReferenceCapturePublicAdapter::hasPlatformTemplate(std::string name,
                                                                          std::filesystem::path templateDirectory) {
  capture::AccountAPITemplateStore templates(co_await asio::this_coro::executor, std::move(templateDirectory));
  co_return co_await templates.contains(std::move(name));
}

asio::awaitable<void> ReferenceCapturePublicAdapter::applyPlatformTemplate(
    std::string name, std::string accountID, std::string platformAccount, std::string approvedOrigin,
    std::filesystem::path accountDirectory, std::filesystem::path templateDirectory, const kit::Clock& clock) {
  auto id = foundation::AccountInstanceID::validating(accountID);
  const auto executor = co_await asio::this_coro::executor;
  std::optional<capture::AccountAPITemplate> found;
  {
    capture::AccountAPITemplateStore templates(executor, std::move(templateDirectory));
    for (auto& candidate : co_await templates.list()) {
      if (candidate.name == name) {
        found = std::move(candidate);
        break;
      }
    }
  }
  if (!found) throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileNoSuchFile);

  capture::AccountTemplateRefreshOddsContractDocument document;
  if (found->refreshOddsRequestContracts) document.contracts = *found->refreshOddsRequestContracts;
  if (!document.isComplete()) throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileReadCorruptFile);

  const auto& categories = capture::AccountAPITemplateCategories::allCases();
  auto data = capture::AccountAPITemplate::makeCapturedConfigurationData(
      *found, std::vector(categories.begin(), categories.end()), platformAccount, approvedOrigin, clock.now());
  {
    capture::AccountCapturedAPIConfigurationStore store(executor, accountDirectory, clock);
    co_await store.importExternalData(std::move(data), std::move(id), std::move(platformAccount),
                                      std::move(approvedOrigin));
  }
  kit::AtomicFile::write(accountDirectory / capture::AccountTemplateRefreshOddsContractDocument::fileName,
                         kit::json::write(toJson(document), {.indent = true, .sortKeys = true}));
}

}  // namespace orv::browser
