#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <fstream>

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::capture {
namespace {

using foundation::AccountInstanceID;
using Folder = AccountCapturedAPIConfigurationFolder;

const AccountInstanceID kAccount = *AccountInstanceID::make("acct-000000000001");
const AccountInstanceID kOther = *AccountInstanceID::make("acct-000000000002");

std::string readText(const std::filesystem::path& path) { return kit::readFile(path, 1 << 22); }
void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

CaptureFileErrorCode fileErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CaptureFileError& error) {
    return error.fileCode();
  }
  ADD_FAILURE() << "no file error";
  return CaptureFileErrorCode::fileNoSuchFile;
}

class AccountCapturedAPIConfigurationStoreTest : public ::testing::Test {
 protected:
  AccountSanitizedCapture capture(std::string endpoint, std::string path, std::string login = "Player01") {
    return {kAccount, std::move(login), "https://site.test", std::move(endpoint), std::move(path),
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kit::Instant{1700000000}};
  }
  std::filesystem::path idFile(const AccountInstanceID& id = kAccount) const {
    return dir_.path() / "captured-api" / (id.rawValue() + ".json");
  }

  orv::test::TempDir dir_;
  kit::VirtualClock clock_{kit::Instant{1710000000}};
  Folder folder_{dir_.path() / "captured-api", clock_};
};

TEST_F(AccountCapturedAPIConfigurationStoreTest, FingerprintBindsTheTrimmedLowerCaseLogin) {
  EXPECT_EQ(Folder::platformAccountFingerprint("abc"),
            "ba805c6889b7efaed80fe1ea253263b46a8bc6ec1261dc3ed04c2af52149a11a");
  EXPECT_EQ(Folder::platformAccountFingerprint("  ABC\n"), Folder::platformAccountFingerprint("abc"));
  EXPECT_EQ(Folder::platformAccountFingerprint(" \t"), "");
  // Composed and decomposed forms are one login.
  EXPECT_EQ(Folder::platformAccountFingerprint("caf\xC3\xA9"), Folder::platformAccountFingerprint("cafe\xCC\x81"));
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, RefusedObservationsWriteNothing) {
  struct Case {
    std::string login, origin, endpoint, path;
  };
  const Case cases[] = {
      {" ", "https://site.test", "queryResult", "/p"},         {"p", "http://site.test", "queryResult", "/p"},
      {"p", "HTTPS://site.test", "queryResult", "/p"},        {"p", "https://u@site.test", "queryResult", "/p"},
      {"p", "https://site.test", "queryResult", "/p?x=1"},    {"p", "https://site.test", "queryResult", "/p#x"},
      {"p", "https://site.test", "queryResult", "p"},         {"p", "https://site.test", "QueryResult", "/p"},
      {"p", "https://site.test", "unknown", "/p"},
  };
  for (const Case& c : cases) {
    auto observation = capture(c.endpoint, c.path, c.login);
    observation.approvedOrigin = c.origin;
    folder_.recordSanitized(observation);
    EXPECT_FALSE(std::filesystem::exists(idFile())) << c.login << c.origin << c.endpoint << c.path;
  }
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, FirstCaptureCreatesAPrivateIdNamedFileBoundToTheLogin) {
  folder_.recordSanitized(capture("queryResult", "/PlaceBet/QueryResult"));
  ASSERT_TRUE(std::filesystem::exists(idFile()));
  EXPECT_EQ(modeOf(idFile()), 0600U);
  EXPECT_EQ(modeOf(idFile().parent_path()), 0700U);
  auto loaded = *folder_.load(kAccount);
  EXPECT_EQ(loaded.platformAccountFingerprint, Folder::platformAccountFingerprint("player01"));
  EXPECT_EQ(loaded.endpointPaths, (EndpointPaths{{"queryResult", {"/PlaceBet/QueryResult"}}}));
  EXPECT_EQ(loaded.updatedAt, (kit::Instant{1700000000}));

  const std::string before = readText(idFile());
  folder_.recordSanitized(capture("logout", "/Member/Logout", "someone-else"));
  EXPECT_EQ(readText(idFile()), before);
  folder_.recordSanitized(capture("queryResult", "/A", " PLAYER01 "));
  folder_.recordSanitized(capture("queryResult", "/A"));
  EXPECT_EQ(folder_.load(kAccount)->endpointPaths.at("queryResult"),
            (std::vector<std::string>{"/A", "/PlaceBet/QueryResult"}));
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, PathsAreCutForTheListAndCappedPerEndpoint) {
  const std::string longPath = "/PlaceBet/QueryResult/" + std::string(578, 'x');
  auto observation = capture("queryResult", longPath);
  observation.realtimeRequestContract = AccountCapturedRealtimeContract{AccountRealtimeReadEndpoint::queryResult,
                                                                        {"GET", longPath, {}, {}}};
  // 600 bytes is past the request contract's own 512-byte limit, so it cannot be stored; the list
  // keeps the first 512 characters.
  folder_.recordSanitized(observation);
  EXPECT_EQ(folder_.load(kAccount)->endpointPaths.at("queryResult").front(), longPath.substr(0, 512));

  for (int i = 0; i < 130; ++i) folder_.recordSanitized(capture("logout", "/Member/Logout/" + std::to_string(1000 + i)));
  const auto paths = folder_.load(kAccount)->endpointPaths.at("logout");
  EXPECT_EQ(paths.size(), Folder::maximumPathsPerEndpoint);
  EXPECT_EQ(paths.back(), "/Member/Logout/1127");
  folder_.recordSanitized(capture("logout", "/Member/Logout/1000"));
  EXPECT_EQ(folder_.load(kAccount)->endpointPaths.at("logout").size(), Folder::maximumPathsPerEndpoint);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, ContractsAreStoredOnlyWhenCompleteAndOnTheirOwnPath) {
  auto observation = capture("refreshOdds", "/PlaceBet/RefreshOdds");
  observation.oddsRequestContract = AccountCapturedOddsContract{
      AccountRealtimeOddsEndpoint::mainOdds, {"POST", "/PlaceBet/RefreshOdds", {}, {{"midCode", "HZ"}}}};
  folder_.recordSanitized(observation);
  EXPECT_FALSE(folder_.load(kAccount)->oddsRequestContracts);

  observation = capture("queryResult", "/PlaceBet/QueryResult");
  observation.realtimeRequestContract =
      AccountCapturedRealtimeContract{AccountRealtimeReadEndpoint::queryResult, {"GET", "/member/PlaceBet/QueryResult", {}, {}}};
  folder_.recordSanitized(observation);
  EXPECT_FALSE(folder_.load(kAccount)->realtimeRequestContracts);
  observation.realtimeRequestContract->request.path = "/PlaceBet/QueryResult";
  folder_.recordSanitized(observation);
  EXPECT_EQ(folder_.capturedRealtimeEndpoints(kAccount), (std::set{AccountRealtimeReadEndpoint::queryResult}));
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, OnlyTrustworthyMemberInformationIsStoredAndCounted) {
  auto observation = capture("accountInformation", "/Member/info");
  observation.accountInformation = test::information("member01", {"orvane20"});
  observation.accountInformation->products[0].rows[0].rebate = "lots";
  folder_.recordSanitized(observation);
  EXPECT_FALSE(folder_.load(kAccount)->accountInformation);

  observation.accountInformation = test::information("member01", {"orvane20"});
  folder_.recordSanitized(observation);
  observation.accountInformation = test::information("member01", {"orvane_disk"});
  folder_.recordSanitized(observation);
  auto loaded = *folder_.load(kAccount);
  EXPECT_EQ(loaded.informationRevision, 2U);
  EXPECT_TRUE(loaded.accountInformation->isComplete());
  EXPECT_EQ(loaded.informationParserVersion, 2);

  observation.accountInformation = test::information("member02", {"orvane_disk"});
  folder_.recordSanitized(observation);
  loaded = *folder_.load(kAccount);
  EXPECT_EQ(loaded.informationRevision, 3U);
  EXPECT_EQ(loaded.accountInformation->basic.account, "member02");
  EXPECT_EQ(loaded.accountInformation->products.size(), 1U);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, InformationBookkeepingAfterLogin) {
  EXPECT_EQ(fileErrorOf([&] { folder_.recordInformationRefreshFailure(kAccount, kit::Instant{5}); }),
            CaptureFileErrorCode::fileNoSuchFile);
  EXPECT_EQ(fileErrorOf([&] { folder_.setInformationAutoRefresh(true, kAccount); }), CaptureFileErrorCode::fileNoSuchFile);
  EXPECT_EQ(fileErrorOf([&] { folder_.replaceAccountInformationAfterLogin(test::information(), kAccount); }),
            CaptureFileErrorCode::fileReadCorruptFile);
  folder_.recordSanitized(capture("logout", "/Member/Logout"));
  const std::string before = readText(idFile());
  EXPECT_EQ(fileErrorOf([&] {
              folder_.replaceAccountInformationAfterLogin(test::information("m", {"orvane20"}), kAccount);
            }),
            CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_EQ(readText(idFile()), before);

  folder_.recordInformationRefreshFailure(kAccount, kit::Instant{1700000100});
  EXPECT_EQ(folder_.load(kAccount)->informationRefreshFailedAt, (kit::Instant{1700000100}));
  EXPECT_EQ(folder_.replaceAccountInformationAfterLogin(test::information(), kAccount, kit::Instant{1700000200}), 1U);
  const auto loaded = *folder_.load(kAccount);
  EXPECT_FALSE(loaded.informationRefreshFailedAt);
  EXPECT_EQ(folder_.runtimeSnapshot(kAccount).revision, 1U);

  // A revision at its largest value throws and writes nothing.
  auto stored = *folder_.load(kAccount);
  stored.informationRevision = std::numeric_limits<std::uint64_t>::max();
  writeText(idFile(), document::encode(stored));
  const std::string atMaximum = readText(idFile());
  EXPECT_THROW(folder_.replaceAccountInformationAfterLogin(test::information(), kAccount), CaptureFileError);
  auto more = capture("accountInformation", "/Member/info");
  more.accountInformation = test::information();
  EXPECT_THROW(folder_.recordSanitized(more), CaptureFileError);
  EXPECT_EQ(readText(idFile()), atMaximum);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, FilesAreFoundByIdNameOrContentAndStaleInformationIsDropped) {
  auto other = test::fullyCaptured(kOther.rawValue());
  writeText(idFile(), document::encode(other));
  EXPECT_EQ(folder_.existingFileURL(kAccount), idFile());
  EXPECT_FALSE(folder_.load(kAccount));
  // The ID-name file holds another account's document: it is never overwritten.
  const std::string foreign = readText(idFile());
  EXPECT_EQ(fileErrorOf([&] { folder_.recordSanitized(capture("logout", "/Member/Logout")); }),
            CaptureFileErrorCode::fileWriteInvalidFileName);
  EXPECT_EQ(readText(idFile()), foreign);
  std::filesystem::remove(idFile());

  auto mine = test::fullyCaptured(kAccount.rawValue());
  mine.accountInformation = test::information();
  mine.informationRevision = 4;
  mine.informationParserVersion = 1;
  mine.informationAutoRefreshOnLogin = true;
  writeText(idFile().parent_path() / ".hidden.json", document::encode(mine));
  EXPECT_FALSE(folder_.existingFileURL(kAccount));
  writeText(idFile().parent_path() / "Shown__00000001.JSON", document::encode(mine));
  EXPECT_EQ(folder_.filename(kAccount), "Shown__00000001.JSON");
  const auto loaded = *folder_.load(kAccount);
  EXPECT_FALSE(loaded.accountInformation);
  EXPECT_FALSE(loaded.informationRevision);
  EXPECT_EQ(loaded.informationAutoRefreshOnLogin, true);
  folder_.recordSanitized(capture("logout", "/Member/Logout2"));
  EXPECT_FALSE(std::filesystem::exists(idFile()));
  EXPECT_EQ(readText(idFile().parent_path() / "Shown__00000001.JSON").find("\"basic\""), std::string::npos);

  writeText(idFile(), "{ not json");
  EXPECT_THROW(folder_.load(kAccount), kit::json::Error);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, ADocumentOfAnotherSchemaIsNeverWrittenOver) {
  // A newer program's document under the account's own ID name: every contract it holds would be
  // lost if a recording started afresh over it.
  auto newer = test::fullyCaptured(kAccount.rawValue());
  newer.schema = "orvane28.account-api.v9";
  newer.platformAccountFingerprint = Folder::platformAccountFingerprint("player01");
  // The same, with a shape this version cannot decode at all.
  const std::string undecodable = R"({"schema":"orvane28.account-api.v9","accountInstanceID":")" +
                                  kAccount.rawValue() + R"(","endpointPaths":[["confirmBet","/x"]]})";
  const std::string importable = [] {
    auto source = test::fullyCaptured(kOther.rawValue());
    source.platformAccountFingerprint = Folder::platformAccountFingerprint("player01");
    return document::encode(source);
  }();
  for (const std::string& stored : {document::encode(newer), undecodable}) {
    writeText(idFile(), stored);
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"recordSanitized", [&] { folder_.recordSanitized(capture("logout", "/Member/Logout")); }},
        {"import", [&] { folder_.importExternalData(importable, kAccount, "player01", "https://b.test"); }},
    };
    for (const auto& [name, write] : writes) {
      try {
        write();
        ADD_FAILURE() << name << " wrote over " << stored.substr(0, 40);
      } catch (const CaptureFileError& error) {
        EXPECT_EQ(error.fileCode(), CaptureFileErrorCode::fileReadCorruptFile) << name;
      } catch (const kit::json::Error&) {
        // The recording loads first: an undecodable document fails there, as any damaged one.
        EXPECT_EQ(stored, undecodable) << name;
      }
      EXPECT_EQ(readText(idFile()), stored) << name;
    }
    EXPECT_EQ(readText(idFile()), stored);
  }
  // Reads take the decodable one as no document of this version.
  writeText(idFile(), document::encode(newer));
  EXPECT_FALSE(folder_.load(kAccount));
  EXPECT_EQ(fileErrorOf([&] { folder_.setInformationAutoRefresh(true, kAccount); }), CaptureFileErrorCode::fileNoSuchFile);
  EXPECT_EQ(readText(idFile()), document::encode(newer));
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, AFailedWriteLeavesThePreviousFile) {
  orv::test::FaultyFileSystem faulty;
  Folder folder(dir_.path() / "captured-api", clock_, faulty);
  folder.recordSanitized(capture("logout", "/Member/Logout"));
  const std::string before = readText(idFile());
  faulty.fail(kit::FileOp::rename, EIO);
  EXPECT_THROW(folder.recordSanitized(capture("logout", "/Member/Logout2")), kit::FileError);
  EXPECT_EQ(readText(idFile()), before);
  faulty.fail(kit::FileOp::write, ENOSPC);
  EXPECT_THROW(folder.recordSanitized(capture("logout", "/Member/Logout3")), kit::FileError);
  EXPECT_EQ(readText(idFile()), before);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, DisplayNamesAndRenames) {
  const auto id16 = *AccountInstanceID::make("abcdefghijklmnop");
  struct Case {
    std::string display;
    std::string expected;
  };
  const Case cases[] = {{"A/B:C", "A-B-C__ijklmnop.json"},
                        {" . x. ", "x__ijklmnop.json"},
                        {" .. ", "账号__ijklmnop.json"},
                        {"/", "-__ijklmnop.json"},
                        {"a\tb", "a-b__ijklmnop.json"},
                        {std::string(100, 'n'), std::string(60, 'n') + "__ijklmnop.json"}};
  for (const Case& c : cases) EXPECT_EQ(Folder::displayFilename(c.display, id16), c.expected) << c.display;

  EXPECT_FALSE(folder_.renameFile(kAccount, "Name"));
  folder_.recordSanitized(capture("logout", "/Member/Logout"));
  EXPECT_EQ(folder_.renameFile(kAccount, "Name"), "Name__00000001.json");
  EXPECT_EQ(folder_.renameFile(kAccount, "Name"), "Name__00000001.json");
  EXPECT_FALSE(std::filesystem::exists(idFile()));
  EXPECT_EQ(modeOf(idFile().parent_path() / "Name__00000001.json"), 0600U);

  // Another account whose ID ends in the same eight characters already owns the target name.
  const auto twin = *AccountInstanceID::make("acct-other-00000001");
  writeText(idFile().parent_path() / "Twin__00000001.json", document::encode(test::fullyCaptured(twin.rawValue())));
  const std::string twinBytes = readText(idFile().parent_path() / "Twin__00000001.json");
  EXPECT_EQ(fileErrorOf([&] { folder_.renameFile(kAccount, "Twin"); }), CaptureFileErrorCode::fileWriteInvalidFileName);
  EXPECT_EQ(readText(idFile().parent_path() / "Twin__00000001.json"), twinBytes);
  EXPECT_TRUE(folder_.load(kAccount));

  // A stray file there is replaced by the one rename.
  writeText(idFile().parent_path() / "Stray__00000001.json", "junk");
  EXPECT_EQ(folder_.renameFile(kAccount, "Stray"), "Stray__00000001.json");
  EXPECT_TRUE(folder_.load(kAccount));
  folder_.remove(kAccount);
  EXPECT_FALSE(folder_.load(kAccount));
  folder_.remove(kAccount);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, ImportIsBoundToTheLoginAndKeepsOnlyCompleteContracts) {
  auto source = test::fullyCaptured(kOther.rawValue());
  source.platformAccountFingerprint = Folder::platformAccountFingerprint("player01");
  source.accountInformation = test::information();
  source.informationParserVersion = 2;
  source.informationRevision = 0;
  auto misfiled = test::submissionContract("orvane20", "main");
  source.submissionRequestContracts->insert_or_assign("orvane20:single_confirmbet", misfiled);
  const std::string bytes = document::encode(source);

  EXPECT_EQ(fileErrorOf([&] { folder_.importExternalData("not json", kAccount, "player01", ""); }),
            CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_EQ(fileErrorOf([&] { folder_.importExternalData(bytes, kAccount, "player02", "https://b.test"); }),
            CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_EQ(fileErrorOf([&] { folder_.importExternalData(bytes, kAccount, " ", "https://b.test"); }),
            CaptureFileErrorCode::fileReadCorruptFile);
  auto unbound = source;
  unbound.platformAccountFingerprint.reset();
  EXPECT_EQ(fileErrorOf([&] { folder_.importExternalData(document::encode(unbound), kAccount, "player01", "https://b.test"); }),
            CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_FALSE(std::filesystem::exists(idFile()));
  std::string fractional = bytes;
  fractional.replace(fractional.find("Z\""), 1, ".5Z");
  EXPECT_THROW(folder_.importExternalData(fractional, kAccount, "player01", "https://b.test"), kit::json::Error);

  folder_.importExternalData(bytes, kAccount, " Player01", "https://b.test");
  const auto imported = *folder_.load(kAccount);
  EXPECT_EQ(imported.accountInstanceID, kAccount.rawValue());
  EXPECT_EQ(imported.approvedOrigin, "https://b.test");
  EXPECT_EQ(imported.informationRevision, 1U);
  EXPECT_EQ(imported.updatedAt, clock_.now());
  EXPECT_EQ(imported.submissionRequestContracts->size(), 3U);
  EXPECT_FALSE(AccountCapturedExecutionContractGate::isFullyCaptured(imported));
  EXPECT_EQ(Folder::platformAccountFingerprintInExportedData(*folder_.exportData(kAccount)),
            Folder::platformAccountFingerprint("player01"));
  EXPECT_FALSE(folder_.exportData(kOther));
  for (const char* bad : {"nope", "[1]", "{}", R"({"platformAccountFingerprint":5})"}) {
    EXPECT_FALSE(Folder::platformAccountFingerprintInExportedData(bad)) << bad;
  }

  auto old = source;
  old.informationParserVersion = 1;
  folder_.importExternalData(document::encode(old), kAccount, "player01", "https://b.test");
  EXPECT_FALSE(folder_.load(kAccount)->accountInformation);
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, ExecutionGateAndQueries) {
  using Gate = AccountCapturedExecutionContractGate;
  auto full = test::fullyCaptured(kAccount.rawValue());
  EXPECT_TRUE(Gate::isFullyCaptured(full));
  const auto without = [&](auto edit) {
    auto copy = full;
    edit(copy);
    return Gate::isFullyCaptured(copy);
  };
  EXPECT_FALSE(without([](Snapshot& s) { s.endpointPaths.erase("reportQuery"); }));
  EXPECT_FALSE(without([](Snapshot& s) { s.endpointPaths.erase("logout"); }));
  EXPECT_FALSE(without([](Snapshot& s) { s.endpointPaths["logout"].push_back("/Member/Exit"); }));
  EXPECT_FALSE(without([](Snapshot& s) { s.endpointPaths["historyResult"] = {"/ResultHistory/Index"}; }));
  EXPECT_FALSE(without([](Snapshot& s) { s.informationRequestContracts->erase("orvane_disk"); }));
  EXPECT_FALSE(without([](Snapshot& s) { s.submissionRequestContracts->erase("orvane_disk:single_confirmbet"); }));
  EXPECT_FALSE(without([](Snapshot& s) { s.endpointPaths["confirmBet"] = {"/PlaceBet/ConfirmBet?x=1"}; }));
  auto cased = full;
  cased.endpointPaths["confirmBet"] = {"/placebet/confirmbet", "/PlaceBet/ConfirmBet"};
  EXPECT_EQ(Gate::uniqueReplayablePath(cased, AccountCaptureEndpoint::confirmBet), "/PlaceBet/ConfirmBet");
  EXPECT_TRUE(Gate::safeObservedPath("/" + std::string(511, 'a')));
  EXPECT_FALSE(Gate::safeObservedPath("/" + std::string(512, 'a')));

  EXPECT_EQ(folder_.realtimeRequestContracts(kAccount),
            (std::vector{AccountCapturedRealtimeContract::platformDefault(AccountRealtimeReadEndpoint::queryResult),
                         AccountCapturedRealtimeContract::platformDefault(AccountRealtimeReadEndpoint::currentInstall)}));
  EXPECT_EQ(folder_.informationRequestContractMissingFields(kAccount).size(), 2U);

  full.endpointPaths["uncheckPage"] = {"/bettinglist/uncheckbetting", "/BettingList/UnCheckBetting"};
  full.realtimeRequestContracts->insert_or_assign(
      "queryResult", AccountCapturedRealtimeContract{AccountRealtimeReadEndpoint::currentInstall,
                                                     {"GET", "/PlaceBet/GetCurrentInstall", {}, {}}});
  full.submissionRequestContracts->insert_or_assign("orvane20:single_confirmbet", test::submissionContract("orvane20", "main"));
  full.endpointPaths["historyResult"] = {"/ResultHistory/Lotteryresult", "/resulthistory/LOTTERYRESULT"};
  writeText(idFile(), document::encode(full));
  EXPECT_FALSE(folder_.unsettledPagePath(kAccount));
  EXPECT_EQ(folder_.uniqueExecutionEndpointPath(AccountCaptureEndpoint::uncheckPage, kAccount),
            "/BettingList/UnCheckBetting");
  EXPECT_FALSE(folder_.capturedRealtimeRequestContract(AccountRealtimeReadEndpoint::queryResult, kAccount));
  EXPECT_EQ(folder_.capturedRealtimeEndpoints(kAccount), (std::set{AccountRealtimeReadEndpoint::currentInstall}));
  EXPECT_EQ(folder_.submissionRequestContracts(kAccount).size(), 3U);
  EXPECT_EQ(folder_.historyRequestContractReadiness(kAccount).missingFields, std::vector<std::string>{"result_path"});
  EXPECT_FALSE(folder_.historyRequestContract(kAccount));
  EXPECT_EQ(folder_.informationRequestContracts(kAccount).contracts.size(), 2U);
  EXPECT_THROW(folder_.runtimeSnapshot(kAccount), AccountInformationRuntimeSnapshotError);

  full.approvedOrigin = "";
  writeText(idFile(), document::encode(full));
  try {
    folder_.informationRequestContracts(kAccount);
    ADD_FAILURE();
  } catch (const AccountInformationLoginRefreshError& error) {
    EXPECT_TRUE(std::holds_alternative<AccountInformationLoginRefreshError::SavedConfigurationMissing>(error.value()));
  }
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, DefaultFolderMovesOlderJsonFilesOnce) {
  const CaptureUserFolders folders{dir_.path() / "Documents", dir_.path() / "data"};
  const auto older = dir_.path() / "data" / "OrvaneAssistantNative" / "account-api-configurations";
  std::filesystem::create_directories(older);
  writeText(older / "a.JSON", "a");
  writeText(older / "b.json", "new b");
  writeText(older / "c.txt", "c");
  const auto target = dir_.path() / "Documents" / "奥凡28" / "API配置";
  std::filesystem::create_directories(target);
  writeText(target / "b.json", "kept b");
  ::chmod(older.c_str(), 0755);
  EXPECT_EQ(Folder::defaultDirectory(folders), target);
  EXPECT_EQ(readText(target / "a.JSON"), "a");
  EXPECT_EQ(modeOf(target / "a.JSON"), 0600U);
  EXPECT_EQ(readText(target / "b.json"), "kept b");
  EXPECT_TRUE(std::filesystem::exists(older / "b.json"));
  EXPECT_TRUE(std::filesystem::exists(older / "c.txt"));
  EXPECT_FALSE(std::filesystem::exists(older / "a.JSON"));
  EXPECT_EQ(fileErrorOf([&] { Folder::defaultDirectory(CaptureUserFolders{}); }), CaptureFileErrorCode::fileNoSuchFile);

  // Another file system: the file is copied into place and the original removed.
  writeText(older / "d.json", "d");
  orv::test::FaultyFileSystem faulty;
  faulty.fail(kit::FileOp::rename, EXDEV);
  Folder::defaultDirectory(folders, faulty);
  EXPECT_EQ(readText(target / "d.json"), "d");
  EXPECT_EQ(modeOf(target / "d.json"), 0600U);
  EXPECT_FALSE(std::filesystem::exists(older / "d.json"));
}

TEST_F(AccountCapturedAPIConfigurationStoreTest, TheActorRunsOperationsOnItsStrand) {
  boost::asio::io_context io;
  AccountCapturedAPIConfigurationStore store(io.get_executor(), dir_.path() / "captured-api", clock_);
  auto done = boost::asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::optional<Snapshot>> {
        co_await store.recordSanitized(capture("logout", "/Member/Logout"));
        co_return co_await store.load(kAccount);
      },
      boost::asio::use_future);
  io.run();
  EXPECT_EQ(done.get()->endpointPaths.at("logout").front(), "/Member/Logout");

  // A file-system failure reaches the caller without the folder's path.
  orv::test::FaultyFileSystem faulty;
  AccountCapturedAPIConfigurationStore failing(io.get_executor(), dir_.path() / "captured-api", clock_, faulty);
  faulty.fail(kit::FileOp::rename, EIO);
  auto failed = boost::asio::co_spawn(io, failing.recordSanitized(capture("logout", "/Member/Logout2")),
                                      boost::asio::use_future);
  io.restart();
  io.run();
  try {
    failed.get();
    ADD_FAILURE();
  } catch (const kit::FileError& error) {
    EXPECT_TRUE(error.path().empty());
    EXPECT_EQ(std::string(error.what()).find(dir_.path().string()), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::capture
