// The distributor journal on disk, with 150,000 cycles of 3 commands each and one scheduler receipt
// per cycle. Targets: the history read of the newest 200 cycles with their receipts under 30 ms; the
// waiting runtime plans of a group under 5 ms; a scheduler receipt checked and stored against a cycle
// of 2,000 commands under 5 ms (/0; reported beside it, /1: the first receipt of that cycle after the
// journal was reopened, which reads and decodes the cycle).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "distributor/DistributorJournal.h"
#include "distributor/JournalFixtures.h"
#include "kit/Sqlite.h"
#include "kit/Uuid.h"

namespace {

using namespace orv;
using distributor::DistributorCycleRecord;
using distributor::DistributorJournal;
namespace fx = test::journal;

constexpr int kCycles = 150'000;

// The journal file, made once for the whole program and removed at its end.
struct JournalBenchFile {
  JournalBenchFile() {
    folder = std::filesystem::temp_directory_path() / ("orv-journal-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    { DistributorJournal journal(file()); }
    auto db = kit::sqlite::Database::open(file());
    kit::sqlite::Transaction transaction(db);
    auto insertCycle = db.prepare("INSERT INTO cycles VALUES (?1,?2,?3,?4)");
    auto insertReceipt = db.prepare("INSERT INTO receipts VALUES (?1,?2,?3,?4)");
    const kit::Instant start = kit::Instant::fromSince2001(800'000'000);
    for (int i = 0; i < kCycles; ++i) {
      DistributorCycleRecord record;
      record.id = kit::Uuid::random().upperString();
      record.group = "g1";
      record.planID = "plan-" + std::to_string(i);
      record.period = std::to_string(3'000'000 + i);
      record.state = i % 50'000 == 7 ? "runtime_waiting" : "sent";
      record.note = "命令已写入连接，等待调度机回执";
      record.createdAt = start.plus(i * 210.0);
      record.updatedAt = record.createdAt.plus(1.5);
      const std::string n = std::to_string(i);
      record.commands = fx::commandsMessage(
          record, {{n + "-1", "s1", "acc-a"}, {n + "-2", "s1", "acc-a"}, {n + "-3", "s2", "acc-b"}});
      record.accountNames = {{"acc-a", "甲"}, {"acc-b", "乙"}};
      record.planReceiptState = "sent";
      insertCycle.bindText(1, record.id)
          .bindText(2, record.group)
          .bindText(3, record.planID)
          .bindText(4, distributor::encodeCycleBody(record))
          .run();
      const auto receipt = fx::receiptMessage(record, "s1", "acc-a", {n + "-1", n + "-2"}, i);
      insertReceipt.bindText(1, "g1")
          .bindText(2, n)
          .bindText(3, record.id)
          .bindText(4, receipt.toLine())
          .run();
    }
    transaction.commit();
  }
  ~JournalBenchFile() { std::filesystem::remove_all(folder); }
  std::filesystem::path file() const { return folder / "Orvane28SplitDistributor" / "distributor.sqlite"; }

  std::filesystem::path folder;
};

JournalBenchFile& benchFile() {
  static JournalBenchFile file;
  return file;
}

void BM_PresentationOfTheNewest200Cycles(benchmark::State& state) {
  const auto path = benchFile().file();
  for (auto _ : state) {
    auto presentation = DistributorJournal::presentation(path, 200);
    if (presentation.cycles.size() != 200 || presentation.receipts.size() != 200)
      state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(presentation);
  }
}
BENCHMARK(BM_PresentationOfTheNewest200Cycles)->Unit(benchmark::kMillisecond);

void BM_WaitingCyclesAmong150000(benchmark::State& state) {
  DistributorJournal journal(benchFile().file());
  for (auto _ : state) {
    auto waiting = journal.waitingCycles("g1");
    if (waiting.size() != 3) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(waiting);
  }
}
BENCHMARK(BM_WaitingCyclesAmong150000)->Unit(benchmark::kMillisecond);

// 100 accounts of node "s1" with 20 commands each; a receipt names one account's 20 commands.
void BM_AppendReceiptAgainst2000Commands(benchmark::State& state) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("orv-journal-append-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  DistributorJournal journal(folder / "distributor.sqlite");
  static int run = 0;
  const auto cycle = journal.accept("g-append", "plan-append-" + std::to_string(++run), "4000001").value();
  std::vector<fx::SentCommand> commands;
  for (int account = 0; account < 100; ++account) {
    for (int k = 0; k < 20; ++k) {
      commands.push_back({"cmd-" + std::to_string(account) + "-" + std::to_string(k), "s1",
                          "ACCOUNT-" + std::to_string(account)});
    }
  }
  journal.freeze(cycle.id, fx::commandsMessage(cycle, commands), {});
  std::vector<std::string> ids;
  for (int k = 0; k < 20; ++k) ids.push_back("cmd-57-" + std::to_string(k));
  auto receipt = fx::receiptMessage(cycle, "s1", "account-57", ids, 0);
  static std::int64_t id = 0;
  if (state.range(0) == 0) {
    for (auto _ : state) {
      receipt.id = ++id;
      journal.appendReceipt(receipt, "s1");
    }
  } else {
    // The first receipt of a cycle after the journal was reopened reads and decodes the cycle.
    std::optional<DistributorJournal> reopened;
    for (auto _ : state) {
      state.PauseTiming();
      reopened.reset();
      reopened.emplace(folder / "distributor.sqlite");
      receipt.id = ++id;
      state.ResumeTiming();
      reopened->appendReceipt(receipt, "s1");
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AppendReceiptAgainst2000Commands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
