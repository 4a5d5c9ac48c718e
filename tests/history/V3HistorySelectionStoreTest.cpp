#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HistoryTestSupport.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using test::await;
using Mode = V3HistoryCollectionNetworkMode;

const kit::Uuid kStoreUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const kit::Uuid kStoreOther = *kit::Uuid::parse("11111111-2222-4333-8444-555555555555");
const kit::Uuid kStoreA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kStoreB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");

class SelectionStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "Orvane28SplitScheduler" / "history-selection.json"; }
  std::shared_ptr<V3HistoryFileSelectionStore> store(kit::FileSystem& fs = kit::FileSystem::real()) {
    return std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), file(), fs);
  }
  void expectCorrupt(auto&& action) {
    try {
      action();
      FAIL() << "expected corruptSelectionStore";
    } catch (const V3HistoryCollectionException& e) {
      EXPECT_EQ(e.failure(), V3HistoryCollectionFailure::corruptSelectionStore);
    }
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
};

TEST_F(SelectionStoreTest, NoDocumentReadsNoneAndCreatesNothing) {
  auto s = store();
  EXPECT_EQ(await(io, s->selection(kStoreUser)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
}

TEST_F(SelectionStoreTest, FirstSaveWritesASortedCompactPrivateDocument) {
  auto s = store();
  await(io, s->save(V3HistoryNetworkSelection(Mode::softwareProxy, {kStoreB, kStoreA, kStoreB}), kStoreUser));
  EXPECT_EQ(orv::test::slurp(file()),
            R"({"schema":"orvane28.v3.history-selection.v1","selections":{"6f9619ff-8b86-d011-b42d-00c04fc964ff":)"
            R"({"mode":"softwareProxy","softwareProxyNodeIDs":["BBBBBBBB-0000-4000-8000-000000000002",)"
            R"("AAAAAAAA-0000-4000-8000-000000000001"]}}})");
  EXPECT_EQ(orv::test::modeOf(file()), 0600u);
  EXPECT_EQ(orv::test::modeOf(file().parent_path()), 0700u);
  EXPECT_EQ(await(io, s->selection(kStoreUser)), V3HistoryNetworkSelection(Mode::softwareProxy, {kStoreB, kStoreA}));

  await(io, s->save(V3HistoryNetworkSelection(Mode::serverPush), kStoreOther));
  EXPECT_EQ(await(io, s->selection(kStoreUser)), V3HistoryNetworkSelection(Mode::softwareProxy, {kStoreB, kStoreA}));
  EXPECT_EQ(await(io, s->selection(kStoreOther)), V3HistoryNetworkSelection(Mode::serverPush));
}

TEST_F(SelectionStoreTest, ReadsOtherWritersDocumentsAndNormalises) {
  std::filesystem::create_directories(file().parent_path());
  orv::test::spit(file(), R"({ "selections" : { "6f9619ff-8b86-d011-b42d-00c04fc964ff" : { "softwareProxyNodeIDs" : )"
                          R"([ "aaaaaaaa-0000-4000-8000-000000000001", "AAAAAAAA-0000-4000-8000-000000000001" ], )"
                          R"("mode" : "followSystem", "extra" : 1 } }, "schema" : "orvane28.v3.history-selection.v1", "x": [] })");
  auto s = store();
  EXPECT_EQ(await(io, s->selection(kStoreUser)), V3HistoryNetworkSelection(Mode::followSystem, {kStoreA}));
}

TEST_F(SelectionStoreTest, AnUpperCaseUserKeyIsNotFound) {
  std::filesystem::create_directories(file().parent_path());
  orv::test::spit(file(), R"({"schema":"orvane28.v3.history-selection.v1","selections":{"6F9619FF-8B86-D011-B42D-00C04FC964FF":)"
                          R"({"mode":"serverPush","softwareProxyNodeIDs":[]}}})");
  EXPECT_EQ(await(io, store()->selection(kStoreUser)), std::nullopt);
}

TEST_F(SelectionStoreTest, AnUnusableDocumentFailsEveryCallAndIsNeverWrittenOver) {
  const std::vector<std::string> documents = {
      R"({"schema":"orvane28.v3.history-selection.v2","selections":{}})",
      R"({"schema":"orvane29.v3.history-selection.v1","selections":{}})",
      R"({"schema":"ORVANE28.V3.HISTORY-SELECTION.V1","selections":{}})",
      "",
      "{not json",
      R"({"schema":"orvane28.v3.history-selection.v1"})",
      R"({"schema":"orvane28.v3.history-selection.v1","selections":{"6f9619ff-8b86-d011-b42d-00c04fc964ff":{"mode":"serverPush"}}})",
      R"({"schema":"orvane28.v3.history-selection.v1","selections":{"u":{"mode":"push","softwareProxyNodeIDs":[]}}})",
      std::string(V3HistoryFileSelectionStore::maxDocumentBytes + 1, ' '),
  };
  std::filesystem::create_directories(file().parent_path());
  for (const auto& bytes : documents) {
    SCOPED_TRACE(bytes.substr(0, 80));
    orv::test::spit(file(), bytes);
    auto s = store();
    expectCorrupt([&] { await(io, s->selection(kStoreUser)); });
    expectCorrupt([&] { await(io, s->save(V3HistoryNetworkSelection::initial(), kStoreUser)); });
    EXPECT_EQ(orv::test::slurp(file()), bytes);
  }
}

TEST_F(SelectionStoreTest, AFailedReplacementKeepsThePreviousDocument) {
  orv::test::FaultyFileSystem faulty;
  auto s = store(faulty);
  await(io, s->save(V3HistoryNetworkSelection(Mode::serverPush), kStoreUser));
  const auto before = orv::test::slurp(file());
  faulty.fail(kit::FileOp::rename, EIO);
  EXPECT_ANY_THROW(await(io, s->save(V3HistoryNetworkSelection(Mode::followSystem), kStoreOther)));
  EXPECT_EQ(orv::test::slurp(file()), before);
  EXPECT_EQ(await(io, s->selection(kStoreOther)), std::nullopt);
}

TEST_F(SelectionStoreTest, TwoStoreObjectsSavingAtOnceKeepEveryEntry) {
  constexpr int kUsersEach = 25;
  auto saveMany = [this](int first) {
    boost::asio::io_context own;
    auto s = std::make_shared<V3HistoryFileSelectionStore>(own.get_executor(), file());
    for (int i = first; i < first + kUsersEach; ++i) {
      auto text = kStoreUser.lowerString();
      text.replace(0, 4, std::to_string(1000 + i));
      await(own, s->save(V3HistoryNetworkSelection(Mode::followSystem), *kit::Uuid::parse(text)));
    }
  };
  std::thread one(saveMany, 0);
  std::thread two(saveMany, kUsersEach);
  one.join();
  two.join();
  const auto selections = V3HistoryFileSelectionStore::decodeDocument(orv::test::slurp(file()));
  EXPECT_EQ(selections.size(), static_cast<std::size_t>(2 * kUsersEach));
}

TEST_F(SelectionStoreTest, AnotherWriterHoldingTheLockHoldsOffASave) {
  auto s = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), file(), kit::FileSystem::real(),
                                                         std::chrono::milliseconds(50));
  await(io, s->save(V3HistoryNetworkSelection(Mode::serverPush), kStoreUser));
  const auto before = orv::test::slurp(file());
  {
    auto held = V3HistoryFileSelectionStore::lockDocument(file(), std::chrono::seconds(1));
    EXPECT_ANY_THROW(await(io, s->save(V3HistoryNetworkSelection(Mode::followSystem), kStoreOther)));
    EXPECT_EQ(orv::test::slurp(file()), before);
  }
  await(io, s->save(V3HistoryNetworkSelection(Mode::followSystem), kStoreOther));
  EXPECT_EQ(await(io, s->selection(kStoreOther)), V3HistoryNetworkSelection(Mode::followSystem));
}

}  // namespace
}  // namespace orv::history
