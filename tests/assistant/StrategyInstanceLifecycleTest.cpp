#include "assistant/StrategyInstanceLifecycle.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <limits>
#include <map>
#include <stdexcept>

#include "../kit/AsyncTestSupport.h"
#include "StrategyStoreFixtures.h"
#include "kit/Crypto.h"
#include "kit/VirtualClock.h"

namespace orv::assistant {
namespace {

using DomainError = StrategyInstanceDomainError;
using LifecycleError = StrategyInstanceLifecycleError;
using Phase = StrategyInstancePhase;
using Mutation = StrategyInstanceMutation;
using Command = StrategyInstanceLifecycleCommand;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// The case word of whatever the call throws (domain, lifecycle or "repository"), "none" when it returns.
template <class F>
std::string lifecycleFailure(F&& f) {
  try {
    f();
  } catch (const DomainError& e) {
    return std::string(DomainError::codeOf(e.errorCase()));
  } catch (const LifecycleError& e) {
    return std::string(LifecycleError::codeOf(e.errorCase()));
  } catch (const std::runtime_error& e) {
    return std::string("repository:") + e.what();
  }
  return "none";
}

StrategyInstanceID lifecycleInstance(std::string_view text = "instance-000001") {
  return StrategyInstanceID::validating(text);
}

StrategyInstanceSnapshot snapshotAt(Phase phase, std::uint64_t generation, std::uint64_t revision) {
  return StrategyInstanceSnapshot(lifecycleInstance(), StrategyInstanceScope::global(), generation, revision, phase,
                                  StrategyDefinitionKind::customPlan);
}

std::string phaseWord(Phase phase) { return std::string(foundation::toString(phase)); }

// ---- State machine -------------------------------------------------------------------------------

TEST(StrategyInstanceStateMachine, EveryPhaseAndMutationAsTheTableSays) {
  const std::vector<Mutation> mutations = {Mutation::completePreheat, Mutation::beginPreheat, Mutation::pause,
                                           Mutation::beginRecovery,   Mutation::completeRecovery, Mutation::archive};
  // Columns: completePreheat, beginPreheat, pause, beginRecovery, completeRecovery, archive. A phase
  // word means the mutation is taken (with "+g" for a new generation at revision 1).
  const std::map<Phase, std::vector<std::string>> table = {
      {Phase::preheating,
       {"active", "invalidTransition", "paused", "recovering+g", "invalidTransition", "archived"}},
      {Phase::active,
       {"invalidTransition", "invalidTransition", "paused", "recovering+g", "invalidTransition", "archived"}},
      {Phase::paused,
       {"invalidTransition", "preheating+g", "invalidTransition", "recovering+g", "invalidTransition", "archived"}},
      {Phase::recovering,
       {"invalidTransition", "invalidTransition", "paused", "invalidTransition", "preheating", "archived"}},
      {Phase::archived,
       {"archivedIsTerminal", "archivedIsTerminal", "archivedIsTerminal", "archivedIsTerminal", "archivedIsTerminal",
        "archivedIsTerminal"}},
  };
  for (const auto& [phase, row] : table) {
    for (std::size_t i = 0; i < mutations.size(); ++i) {
      const StrategyInstanceSnapshot before = snapshotAt(phase, 3, 7);
      std::string outcome;
      try {
        const StrategyInstanceSnapshot after =
            StrategyInstanceStateMachine::applying(mutations[i], before, StrategyInstanceVersion(3, 7));
        const bool newGeneration = after.generation() == 4 && after.revision() == 1;
        EXPECT_TRUE(newGeneration || (after.generation() == 3 && after.revision() == 8));
        EXPECT_EQ(after.instanceID(), before.instanceID());
        EXPECT_EQ(after.scope(), before.scope());
        EXPECT_EQ(after.definitionKind(), before.definitionKind());
        outcome = phaseWord(after.phase()) + (newGeneration ? "+g" : "");
      } catch (const DomainError& e) {
        outcome = std::string(DomainError::codeOf(e.errorCase()));
        if (const auto* invalid = e.as<DomainError::InvalidTransition>()) {
          EXPECT_EQ(invalid->from, phase);
          EXPECT_EQ(invalid->mutation, mutations[i]);
        }
      }
      EXPECT_EQ(outcome, row[i]) << phaseWord(phase) << " / mutation " << i;
    }
  }
}

TEST(StrategyInstanceStateMachine, AStaleVersionIsACasConflictBeforeAnyOtherCheck) {
  for (const Phase phase : {Phase::archived, Phase::paused, Phase::active}) {
    try {
      StrategyInstanceStateMachine::applying(Mutation::pause, snapshotAt(phase, 3, 7), StrategyInstanceVersion(3, 6));
      FAIL() << phaseWord(phase);
    } catch (const DomainError& e) {
      EXPECT_EQ(e, DomainError(DomainError::CasConflict{3, 6, 3, 7})) << phaseWord(phase);
    }
  }
  EXPECT_EQ(lifecycleFailure([] {
              StrategyInstanceStateMachine::applying(Mutation::archive, snapshotAt(Phase::active, 3, 7),
                                                     StrategyInstanceVersion(2, 7));
            }),
            "casConflict");
}

TEST(StrategyInstanceStateMachine, VersionsAdvanceByRevisionOrByGeneration) {
  struct Case {
    Phase from;
    std::uint64_t generation, revision;
    Mutation mutation;
    Phase to;
    std::uint64_t newGeneration, newRevision;
  };
  const std::vector<Case> cases = {
      {Phase::preheating, 3, 7, Mutation::completePreheat, Phase::active, 3, 8},
      {Phase::paused, 3, 8, Mutation::beginPreheat, Phase::preheating, 4, 1},
      {Phase::recovering, 5, 2, Mutation::completeRecovery, Phase::preheating, 5, 3},
      {Phase::active, 2, kLargest, Mutation::beginRecovery, Phase::recovering, 3, 1},
  };
  for (const Case& c : cases) {
    const auto after = StrategyInstanceStateMachine::applying(c.mutation, snapshotAt(c.from, c.generation, c.revision),
                                                              StrategyInstanceVersion(c.generation, c.revision));
    EXPECT_EQ(after, snapshotAt(c.to, c.newGeneration, c.newRevision)) << phaseWord(c.from);
  }
  // Only the part that grows is looked at.
  EXPECT_EQ(lifecycleFailure([] {
              StrategyInstanceStateMachine::applying(Mutation::pause, snapshotAt(Phase::active, 2, kLargest),
                                                     StrategyInstanceVersion(2, kLargest));
            }),
            "versionOverflow");
  EXPECT_EQ(lifecycleFailure([] {
              StrategyInstanceStateMachine::applying(Mutation::beginRecovery,
                                                     snapshotAt(Phase::active, kLargest, kLargest),
                                                     StrategyInstanceVersion(kLargest, kLargest));
            }),
            "versionOverflow");
}

// ---- Definition import ---------------------------------------------------------------------------

std::string importFailure(const std::string& bytes) {
  return lifecycleFailure([&] { StrategyInstanceJSONImporter::importValidated(bytes); });
}

std::string withName(const std::string& name) {
  return R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":")" + name + "\"}";
}

TEST(StrategyInstanceJSONImporter, SizeKeysVersionAndTextsAreCheckedInOrder) {
  const std::string minimal = R"({"schemaVersion":1,"definitionKind":"custom_plan"})";
  EXPECT_EQ(importFailure(minimal + std::string(65536 - minimal.size(), ' ')), "none");
  EXPECT_EQ(importFailure(minimal + std::string(65537 - minimal.size(), ' ')), "invalidJSONDocument");
  EXPECT_EQ(importFailure(""), "invalidJSONDocument");

  try {
    StrategyInstanceJSONImporter::decode(R"({"schemaVersion":1,"definitionKind":"custom_plan","b":1,"a":2})");
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::UnknownJSONField{"a"}));
  }
  // The version is refused before any text is looked at.
  try {
    StrategyInstanceJSONImporter::decode(R"({"schemaVersion":2,"definitionKind":"custom_plan","displayName":" "})");
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::UnsupportedDocumentVersion{2}));
  }

  // Lengths count user-perceived characters: "e" with a combining acute accent is one.
  std::string cluster120;
  for (int i = 0; i < 120; ++i) cluster120 += "e\u0301";
  EXPECT_EQ(importFailure(withName(cluster120)), "none");
  EXPECT_EQ(importFailure(withName(cluster120 + "x")), "invalidDefinitionDisplayName");
  EXPECT_EQ(importFailure(withName("甲\u200d乙")), "invalidDefinitionDisplayName");  // a zero-width joiner
  EXPECT_EQ(importFailure(withName("甲\\t乙")), "invalidDefinitionDisplayName");
  const std::string note = R"({"schemaVersion":1,"definitionKind":"custom_plan","revisionNote":")";
  EXPECT_EQ(importFailure(note + std::string(500, 'n') + "\"}"), "none");
  EXPECT_EQ(importFailure(note + std::string(501, 'n') + "\"}"), "invalidDefinitionRevisionNote");

  // The document type itself keeps the rules.
  EXPECT_EQ(lifecycleFailure([] {
              StrategyInstanceJSONDocument(1, StrategyDefinitionKind::customPlan, std::string(" \n"), std::nullopt);
            }),
            "invalidDefinitionDisplayName");
  EXPECT_EQ(StrategyInstanceJSONDocument(1, StrategyDefinitionKind::customPlan, std::string(" 名 "), std::nullopt)
                .displayName(),
            std::optional<std::string>("名"));
}

TEST(StrategyInstanceJSONImporter, OneCanonicalFormAndDigestWhateverTheLayout) {
  const ValidatedStrategyDefinition definition = StrategyInstanceJSONImporter::importValidated(
      R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":" 测试/A "})");
  EXPECT_EQ(definition.canonicalJSON(), R"({"definitionKind":"custom_plan","displayName":"测试/A","schemaVersion":1})");
  EXPECT_EQ(definition.contentDigest().rawValue(), "a4bfe14e47bb829d90fa11062f2f18778d49fb1452f889944bbcaf06a3d0f19d");
  EXPECT_EQ(definition.displayName(), std::optional<std::string>("测试/A"));
  for (const std::string& layout : {
           R"({"displayName":"测试/A","definitionKind":"custom_plan","schemaVersion":1})",
           "{\n  \"schemaVersion\" : 1 ,\n\t\"definitionKind\":\"custom_plan\", \"displayName\":\"\\u3000测试/A\\n\"\n}",
           R"({"schemaVersion":1,"displayName":"测试\/A","definitionKind":"custom_plan"})",
       }) {
    const auto other = StrategyInstanceJSONImporter::importValidated(layout);
    EXPECT_EQ(other.canonicalJSON(), definition.canonicalJSON()) << layout;
    EXPECT_EQ(other.contentDigest(), definition.contentDigest()) << layout;
  }

  const std::string& canonical = definition.canonicalJSON();
  EXPECT_EQ(StrategyInstanceJSONImporter::revalidate(canonical, definition.contentDigest()), definition);
  EXPECT_EQ(lifecycleFailure([&] {
              StrategyInstanceJSONImporter::revalidate(canonical.substr(0, 1) + " " + canonical.substr(1),
                                                       definition.contentDigest());
            }),
            "nonCanonicalJSONDocument");
  const auto otherDigest = StrategyDefinitionDigest::validating(kit::crypto::sha256Hex("another document"));
  EXPECT_EQ(lifecycleFailure([&] { StrategyInstanceJSONImporter::revalidate(canonical, otherDigest); }),
            "definitionDigestMismatch");

  const auto document = StrategyInstanceJSONImporter::decode(canonical);
  const auto account = *foundation::AccountInstanceID::make("account-000001");
  EXPECT_EQ(StrategyInstanceFactory::makeImportedInstance(document, lifecycleInstance(),
                                                          StrategyInstanceScope::account(account)),
            StrategyInstanceSnapshot(lifecycleInstance(), StrategyInstanceScope::account(account), 1, 1,
                                     Phase::preheating, StrategyDefinitionKind::customPlan));
}

// ---- Lifecycle rules -----------------------------------------------------------------------------

VersionedStrategyDefinition definitionVersion(std::uint64_t contentVersion, std::string name = "计划") {
  return VersionedStrategyDefinition(StrategyInstanceJSONImporter::importValidated(withName(name)),
                                     StrategyDefinitionContentVersion::validating(contentVersion));
}

StrategyInstanceLifecycleRecord recordAt(Phase phase, std::uint64_t generation, std::uint64_t revision,
                                         std::uint64_t contentVersion = 1,
                                         std::string_view instance = "instance-000001") {
  return StrategyInstanceLifecycleRecord(
      StrategyInstanceSnapshot(lifecycleInstance(instance), StrategyInstanceScope::global(), generation, revision,
                               phase, StrategyDefinitionKind::customPlan),
      definitionVersion(contentVersion));
}

template <class C>
Command phaseCommand(std::uint64_t generation, std::uint64_t revision) {
  return Command{C{lifecycleInstance(), StrategyInstanceVersion(generation, revision)}};
}

Command editCommand(std::uint64_t generation, std::uint64_t revision, std::uint64_t contentVersion) {
  return Command{Command::Edit{lifecycleInstance(), StrategyInstanceVersion(generation, revision),
                               definitionVersion(contentVersion, "第二版")}};
}

TEST(StrategyInstanceLifecycle, CommandsMapOntoTheStateMachineAndEditsStartAGeneration) {
  const Command create{Command::Create{lifecycleInstance(), StrategyInstanceScope::global(), definitionVersion(1)}};
  const auto created = StrategyInstanceLifecycle::applying(create, std::nullopt);
  EXPECT_EQ(created, recordAt(Phase::preheating, 1, 1));
  EXPECT_EQ(lifecycleFailure([&] { StrategyInstanceLifecycle::applying(create, created); }), "instanceAlreadyExists");

  const auto edited = StrategyInstanceLifecycle::applying(editCommand(2, 5, 2), recordAt(Phase::paused, 2, 5));
  EXPECT_EQ(edited.snapshot(), recordAt(Phase::paused, 3, 1).snapshot());
  EXPECT_EQ(edited.definition(), definitionVersion(2, "第二版"));
  try {
    StrategyInstanceLifecycle::applying(editCommand(2, 5, 1), recordAt(Phase::paused, 2, 5));
    FAIL();
  } catch (const LifecycleError& e) {
    EXPECT_EQ(e, LifecycleError(LifecycleError::DefinitionContentVersionDidNotAdvance{
                     StrategyDefinitionContentVersion::validating(1), StrategyDefinitionContentVersion::validating(1)}));
  }

  struct Case {
    std::string name;
    Command command;
    std::optional<StrategyInstanceLifecycleRecord> current;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"edit active", editCommand(2, 5, 2), recordAt(Phase::active, 2, 5), "definitionEditNotAllowed"},
      {"edit archived", editCommand(2, 5, 2), recordAt(Phase::archived, 2, 5), "archivedIsTerminal"},
      {"edit stale", editCommand(2, 4, 2), recordAt(Phase::archived, 2, 5), "casConflict"},
      {"edit at the largest generation", editCommand(kLargest, 5, 2), recordAt(Phase::paused, kLargest, 5),
       "versionOverflow"},
      {"edit nothing", editCommand(2, 5, 2), std::nullopt, "instanceNotFound"},
      {"enable paused", phaseCommand<Command::Enable>(2, 5), recordAt(Phase::paused, 2, 5), "invalidTransition"},
      {"disable stale", phaseCommand<Command::Disable>(2, 4), recordAt(Phase::active, 2, 5), "casConflict"},
      {"another instance's record", phaseCommand<Command::Enable>(1, 1),
       recordAt(Phase::preheating, 1, 1, 1, "instance-000002"), "repositoryIdentityMismatch"},
      {"resume", phaseCommand<Command::Resume>(2, 5), recordAt(Phase::paused, 2, 5), "none"},
      {"archive recovering", phaseCommand<Command::Archive>(2, 5), recordAt(Phase::recovering, 2, 5), "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lifecycleFailure([&] { StrategyInstanceLifecycle::applying(c.command, c.current); }), c.outcome)
        << c.name;
  }
  try {
    StrategyInstanceLifecycle::applying(phaseCommand<Command::Enable>(2, 5), recordAt(Phase::paused, 2, 5));
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::InvalidTransition{Phase::paused, Mutation::completePreheat}));
  }
  try {
    StrategyInstanceLifecycle::applying(phaseCommand<Command::Enable>(1, 1),
                                        recordAt(Phase::preheating, 1, 1, 1, "instance-000002"));
  } catch (const LifecycleError& e) {
    EXPECT_EQ(e, LifecycleError(LifecycleError::RepositoryIdentityMismatch{lifecycleInstance(),
                                                                           lifecycleInstance("instance-000002")}));
  }
  // The definition is kept through phase commands.
  const auto resumed =
      StrategyInstanceLifecycle::applying(phaseCommand<Command::Resume>(2, 5), recordAt(Phase::paused, 2, 5, 7));
  EXPECT_EQ(resumed, recordAt(Phase::preheating, 3, 1, 7));
  EXPECT_EQ(phaseCommand<Command::Archive>(2, 5).expectedVersion(), StrategyInstanceVersion(2, 5));
  EXPECT_FALSE(create.expectedVersion());
}

// ---- Coordinator over an in-memory repository ---------------------------------------------------------

class LifecycleCoordinatorTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> op) {
    return std::move(*test::runUntilIdle(io, clock, fixtures::inOptional(std::move(op))));
  }
  template <class T>
  std::string failureOf(asio::awaitable<T> op) {
    return lifecycleFailure([&] { run(std::move(op)); });
  }
  void settle() {
    io.restart();
    clock.runUntilIdle();
  }
  StrategyInstanceLifecycleRecord created() {
    return run(coordinator->execute(
        Command{Command::Create{lifecycleInstance(), StrategyInstanceScope::global(), definitionVersion(1)}}, now));
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  kit::Instant now = kit::VirtualClock::kDefaultStart;
  std::shared_ptr<fixtures::MemoryStrategyStore> repository = std::make_shared<fixtures::MemoryStrategyStore>();
  std::shared_ptr<StrategyInstanceLifecycleCoordinator> coordinator =
      StrategyInstanceLifecycleCoordinator::create(io.get_executor(), repository);
};

TEST_F(LifecycleCoordinatorTest, CommandsAreComputedLoadedAndSwappedAtTheExpectedVersion) {
  EXPECT_EQ(created(), recordAt(Phase::preheating, 1, 1));
  const auto enabled = run(coordinator->execute(phaseCommand<Command::Enable>(1, 1), now));
  EXPECT_EQ(enabled, recordAt(Phase::active, 1, 2));
  EXPECT_EQ(repository->records.at("instance-000001"), enabled);
  EXPECT_EQ(failureOf(coordinator->execute(phaseCommand<Command::Disable>(1, 1), now)), "casConflict");
  EXPECT_EQ(failureOf(coordinator->execute(
                Command{Command::Create{lifecycleInstance(), StrategyInstanceScope::global(), definitionVersion(1)}},
                now)),
            "repository:exists");
  EXPECT_EQ(repository->writes, 2);

  // Unknown instance: refused before any write.
  EXPECT_EQ(failureOf(coordinator->execute(
                Command{Command::Enable{lifecycleInstance("instance-000009"), StrategyInstanceVersion(1, 1)}}, now)),
            "instanceNotFound");
  EXPECT_EQ(repository->writes, 2);

  // A repository that stores something else than it was given.
  repository->alterAnswer = [](StrategyInstanceLifecycleRecord) { return recordAt(Phase::paused, 1, 9); };
  EXPECT_EQ(failureOf(coordinator->execute(phaseCommand<Command::Disable>(1, 2), now)), "persistedRecordMismatch");
  EXPECT_EQ(repository->writes, 3);
}

TEST_F(LifecycleCoordinatorTest, ListingSortsAndRefusesDuplicatesLoadingPassesTheAnswerThrough) {
  repository->listed = std::vector{recordAt(Phase::active, 1, 1, 1, "instance-0000b"),
                                   recordAt(Phase::active, 1, 1, 1, "instance-0000A"),
                                   recordAt(Phase::active, 1, 1, 1, "instance-0000a")};
  std::vector<std::string> ids;
  for (const auto& record : run(coordinator->list())) ids.push_back(record.instanceID().rawValue());
  EXPECT_EQ(ids, (std::vector<std::string>{"instance-0000A", "instance-0000a", "instance-0000b"}));
  repository->listed->push_back(recordAt(Phase::paused, 2, 1, 1, "instance-0000A"));
  EXPECT_EQ(failureOf(coordinator->list()), "duplicateLifecycleRecord");

  repository->loadAnswer = recordAt(Phase::paused, 1, 1, 1, "instance-000002");
  EXPECT_EQ(run(coordinator->load(lifecycleInstance())), repository->loadAnswer);
}

TEST_F(LifecycleCoordinatorTest, TwoCommandsInterleavedAtTheRepositoryStoreExactlyOne) {
  created();
  repository->parkNextLoad = true;
  auto first = test::spawn(io.get_executor(),
                           fixtures::inOptional(coordinator->execute(phaseCommand<Command::Enable>(1, 1), now)));
  settle();
  ASSERT_FALSE(first->done);  // parked in its load, having read (1, 1)
  auto second = test::spawn(io.get_executor(),
                            fixtures::inOptional(coordinator->execute(phaseCommand<Command::Archive>(1, 1), now)));
  settle();
  ASSERT_TRUE(second->done);
  ASSERT_FALSE(second->error);
  EXPECT_EQ(**second->value, recordAt(Phase::archived, 1, 2));
  repository->release.notifyAll();
  settle();
  ASSERT_TRUE(first->done);
  EXPECT_EQ(lifecycleFailure([&] { std::rethrow_exception(first->error); }), "repository:conflict");
  EXPECT_EQ(repository->records.at("instance-000001"), recordAt(Phase::archived, 1, 2));
  EXPECT_EQ(repository->writes, 2);
}

TEST_F(LifecycleCoordinatorTest, ACoordinatorReleasedDuringACommandWritesNothing) {
  created();
  repository->parkNextLoad = true;
  auto pending = test::spawn(io.get_executor(),
                             fixtures::inOptional(coordinator->execute(phaseCommand<Command::Enable>(1, 1), now)));
  settle();
  ASSERT_FALSE(pending->done);
  coordinator.reset();
  repository->release.notifyAll();
  settle();
  ASSERT_TRUE(pending->done);
  EXPECT_TRUE(pending->aborted());
  EXPECT_EQ(repository->records.at("instance-000001"), recordAt(Phase::preheating, 1, 1));
  EXPECT_EQ(repository->writes, 1);
}

}  // namespace
}  // namespace orv::assistant
