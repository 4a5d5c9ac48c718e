// The unified distribution settings form in a real window, over a real homepage model with a recording
// display port and a scripted draw timing port: timing values saved before the draft, the save's text
// giving way to the store's answer or a command error, the timing values read again when the form is
// shown again, the rows of each program and the form's teardown in the middle of a save.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/LatestValueStream.h"
#include "support/FakePortScript.h"
#include "ui/SettingsViews.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3PublicDrawConnection.h"
#include "ui/distribution/V3DistributionSettingsSnapshotView.h"

namespace orv::ui {
namespace {

using executor::HomepageUICommand;
using testing::XTestPointer;
using Form = V3DistributionSettingsSnapshotView;

// What both ports saw, in order: "timing <seal> <quota> <delay>" and "draft".
struct SettingsFormPorts {
  test::FakePortScript script;
  history::V3DrawTimingSnapshot timing;
  std::vector<std::string> events;
  std::vector<HomepageUICommand> commands;
  std::optional<std::string> commandFailure;
};

asio::awaitable<history::V3DrawTimingSnapshot> settingsFormSnapshot(std::shared_ptr<SettingsFormPorts> ports) {
  co_await ports->script.enter({"snapshot", std::nullopt, {}, {}});
  co_return ports->timing;
}

asio::awaitable<void> settingsFormSaveDistribution(std::shared_ptr<SettingsFormPorts> ports, int seal,
                                                   kit::Decimal quota, std::int64_t delay) {
  const std::vector<std::string> texts{std::to_string(seal), quota.toString(), std::to_string(delay)};
  co_await ports->script.enter({"saveDistribution", std::nullopt, texts, {}});
  ports->events.push_back("timing " + texts[0] + " " + texts[1] + " " + texts[2]);
}

asio::awaitable<void> settingsFormSend(std::shared_ptr<SettingsFormPorts> ports, HomepageUICommand command) {
  ports->events.push_back("draft");
  ports->commands.push_back(command);
  co_await ports->script.enter({"send", std::nullopt, {}, {}});
  if (ports->commandFailure) throw std::runtime_error(*ports->commandFailure);
}

Form::Presentation settingsFormPresentation(std::uint64_t revision) {
  Form::Presentation presentation;
  presentation.revision = revision;
  presentation.amountModeText = "四舍五入";
  presentation.finalRoundingText = "向上去整";
  presentation.presetOddsText = "预设赔率";
  presentation.orvane20RebateText = "A盘";
  presentation.orvaneDiskRebateText = "A盘";
  presentation.methodText = "随机摇摆";
  presentation.preparationText = "封盘准备";
  presentation.oddsCheckText = "提交后核对";
  return presentation;
}

executor::HomepageDisplaySnapshot settingsFormSnapshotWith(std::optional<Form::Presentation> presentation) {
  executor::HomepageDisplaySnapshot snapshot;
  snapshot.settings = std::move(presentation);
  return snapshot;
}

struct SettingsFormWindow : testing::GtkReady {
  std::shared_ptr<SettingsFormPorts> ports = std::make_shared<SettingsFormPorts>();
  std::shared_ptr<V3HomepageDisplayModel> model;
  Gtk::Window window;
  Form* form = nullptr;

  explicit SettingsFormWindow(bool timingConnected = true) {
    ports->timing.sealSeconds = 36;
    auto p = ports;
    auto display = executor::HomepageDisplayConnection::fixed(
        std::nullopt, true,
        [] {
          return executor::HomepageDisplaySnapshotStream::latest(
              std::make_shared<kit::LatestValueStream<executor::HomepageDisplaySnapshot>>());
        },
        std::nullopt, [p](HomepageUICommand command) { return settingsFormSend(p, std::move(command)); });
    model = V3HomepageDisplayModel::create(display);
    history::V3DrawTimingConnection timing = history::V3DrawTimingConnection::disconnected();
    if (timingConnected) {
      timing.isConnected = true;
      timing.snapshot = [p](kit::Instant) { return settingsFormSnapshot(p); };
      timing.saveDistribution = [p](int seal, kit::Decimal quota, std::int64_t delay) {
        return settingsFormSaveDistribution(p, seal, quota, delay);
      };
    }
    model->bindPublicDraw(
        V3PublicDrawConnection(timing, [] { return V3PublicDrawConnection::disconnected().snapshots(); }));
    model->apply(settingsFormSnapshotWith(settingsFormPresentation(7)));
    form = Gtk::make_managed<Form>(model);
    window.set_default_size(1050, 560);
    window.set_child(*form);
    XTestPointer::placeApart(window);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
    if (timingConnected) EXPECT_TRUE(testing::runUntil([&] { return form->closeBeforeForValidation().isEnabled(); }));
    testing::settle();
  }

  std::string line() const { return form->feedbackForValidation().get_text(); }

  // A real click on the save button.
  bool pressSave() {
    auto& button = form->saveButtonForValidation();
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (XTestPointer::click(button, button.get_width() / 2.0, button.get_height() / 2.0)) return true;
      testing::runFor(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Types into an input as the keyboard does: focus, all selected, then the keys.
  void type(V3SettingsInput& input, const std::string& digits) {
    // Emptied first (as a select-all would): other tests' windows may take the X focus between keys,
    // and a focus coming back drops a selection.
    input.editorForValidation().set_text("");
    input.focusAndSelectAll();
    testing::settle();
    for (char c : digits) ASSERT_TRUE(XTestPointer::key(input, static_cast<unsigned long>(c)));
    testing::settle();
  }
};

TEST(V3DistributionSettingsFormGui, TheTimingValuesAreSavedBeforeTheDraft) {
  SettingsFormWindow fixture;
  auto& form = *fixture.form;
  EXPECT_EQ(form.closeBeforeForValidation().text(), "36");
  EXPECT_EQ(form.minimumQuotaForValidation().text(), "1000");
  EXPECT_EQ(form.submissionDelayForValidation().text(), "1000");
  EXPECT_EQ(form.oddsCheckForValidation().selectedTitle(), "提交后核对");
  EXPECT_EQ(form.unitRoundingForValidation().selectedTitle(), "向上去整");
  EXPECT_EQ(fixture.line(), "");

  fixture.type(form.closeBeforeForValidation(), "40");
  ASSERT_EQ(form.closeBeforeForValidation().text(), "40");
  // A choice the user makes rides along in the draft.
  form.preparationForValidation().pick(1);
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.ports->events.size() == 2; }));
  EXPECT_EQ(fixture.ports->events, (std::vector<std::string>{"timing 40 1000 1000", "draft"}));
  EXPECT_EQ(fixture.ports->commands.front(),
            HomepageUICommand(executor::ui_command::SaveDistributionSettings{executor::DistributionSettingsDraft{
                7, executor::DistributionAmountMode::actual, "向上去整", "预设赔率", "A盘", "A盘", "随机摇摆",
                "新期准备", "提交后核对"}}));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line() == Form::kTimingSavedText; }));
  EXPECT_FALSE(form.feedbackIsDangerForValidation());

  // Refused input saves nothing and names the seal first.
  fixture.type(form.closeBeforeForValidation(), "210");
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line() == Form::kSealRefusedText; }));
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.ports->script.count("saveDistribution"), 1u);
}

TEST(V3DistributionSettingsFormGui, TheSaveTextGivesWayToTheStoresAnswerAndToErrors) {
  SettingsFormWindow fixture;
  auto& form = *fixture.form;
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line() == Form::kTimingSavedText; }));
  ASSERT_TRUE(testing::runUntil([&] { return form.saveButtonForValidation().isEnabled(); }));

  // The store answers with a later presentation: its text is shown, no longer hidden by the save's.
  auto answered = settingsFormPresentation(8);
  answered.feedbackText = "分销设置已保存。";
  fixture.model->apply(settingsFormSnapshotWith(answered));
  EXPECT_EQ(fixture.line(), "分销设置已保存。");

  // A second save: while its timing values are being stored the old save's text is gone and nothing
  // can be pressed or typed.
  fixture.ports->script.hold("saveDistribution");
  fixture.ports->commandFailure = "设置版本已变化";
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.ports->script.waiting("saveDistribution") == 1; }));
  EXPECT_NE(fixture.line(), Form::kTimingSavedText);
  EXPECT_FALSE(form.saveButtonForValidation().isEnabled());
  EXPECT_FALSE(form.closeBeforeForValidation().isEnabled());
  fixture.ports->script.release("saveDistribution");
  // The draft went out and failed: the failure replaces "…已保存" in the danger colour.
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line() == "操作失败：设置版本已变化"; }));
  EXPECT_TRUE(form.feedbackIsDangerForValidation());
  EXPECT_EQ(fixture.ports->events.back(), "draft");

  // A timing save that fails shows its error and sends no draft; the form can save again.
  fixture.ports->commandFailure.reset();
  fixture.ports->script.failWith("saveDistribution",
                                 history::V3DrawTimingException(history::V3DrawTimingError::unavailable));
  const auto drafts = fixture.ports->commands.size();
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil(
      [&] { return fixture.line() == history::description(history::V3DrawTimingError::unavailable); }));
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.ports->commands.size(), drafts);
  EXPECT_TRUE(form.saveButtonForValidation().isEnabled());
}

TEST(V3DistributionSettingsFormGui, TimingValuesAreReadAgainWhenShownUnlessEdited) {
  SettingsFormWindow fixture;
  auto& form = *fixture.form;
  auto& seal = form.closeBeforeForValidation();
  EXPECT_EQ(seal.text(), "36");
  const auto loads = fixture.ports->script.count("snapshot");

  // Changed elsewhere while the window is hidden: showing it again shows the new value.
  fixture.window.set_visible(false);
  fixture.ports->timing.sealSeconds = 45;
  fixture.ports->timing.minimumActualQuota = foundation::DecimalAmount(kit::Decimal::fromText("0.50"));
  fixture.window.present();
  ASSERT_TRUE(testing::runUntil([&] { return seal.text() == "45"; }));
  EXPECT_EQ(form.minimumQuotaForValidation().text(), "0.5");
  EXPECT_EQ(fixture.ports->script.count("snapshot"), loads + 1);

  // An unsaved edit survives hiding and showing: nothing is read over it.
  fixture.type(seal, "50");
  ASSERT_EQ(seal.text(), "50");
  fixture.window.set_visible(false);
  fixture.ports->timing.sealSeconds = 55;
  fixture.window.present();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.window.get_mapped(); }));
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(seal.text(), "50");
  EXPECT_EQ(fixture.ports->script.count("snapshot"), loads + 1);

  // Saved, the typed value is the stored one: the next showing reads again.
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line() == Form::kTimingSavedText; }));
  ASSERT_TRUE(testing::runUntil([&] { return form.saveButtonForValidation().isEnabled(); }));
  fixture.ports->timing.sealSeconds = 60;
  fixture.window.set_visible(false);
  fixture.window.present();
  ASSERT_TRUE(testing::runUntil([&] { return seal.text() == "60"; }));

  // A failed read names its error; the next successful one takes the error away.
  fixture.ports->script.failWith("snapshot", history::V3DrawTimingException(history::V3DrawTimingError::unavailable));
  fixture.window.set_visible(false);
  fixture.window.present();
  ASSERT_TRUE(testing::runUntil(
      [&] { return fixture.line() == history::description(history::V3DrawTimingError::unavailable); }));
  fixture.ports->script.succeed("snapshot");
  fixture.window.set_visible(false);
  fixture.window.present();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.line().empty(); }));
}

TEST(V3DistributionSettingsFormGui, FormFollowsThePresentationAndTheProgram) {
  // Another program: eight rows, the distribution method among them.
  {
    SettingsFormWindow fixture(false);
    auto& form = *fixture.form;
    EXPECT_EQ(form.rowsForValidation().size(), 8u);
    EXPECT_EQ(form.saveButtonForValidation().title(), "保存分销设置");
    EXPECT_TRUE(form.headingForValidation().get_visible());
    // Without a timing port the inputs stay disabled and saving sends the draft alone.
    EXPECT_FALSE(form.closeBeforeForValidation().isEnabled());
    EXPECT_TRUE(form.saveButtonForValidation().isEnabled());

    // An unsaved choice survives a presentation whose stored choices are unchanged...
    form.methodForValidation().pick(0);
    fixture.model->apply(settingsFormSnapshotWith(settingsFormPresentation(9)));
    EXPECT_EQ(form.methodForValidation().selectedTitle(), "额度均分");
    // ...and goes when a stored choice changes.
    auto changed = settingsFormPresentation(10);
    changed.oddsCheckText = "不进行核对";
    fixture.model->apply(settingsFormSnapshotWith(changed));
    EXPECT_EQ(form.methodForValidation().selectedTitle(), "随机摇摆");
    EXPECT_EQ(form.oddsCheckForValidation().selectedTitle(), "不进行核对");

    ASSERT_TRUE(fixture.pressSave());
    ASSERT_TRUE(testing::runUntil([&] { return fixture.ports->commands.size() == 1; }));
    EXPECT_EQ(fixture.ports->events, (std::vector<std::string>{"draft"}));
    EXPECT_EQ(fixture.ports->script.count("saveDistribution"), 0u);

    // No presentation: the defaults, nothing selectable, nothing to save.
    fixture.model->apply(settingsFormSnapshotWith(std::nullopt));
    EXPECT_EQ(fixture.line(), Form::kNoSnapshotText);
    EXPECT_EQ(form.methodForValidation().selectedTitle(), "随机摇摆");
    EXPECT_EQ(form.oddsCheckForValidation().selectedTitle(), "提交前核对");
    EXPECT_EQ(form.unitRoundingForValidation().selectedTitle(), std::nullopt);
    EXPECT_FALSE(form.oddsCheckForValidation().selectionEnabled());
    EXPECT_TRUE(form.oddsSourceForValidation().selectionEnabled());
    ASSERT_TRUE(testing::runUntil([&] { return !fixture.model->isCommandInFlight(fixture.ports->commands.front()); }));
    EXPECT_FALSE(form.saveButtonForValidation().isEnabled());
  }

  // The scheduler machine: seven rows, no distribution method, its own captions; no heading when
  // embedded in the settings page.
  GApplication* application = g_application_new("com.velk.orvane28.split.quorvel", G_APPLICATION_NON_UNIQUE);
  g_application_set_default(application);
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  g_application_set_default(nullptr);
  g_object_unref(application);
  Form embedded(model, false);
  EXPECT_EQ(embedded.rowsForValidation().size(), 7u);
  for (auto* row : embedded.rowsForValidation()) {
    auto* settingsRow = dynamic_cast<V3SettingsRow*>(row);
    ASSERT_NE(settingsRow, nullptr);
    EXPECT_EQ(settingsRow->isLast(), row == embedded.rowsForValidation().back());
  }
  EXPECT_EQ(embedded.saveButtonForValidation().title(), "保存调度设置");
  EXPECT_FALSE(embedded.headingForValidation().get_visible());
  EXPECT_EQ(model->observerCount(), 1u);
}

TEST(V3DistributionSettingsFormGui, AFormGoneDuringItsSaveSendsNoDraft) {
  SettingsFormWindow fixture;
  fixture.ports->script.hold("saveDistribution");
  ASSERT_TRUE(fixture.pressSave());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.ports->script.waiting("saveDistribution") == 1; }));
  fixture.window.unset_child();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.model->observerCount() == 0; }));
  fixture.ports->script.release("saveDistribution");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.ports->events.size() == 1; }));
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.ports->events, (std::vector<std::string>{"timing 36 1000 1000"}));

  // A read still waiting when the form goes is let go.
  SettingsFormWindow second;
  second.ports->script.hold("snapshot");
  second.window.set_visible(false);
  second.window.present();
  ASSERT_TRUE(testing::runUntil([&] { return second.ports->script.waiting("snapshot") == 1; }));
  second.window.unset_child();
  ASSERT_TRUE(testing::runUntil([&] { return second.ports->script.waiting("snapshot") == 0; }));
}

}  // namespace
}  // namespace orv::ui
