// The scheduler's, distributor's and executor's own files under damage: each through its store's own
// opening and through a sign-in of a real root on a temporary data root. A file the program cannot
// take is refused and left byte for byte; the cause, naming the file, reaches the diagnostic log and
// the user's executor log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "distribution/DistributionLedgerSQLiteConnection.h"
#include "distributor/DistributorConfigurationFile.h"
#include "distributor/DistributorJournal.h"
#include "executor/AccountRosterFixture.h"
#include "history/V3HistoryRuntime.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "kit/LatestValueStream.h"
#include "scheduler/SchedulerLedger.h"
#include "support/FileTestHelpers.h"

namespace orv::executor {
namespace {

using rostertest::RosterRootFixture;
using scheduler::smodeltest::kSmodelUser;

// ---- Damaged files ----------------------------------------------------------------------------------

enum class Damage { foreign, newer, truncated, empty, noise, symlink, unknownField };

const char* nameOf(Damage damage) {
  switch (damage) {
    case Damage::foreign: return "another program's database";
    case Damage::newer: return "user_version 99";
    case Damage::truncated: return "truncated";
    case Damage::empty: return "zero bytes";
    case Damage::noise: return "random bytes";
    case Damage::symlink: return "a symbolic link";
    case Damage::unknownField: return "an unknown field";
  }
  return "?";
}

void stateRawSql(const std::filesystem::path& path, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

std::string stateNoise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 0x9e3779b9u;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return bytes;
}

// Puts the damage in the file's place. `sound` is a sound copy of the file (for a cut-short one).
void damageFile(const std::filesystem::path& path, Damage damage, const std::string& sound, bool json) {
  std::filesystem::remove(path);
  for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + side);
  switch (damage) {
    case Damage::foreign:
      stateRawSql(path, "CREATE TABLE photos (id INTEGER PRIMARY KEY, taken TEXT);");
      break;
    case Damage::newer:
      test::spit(path, sound);
      stateRawSql(path, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99;");
      break;
    case Damage::truncated:
      test::spit(path, sound.substr(0, json ? sound.size() / 2 : 1500));
      break;
    case Damage::empty:
      test::spit(path, "");
      break;
    case Damage::noise:
      test::spit(path, stateNoise(5000));
      break;
    case Damage::symlink: {
      const auto target = path.parent_path() / "elsewhere.bin";
      test::spit(target, sound);
      std::filesystem::create_symlink(target, path);
      break;
    }
    case Damage::unknownField: {
      auto document = kit::json::parse(sound);
      document.set("newerSetting", kit::json::Value("kept"));
      test::spit(path, kit::json::write(document));
      break;
    }
  }
}

// The bytes where the file stands, and behind a symbolic link those of its target too.
std::string stateBytes(const std::filesystem::path& path) {
  std::string bytes = std::filesystem::is_symlink(path) ? "link:" + std::filesystem::read_symlink(path).string() : "";
  if (std::filesystem::exists(path)) bytes += test::slurp(path);
  return bytes;
}

// A sound copy of the file: a database through SQLite's backup (its WAL pages included), as one file
// in rollback-journal mode.
std::string soundCopy(const std::filesystem::path& path) {
  if (path.extension() != ".sqlite") return test::slurp(path);
  const auto copy = path.parent_path() / "sound-copy.bin";
  std::filesystem::remove(copy);
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_open(copy.c_str(), &target), SQLITE_OK);
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  EXPECT_NE(backup, nullptr);
  if (backup) {
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
  }
  EXPECT_EQ(sqlite3_exec(target, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(target);
  sqlite3_close(source);
  std::string bytes = test::slurp(copy);
  std::filesystem::remove(copy);
  return bytes;
}

// ---- The files ----------------------------------------------------------------------------------------

struct StateFile {
  const char* role;
  std::function<std::filesystem::path(const std::filesystem::path& dataRoot)> where;
  bool json;
  std::vector<Damage> accepted;  // the rest is refused
};

std::filesystem::path stateUserFolder(const std::filesystem::path& dataRoot) {
  return dataRoot / "Users" / kSmodelUser.rawValue().upperString();
}

// Found under the data root (the scheduler model keeps its files in a folder of its own).
std::filesystem::path stateFind(const std::filesystem::path& dataRoot, const std::string& name,
                                const std::string& below = {}) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataRoot)) {
    if (entry.path().filename() == name && entry.path().string().find(below) != std::string::npos) return entry.path();
  }
  ADD_FAILURE() << name << " not found under " << dataRoot;
  return dataRoot / name;
}

const std::vector<StateFile>& stateFiles() {
  static const std::vector<StateFile> files = {
      {"scheduler.sqlite",
       [](const auto& dataRoot) { return stateFind(dataRoot, "scheduler.sqlite"); },
       false,
       {Damage::empty}},
      {"distributor.sqlite",
       [](const auto& dataRoot) {
         return stateUserFolder(dataRoot) / distributor::DistributorModel::kFolderName / "distributor.sqlite";
       },
       false,
       {Damage::empty}},
      {"configuration.json",
       [](const auto& dataRoot) {
         return stateUserFolder(dataRoot) / distributor::DistributorModel::kFolderName / "configuration.json";
       },
       true,
       {Damage::unknownField}},
      {"ledger.sqlite",
       [](const auto& dataRoot) { return stateUserFolder(dataRoot) / "Global" / "Distribution" / "ledger.sqlite"; },
       false,
       {Damage::empty}},
  };
  return files;
}

std::vector<Damage> damagesOf(const StateFile& file) {
  if (file.json) return {Damage::unknownField, Damage::truncated, Damage::empty, Damage::noise, Damage::symlink};
  return {Damage::foreign, Damage::newer, Damage::truncated, Damage::empty, Damage::noise, Damage::symlink};
}

bool acceptedBy(const StateFile& file, Damage damage) {
  return std::find(file.accepted.begin(), file.accepted.end(), damage) != file.accepted.end();
}

// ---- The fixture ----------------------------------------------------------------------------------------

class ExecutorStateFilesTest : public RosterRootFixture {
 protected:
  void SetUp() override {
    RosterRootFixture::SetUp();
    kit::DiagnosticLogOutput output;
    output.write = [this](std::string_view line) {
      std::lock_guard guard(linesLock);
      lines.emplace_back(line);
    };
    previousOutput = kit::replaceLogOutput(std::move(output));
  }
  void TearDown() override {
    if (root && root->scheduler()->userID.get()) stopQuietly();
    RosterRootFixture::TearDown();
    kit::replaceLogOutput(previousOutput);
  }
  void stopQuietly() {
    try {
      run(root->stop());
    } catch (...) {
    }
  }
  // The sign-in of the start-up task: login, then the runtime assembly.
  std::exception_ptr signIn() {
    try {
      login();
      run(root->installV3Runtime());
    } catch (...) {
      const auto failure = std::current_exception();
      stopQuietly();
      return failure;
    }
    return nullptr;
  }
  std::string diagnosticText() {
    std::lock_guard guard(linesLock);
    std::string text;
    for (const auto& line : lines) text += line;
    return text;
  }
  void clearDiagnostics() {
    std::lock_guard guard(linesLock);
    lines.clear();
  }
  // The model's draw history also streams its snapshots (the center's draw task reads them).
  void adjustOptions(scheduler::SchedulerModel::Options& options) override {
    RosterRootFixture::adjustOptions(options);
    auto inner = options.makeHistory;
    options.makeHistory = [this, inner](auto a, auto b, auto c) {
      auto port = inner(a, b, c);
      port->connection.snapshots = [draws = draws] { return history::V3HistorySnapshotStream::over(draws); };
      return port;
    };
  }
  std::shared_ptr<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>> draws =
      std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();
  void stopSession() {
    run(root->stop());
    settle();
  }

  std::string userLog() const { return test::slurp(stateUserFolder(root->dataRoot()) / "logs" / "executor.log"); }

  std::mutex linesLock;
  std::vector<std::string> lines;
  kit::DiagnosticLogOutput previousOutput;
};

TEST_F(ExecutorStateFilesTest, ARefusedFileStopsTheSignInUntouchedAndItsCauseIsRecorded) {
  ASSERT_EQ(signIn(), nullptr);  // every file made once
  stopSession();
  for (const auto& file : stateFiles()) {
    const auto path = file.where(root->dataRoot());
    const std::string sound = soundCopy(path);
    for (const Damage damage : damagesOf(file)) {
      SCOPED_TRACE(std::string(file.role) + ", " + nameOf(damage));
      damageFile(path, damage, sound, file.json);
      const std::string before = stateBytes(path);
      const std::string logBefore = userLog();
      clearDiagnostics();
      const auto failure = signIn();
      if (acceptedBy(file, damage)) {
        EXPECT_EQ(failure, nullptr) << kit::describeError(failure);
        if (damage == Damage::unknownField) {
          EXPECT_EQ(kit::json::parse(test::slurp(path)).at("newerSetting").asString(), "kept");
        }
        if (!failure) stopSession();
      } else {
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(stateBytes(path), before);
        // The login window's text stays the general one; the cause goes to the logs, named by its file.
        EXPECT_EQ(ExecutorUserAccess::message(failure, "登录"), "登录未完成，请检查本地数据是否可读写。");
        const auto diagnostics = diagnosticText();
        EXPECT_NE(diagnostics.find(std::string("登录未完成：")), std::string::npos) << diagnostics;
        EXPECT_NE(diagnostics.find(file.role), std::string::npos) << diagnostics;
        const auto log = userLog().substr(logBefore.size());
        EXPECT_NE(log.find("diag 登录未完成："), std::string::npos) << log;
        EXPECT_NE(log.find(file.role), std::string::npos) << log;
        if (damage == Damage::symlink) {
          EXPECT_TRUE(diagnostics.find("符号链接") != std::string::npos ||
                      diagnostics.find("file_symlink_refused") != std::string::npos)
              << diagnostics;
        }
      }
      // Put back, the next sign-in takes the sound file again.
      damageFile(path, Damage::empty, sound, file.json);
      test::spit(path, sound);
    }
  }
  ASSERT_EQ(signIn(), nullptr);
}

// Each store's own opening, over the same damages.
TEST_F(ExecutorStateFilesTest, EachStoreRefusesByItselfWhatTheSignInRefuses) {
  ASSERT_EQ(signIn(), nullptr);
  stopSession();
  const std::map<std::string, std::function<void(const std::filesystem::path&)>> openers = {
      {"scheduler.sqlite", [&](const auto& path) { scheduler::SchedulerLedger ledger(path, clock); }},
      {"distributor.sqlite", [&](const auto& path) { distributor::DistributorJournal journal(path, clock); }},
      {"configuration.json",
       [&](const auto& path) {
         auto loaded = distributor::DistributorConfigurationFile(path, nodeSecrets, io.get_executor()).loadNow(false);
         distributor::DistributorConfigurationFile(path, nodeSecrets, io.get_executor()).saveNow(*loaded, false);
       }},
      {"ledger.sqlite", [&](const auto& path) { distribution::DistributionLedgerSQLiteConnection connection(path); }},
  };
  for (const auto& file : stateFiles()) {
    const auto path = file.where(root->dataRoot());
    const std::string sound = soundCopy(path);
    for (const Damage damage : damagesOf(file)) {
      SCOPED_TRACE(std::string(file.role) + ", " + nameOf(damage));
      damageFile(path, damage, sound, file.json);
      const std::string before = stateBytes(path);
      bool refused = false;
      try {
        openers.at(file.role)(path);
      } catch (const std::exception& error) {
        refused = true;
        EXPECT_EQ(stateBytes(path), before) << error.what();
      }
      EXPECT_EQ(refused, !acceptedBy(file, damage));
      if (damage == Damage::unknownField) {
        EXPECT_EQ(kit::json::parse(test::slurp(path)).at("newerSetting").asString(), "kept");
      }
      damageFile(path, Damage::empty, sound, file.json);
      test::spit(path, sound);
    }
  }
}

// The data root's own node: a journal it cannot take ends the construction with a text that names
// the file, and the file stays as it was.
TEST_F(ExecutorStateFilesTest, TheGlobalJournalsRefusalNamesTheFile) {
  const auto journal = root->dataRoot() / distributor::DistributorModel::kFolderName / "distributor.sqlite";
  ASSERT_TRUE(std::filesystem::exists(journal));
  if (root->distributor) run(root->distributor->shutdown());
  root.reset();
  settle();
  const std::string sound = soundCopy(journal);
  for (const Damage damage : {Damage::foreign, Damage::newer, Damage::noise, Damage::symlink}) {
    SCOPED_TRACE(nameOf(damage));
    damageFile(journal, damage, sound, false);
    const std::string before = stateBytes(journal);
    try {
      auto again = ExecutorRoot::create(roottest::rootTestOptions(
          temp.path() / "support", io.get_executor(), clock,
          [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
      ADD_FAILURE() << "the root was built over a journal it cannot take";
    } catch (const kit::Error& error) {
      EXPECT_EQ(error.message().rfind("distributor.sqlite ", 0), 0u) << error.message();
      EXPECT_EQ(error.message().find("消息字段无效"), std::string::npos) << error.message();
    }
    EXPECT_EQ(stateBytes(journal), before);
  }
}

// The shared draw history with the real history runtime: the runtime's start is a condition of the
// sign-in, so a history.sqlite it cannot open refuses the sign-in too, untouched and named; one without
// our table (another program's) is opened untouched and left to the runtime's own data error.
class ExecutorHistoryFileTest : public ExecutorStateFilesTest {
 protected:
  void adjustOptions(scheduler::SchedulerModel::Options& options) override {
    ExecutorStateFilesTest::adjustOptions(options);
    options.makeHistory = nullptr;  // the model's own runtime over its History folder
  }
};

TEST_F(ExecutorHistoryFileTest, AHistoryFileTheRuntimeCannotOpenRefusesTheSignInUntouched) {
  ASSERT_EQ(signIn(), nullptr) << "the first sign-in makes the history";
  stopSession();
  const StateFile file{"history.sqlite",
                       [](const auto& dataRoot) { return stateFind(dataRoot, "history.sqlite", "History"); },
                       false,
                       {Damage::empty}};
  // (Another program's file opens untouched, but the runtime's activation then fails on it, which
  // ends the sign-in as well.)
  const auto path = file.where(root->dataRoot());
  const std::string sound = soundCopy(path);
  for (const Damage damage : damagesOf(file)) {
    SCOPED_TRACE(nameOf(damage));
    damageFile(path, damage, sound, false);
    const std::string before = stateBytes(path);
    clearDiagnostics();
    const auto failure = signIn();
    if (acceptedBy(file, damage)) {
      EXPECT_EQ(failure, nullptr) << kit::describeError(failure);
      if (damage == Damage::foreign) EXPECT_EQ(stateBytes(path), before);
      if (!failure) stopSession();
    } else {
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(stateBytes(path), before);
      // The cause's own line names the history's file.
      const auto diagnostics = diagnosticText();
      const auto at = diagnostics.find("登录未完成：");
      ASSERT_NE(at, std::string::npos) << diagnostics;
      const auto line = diagnostics.substr(at, diagnostics.find('\n', at) - at);
      EXPECT_TRUE(line.find("history.sqlite") != std::string::npos || line.find("历史库") != std::string::npos) << line;
    }
    damageFile(path, Damage::empty, sound, false);
    test::spit(path, sound);
  }
  ASSERT_EQ(signIn(), nullptr);
}

}  // namespace
}  // namespace orv::executor
