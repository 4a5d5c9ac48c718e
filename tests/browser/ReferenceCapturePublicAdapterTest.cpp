#include "browser/ReferenceCapturePublicAdapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "capture/AccountAPITemplate.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "kit/Files.h"
#include "kit/VirtualClock.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

constexpr const char* kSource = "acct-000000000001";
constexpr const char* kTarget = "acct-000000000002";

template <class T>
T run(asio::awaitable<T> operation) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
  io.run();
  return future.get();
}

capture::CaptureFileErrorCode fileErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const capture::CaptureFileError& error) {
    return error.fileCode();
  }
  ADD_FAILURE() << "no file error";
  return capture::CaptureFileErrorCode::fileWriteInvalidFileName;
}

std::map<std::string, capture::AccountTemplateRefreshOddsContract> refreshOdds(std::size_t count = 4) {
  std::map<std::string, capture::AccountTemplateRefreshOddsContract> out;
  for (const auto& key : capture::AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
    if (out.size() == count) break;
    out.emplace(key, capture::AccountTemplateRefreshOddsContract{key, "POST", "/PlaceBet/RefreshOdds"});
  }
  return out;
}

class ReferenceCapturePublicAdapterTest : public ::testing::Test {
 protected:
  // A stored template made from a fully captured account, with the given refresh-odds contracts.
  void storeTemplate(const std::string& name,
                     std::optional<std::map<std::string, capture::AccountTemplateRefreshOddsContract>> odds) {
    capture::AccountAPITemplateFolder folder(templates());
    folder.save(capture::AccountAPITemplate::make(name, "源账号", capture::test::fullyCaptured(kSource), odds,
                                                  kit::Instant{1700000000}));
  }
  std::filesystem::path accounts() const { return dir_.path() / "accounts"; }
  std::filesystem::path templates() const { return dir_.path() / "templates"; }
  std::filesystem::path refreshOddsFile() const { return accounts() / "refresh-odds-contracts.json"; }

  void apply(const std::string& name, const std::string& origin = "https://site.test") {
    run(ReferenceCapturePublicAdapter::applyPlatformTemplate(name, kTarget, "Player02", origin, accounts(),
                                                             templates(), clock_));
  }
  std::string save(const std::string& name, bool overwrite) {
    return run(ReferenceCapturePublicAdapter::savePlatformTemplate(kTarget, "Player02", name, accounts(), templates(),
                                                                   overwrite, clock_));
  }

  orv::test::TempDir dir_;
  kit::VirtualClock clock_{kit::Instant{1710000000}};
};

TEST_F(ReferenceCapturePublicAdapterTest, TargetKeysAndScript) {
  const auto& keys = ReferenceCapturePublicAdapter::requiredTargetKeys();
  EXPECT_EQ(keys.size(), 25U);
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& k) { return k.starts_with("shared:"); }), 13);
  for (const char* product : {"orvane20", "orvane_disk"}) {
    for (const char* target : {"main_confirmbet", "single_refreshodds", "single_loaddata"}) {
      EXPECT_TRUE(keys.contains(std::string(product) + ":" + target));
    }
  }
  const auto source = ReferenceCapturePublicAdapter::scriptSource(kSource, 7);
  EXPECT_NE(source.find(kSource), std::string::npos);
  EXPECT_EQ(source.find("__ACCOUNT__"), std::string::npos);
  EXPECT_ANY_THROW(ReferenceCapturePublicAdapter::scriptSource("short", 7));
}

TEST_F(ReferenceCapturePublicAdapterTest, ApplyThenSaveRoundTripsAndRespectsOverwrite) {
  storeTemplate("模板A", refreshOdds());
  apply("模板A");
  struct stat info {};
  ASSERT_EQ(::stat(refreshOddsFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  const auto text = kit::readFile(refreshOddsFile(), 1 << 20);
  EXPECT_NE(text.find("\n  \"contracts\""), std::string::npos) << text;
  EXPECT_LT(text.find("\"contracts\""), text.find("\"schema\""));

  const auto name = save("新模板", false);
  EXPECT_TRUE(run(ReferenceCapturePublicAdapter::hasPlatformTemplate("  新模板  ", templates())));
  const auto stored = [&] {
    for (const auto& t : capture::AccountAPITemplateFolder(templates()).list()) {
      if (t.name == "新模板") return t;
    }
    ADD_FAILURE();
    return capture::AccountAPITemplate{};
  };
  EXPECT_EQ(stored().sourceAccountName, "Player02");
  EXPECT_EQ(stored().capturedAt, kit::Instant{1710000000});

  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(save("新模板", false), name);
  EXPECT_EQ(stored().capturedAt, kit::Instant{1710000000});
  EXPECT_EQ(save("新模板", true), name);
  EXPECT_EQ(stored().capturedAt, kit::Instant{1710003600});
}

TEST_F(ReferenceCapturePublicAdapterTest, ApplyFailuresWriteNothing) {
  storeTemplate(" 空格 ", refreshOdds());
  storeTemplate("无赔率", std::nullopt);
  storeTemplate("三份", refreshOdds(3));
  EXPECT_TRUE(run(ReferenceCapturePublicAdapter::hasPlatformTemplate("空格", templates())));
  // Stored names are trimmed; applying compares exactly.
  EXPECT_EQ(fileErrorOf([&] { apply(" 空格 "); }), capture::CaptureFileErrorCode::fileNoSuchFile);
  EXPECT_EQ(fileErrorOf([&] { apply("无赔率"); }), capture::CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_EQ(fileErrorOf([&] { apply("三份"); }), capture::CaptureFileErrorCode::fileReadCorruptFile);
  EXPECT_EQ(fileErrorOf([&] { apply("空格", "http://site.test"); }),
            capture::CaptureFileErrorCode::fileWriteInvalidFileName);
  EXPECT_FALSE(std::filesystem::exists(refreshOddsFile()));
  EXPECT_TRUE(!std::filesystem::exists(accounts()) || std::filesystem::is_empty(accounts()));
  apply("空格");
  EXPECT_TRUE(std::filesystem::exists(refreshOddsFile()));
}

TEST_F(ReferenceCapturePublicAdapterTest, SaveNeedsAFullCaptureAndACompleteRefreshOddsDocument) {
  EXPECT_EQ(fileErrorOf([&] { save("x", false); }), capture::CaptureFileErrorCode::fileReadCorruptFile);
  storeTemplate("模板A", refreshOdds());
  apply("模板A");



  capture::AccountTemplateRefreshOddsContractDocument three;
  three.contracts = refreshOdds(3);
  capture::AccountTemplateRefreshOddsContractDocument otherSchema;
  otherSchema.contracts = refreshOdds();
  otherSchema.schema = "orvane28.refresh-odds.v2";
  for (const std::optional<std::string>& bytes :
       {std::optional<std::string>(), std::optional<std::string>("{not json"),
        std::optional(kit::json::write(toJson(otherSchema))), std::optional(kit::json::write(toJson(three)))}) {
    std::filesystem::remove(refreshOddsFile());
    if (bytes) orv::test::spit(refreshOddsFile(), *bytes);
    EXPECT_EQ(fileErrorOf([&] { save("x", false); }), capture::CaptureFileErrorCode::fileReadCorruptFile);
  }
  EXPECT_FALSE(run(ReferenceCapturePublicAdapter::hasPlatformTemplate("x", templates())));
}

TEST_F(ReferenceCapturePublicAdapterTest, RecordStoresTheObservationUnderTheAccount) {
  SanitizedObservation observation;
  observation.endpoint = "confirmBet";
  observation.path = "/PlaceBet/ConfirmBet";
  observation.statusCode = 200;
  observation.submissionDiagnostic = "complete";
  observation.submissionContract = capture::test::submissionContract("orvane20", "main");
  EXPECT_ANY_THROW(run(ReferenceCapturePublicAdapter::record(observation, "acct-000001", "Player01",
                                                             "https://site.test", accounts(), clock_)));
  EXPECT_FALSE(std::filesystem::exists(accounts()));
  run(ReferenceCapturePublicAdapter::record(observation, kSource, "Player01", "https://site.test", accounts(), clock_));
  boost::asio::io_context io;
  capture::AccountCapturedAPIConfigurationStore store(io.get_executor(), accounts(), clock_);
  auto snapshot = boost::asio::co_spawn(io, store.load(*foundation::AccountInstanceID::make(kSource)),
                                        boost::asio::use_future);
  io.run();
  const auto loaded = snapshot.get();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->endpointPaths.at("confirmBet"), std::vector<std::string>{"/PlaceBet/ConfirmBet"});
  EXPECT_TRUE(loaded->submissionRequestContracts->contains("orvane20:main_confirmbet"));
}

}  // namespace
}  // namespace orv::browser
