#include "ui/distribution/V3DistributionSettingsSnapshotView.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <charconv>
#include <exception>
#include <utility>

#include "kit/Clock.h"
#include "kit/MainThread.h"
#include "kit/Text.h"
#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

using executor::DistributionAmountMode;
using executor::DistributionSettingsDraft;
using executor::HomepageUICommand;

// A whole number of ASCII digits (no sign) within [low, high].
std::optional<std::int64_t> settingsFormInteger(std::string_view text, std::int64_t low, std::int64_t high) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '-') {
    // A negative number reads as a number; it is refused by the range like any other.
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
  }
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "^\d+(\.\d+)?$" with ASCII digits only.
bool settingsFormQuotaShape(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  return digits() && i == text.size();
}

}  // namespace

// --- Pure rules -------------------------------------------------------------------------------------

std::variant<V3DistributionSettingsSnapshotView::TimingValues, std::string>
V3DistributionSettingsSnapshotView::checkTiming(std::string_view sealText, std::string_view quotaText,
                                                std::string_view delayText) {
  const auto seal = settingsFormInteger(kit::text::trim(sealText), 1, 209);
  if (!seal) return std::string(kSealRefusedText);
  const std::string quota = kit::text::trim(quotaText);
  std::optional<kit::Decimal> amount;
  if (settingsFormQuotaShape(quota)) amount = kit::Decimal::parse(quota);
  const auto delay = settingsFormInteger(kit::text::trim(delayText), 0, 10000);
  if (!amount || amount->isNaN() || amount->isNegative() || !delay) return std::string(kQuotaOrDelayRefusedText);
  return TimingValues{static_cast<int>(*seal), *amount, *delay};
}

std::optional<DistributionSettingsDraft> V3DistributionSettingsSnapshotView::draftFor(
    const std::optional<Presentation>& presentation, const std::optional<std::string>& rounding,
    const std::optional<std::string>& method, const std::optional<std::string>& preparation,
    const std::optional<std::string>& oddsCheck) {
  if (!presentation || !presentation->revision) return std::nullopt;
  DistributionSettingsDraft draft;
  draft.expectedRevision = *presentation->revision;
  // The form offers no amount mode: whatever is stored, the draft distributes the actual amounts.
  draft.amountMode = DistributionAmountMode::actual;
  draft.finalRoundingText = rounding.value_or(presentation->finalRoundingText);
  draft.presetOddsText = presentation->presetOddsText;
  draft.orvane20RebateText = presentation->orvane20RebateText;
  draft.orvaneDiskRebateText = presentation->orvaneDiskRebateText;
  draft.methodText = method.value_or(presentation->methodText);
  draft.preparationText = preparation.value_or(presentation->preparationText);
  draft.oddsCheckText = oddsCheck.value_or(presentation->oddsCheckText);
  return draft;
}

// --- Building ---------------------------------------------------------------------------------------

V3DistributionSettingsSnapshotView::V3DistributionSettingsSnapshotView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                                       bool showsHeading)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)), tasks_(kit::mainthread::executor()) {
  installKit();
  installStyle(".v3-distribution-settings-form { background-color: #ffffff; }");
  add_css_class("v3-distribution-settings-form");
  const bool quorvel = model_->isQuorvel();

  oddsSource_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"预设赔率"}, 70, 26);
  oddsCheck_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"提交前核对", "提交后核对", "不进行核对"}, 72, 26);
  preparation_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"封盘准备", "新期准备"}, 92, 26);
  method_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"额度均分", "随机摇摆"}, 92, 26);
  unitRounding_ = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"祛除小数", "四舍五入", "向上去整"}, 72, 26);
  minimumQuota_ = Gtk::make_managed<V3SettingsInput>(96, "1000", true);
  submissionDelay_ = Gtk::make_managed<V3SettingsInput>(96, "1000", true);
  closeBefore_ = Gtk::make_managed<V3SettingsInput>(96, "", true);
  feedback_ = V3SettingsLabel("", 12.5, FontWeight::regular, V3SettingsStyle::txt3);
  saveButton_ = Gtk::make_managed<V3SettingsActionButton>(quorvel ? "保存调度设置" : "保存分销设置",
                                                          V3SettingsActionButton::Kind::primary);

  // Heading: title, subtitle and a spring, on one baseline.
  auto* title = V3SettingsLabel(quorvel ? "调度设置" : "分销设置", 24, FontWeight::bold, V3SettingsStyle::txt);
  auto* subtitle = V3SettingsLabel(quorvel ? "账号执行与核对配置" : "当前用户的统一分销配置", 13.5, FontWeight::medium,
                                   V3SettingsStyle::txt3);
  heading_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
  heading_->set_valign(Gtk::Align::BASELINE);
  title->set_valign(Gtk::Align::BASELINE);
  subtitle->set_valign(Gtk::Align::BASELINE);
  heading_->append(*title);
  heading_->append(*subtitle);
  auto* headingSpring = Gtk::make_managed<Gtk::Box>();
  headingSpring->set_hexpand(true);
  heading_->append(*headingSpring);
  heading_->set_visible(showsHeading);

  auto* caption = V3SettingsLabel(quorvel ? "统一调度配置" : "统一分销配置", 12, FontWeight::semibold, V3SettingsStyle::txt3);
  caption->set_halign(Gtk::Align::START);

  const auto withUnit = [](V3SettingsInput* input, const char* unit) -> std::vector<Gtk::Widget*> {
    return {input, V3SettingsUnit(unit)};
  };
  std::vector<Gtk::Widget*> rows = {
      Gtk::make_managed<V3SettingsRow>("赔率来源", "全局分销固定使用预设赔率", std::vector<Gtk::Widget*>{oddsSource_}),
      Gtk::make_managed<V3SettingsRow>(
          "最低实际额度自动停用",
          "实际额度 = 平台额度 × 成数 ÷ 10；低于该值的账号自动停用、不参与分配，额度补足后需手动启用",
          withUnit(minimumQuota_, "实际额度")),
      Gtk::make_managed<V3SettingsRow>("封盘时间", "封盘提前时间，所有账号与主页距离封盘统一使用；填写 1–209 的整数",
                                       withUnit(closeBefore_, "秒")),
      Gtk::make_managed<V3SettingsRow>("提交时间", "封盘准备提交时间：换期后等待多久提交，默认 1000，范围 0–10000",
                                       withUnit(submissionDelay_, "毫秒")),
      Gtk::make_managed<V3SettingsRow>("赔率核对模式", "提交前核对、提交后核对，或者不进行核对",
                                       std::vector<Gtk::Widget*>{oddsCheck_}),
      Gtk::make_managed<V3SettingsRow>(
          "下期计划准备方式", "封盘准备：封盘时备好下期 · 新期准备：公共换期先清场，倒计时 03:20 读账号卡额度",
          std::vector<Gtk::Widget*>{preparation_}),
  };
  // The scheduler machine splits no global plan itself: no distribution method there.
  if (!quorvel) {
    rows.push_back(Gtk::make_managed<V3SettingsRow>("分销方式", "额度均分｜随机摇摆（0%～200%，按玩法格独立摇）",
                                                    std::vector<Gtk::Widget*>{method_}));
  }
  rows.push_back(Gtk::make_managed<V3SettingsRow>("取整单位", "实货换虚货时怎么取整（只对全局分销下来的计划生效）",
                                                  std::vector<Gtk::Widget*>{unitRounding_}));
  auto* card = Gtk::make_managed<V3SettingsCard>(rows);
  values_ = card;

  oddsSource_->select(0);
  saveButton_->signal_clicked().connect([this] { save(); });

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  footer->set_valign(Gtk::Align::CENTER);
  feedback_->set_hexpand(false);
  auto* footerSpring = Gtk::make_managed<Gtk::Box>();
  footerSpring->set_hexpand(true);
  footer->append(*feedback_);
  footer->append(*footerSpring);
  saveButton_->set_valign(Gtk::Align::CENTER);
  footer->append(*saveButton_);

  // Root column: 28 in from the sides, 22 from the top, 20 from the bottom; 18 after the heading and
  // 16 after the card, 10 elsewhere.
  set_margin_start(28);
  set_margin_end(28);
  set_margin_top(22);
  set_margin_bottom(20);
  set_spacing(10);
  heading_->set_margin_bottom(8);
  card->set_margin_bottom(6);
  append(*heading_);
  append(*caption);
  append(*card);
  append(*footer);

  for (auto* selector : {unitRounding_, method_, preparation_, oddsCheck_}) {
    const kit::Lifeline::Token token = tasks_.token();
    selector->onSelectionChanged = [this, token](int) {
      if (token.alive()) refreshSaveState();
    };
  }
  for (auto* input : {closeBefore_, minimumQuota_, submissionDelay_}) {
    const kit::Lifeline::Token token = tasks_.token();
    input->onSubmit = [this, token] {
      if (token.alive() && saveButton_->isEnabled()) save();
    };
  }

  const kit::Lifeline::Token token = tasks_.token();
  observer_ = model_->observe([this, token](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
    if (!token.alive()) return;
    apply(snapshot ? snapshot->settings : std::nullopt);
  });
}

V3DistributionSettingsSnapshotView::~V3DistributionSettingsSnapshotView() {
  model_->removeObserver(observer_);
  // Ends the lifeline and cancels the timing load; a running timing save ends on its own and finds no
  // form (its values are stored, its draft is not sent).
  tasks_.close();
}

std::vector<Gtk::Widget*> V3DistributionSettingsSnapshotView::rowsForValidation() const {
  std::vector<Gtk::Widget*> rows;
  for (auto* child = values_->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    rows.push_back(child);
  }
  return rows;
}

const history::V3DrawTimingConnection& V3DistributionSettingsSnapshotView::timing() const {
  return model_->publicDrawConnection().timing();
}

// --- Applying presentations -------------------------------------------------------------------------

void V3DistributionSettingsSnapshotView::apply(const std::optional<Presentation>& presentation) {
  snapshot_ = presentation;
  loadTimingIfNeeded();

  const bool inputsEnabled = timing().isConnected && !savingTiming_ && timingLoaded_;
  for (auto* input : {closeBefore_, minimumQuota_, submissionDelay_}) input->setEnabled(inputsEnabled);

  std::optional<std::vector<std::string>> keys;
  if (snapshot_) {
    keys = std::vector<std::string>{snapshot_->amountModeText, snapshot_->finalRoundingText, snapshot_->methodText,
                                    snapshot_->preparationText, snapshot_->oddsCheckText};
  }
  // Unsaved choices survive presentations whose stored choices did not change.
  if (keys != lastAppliedKeys_) {
    lastAppliedKeys_ = keys;
    unitRounding_->select(snapshot_ ? std::optional<std::string>(snapshot_->finalRoundingText) : std::nullopt);
    method_->select(std::optional<std::string>(snapshot_ ? snapshot_->methodText : "随机摇摆"));
    preparation_->select(std::optional<std::string>(snapshot_ ? snapshot_->preparationText : "封盘准备"));
    oddsCheck_->select(std::optional<std::string>(snapshot_ ? snapshot_->oddsCheckText : "提交前核对"));
  }
  if (!oddsCheck_->selectedTitle()) oddsCheck_->select(0);
  if (!preparation_->selectedTitle()) preparation_->select(0);

  const bool selectable = snapshot_ && !snapshot_->isSaving;
  for (auto* selector : {unitRounding_, oddsCheck_, preparation_, method_}) selector->setSelectionEnabled(selectable);

  setFeedbackLine();
  refreshSaveState();
}

void V3DistributionSettingsSnapshotView::setFeedbackLine() {
  const auto& error = model_->lastErrorText();
  // Once this save's draft has gone out, the store's answer (a later presentation with its feedback,
  // not one still saving) or a command error replaces the save's own text.
  if (draftSentOver_) {
    const bool storeAnswered = snapshot_ != *draftSentOver_ && snapshot_ && !snapshot_->isSaving &&
                               snapshot_->feedbackText.has_value();
    if (error) {
      // The draft failed: its error stands for the save (also over an older store text).
      timingFeedback_ = *error;
      draftSentOver_.reset();
    } else if (storeAnswered) {
      timingFeedback_.reset();
      draftSentOver_.reset();
    }
  }
  std::string text;
  if (timingFeedback_) {
    text = *timingFeedback_;
  } else if (snapshot_ && snapshot_->feedbackText) {
    text = *snapshot_->feedbackText;
  } else if (error) {
    text = *error;
  } else if (!timing().isConnected && !snapshot_) {
    text = std::string(kNoSnapshotText);
  }
  feedbackDanger_ = error.has_value();
  if (std::string(feedback_->get_text()) != text) feedback_->set_text(text);
  feedback_->set_tooltip_text(text);
  styleLabel(*feedback_, {12.5, FontWeight::regular}, feedbackDanger_ ? V3SettingsStyle::danger : V3SettingsStyle::txt3);
}

void V3DistributionSettingsSnapshotView::refreshSaveState() {
  bool enabled = !savingTiming_ && !(snapshot_ && snapshot_->isSaving);
  if (enabled) {
    if (timing().isConnected && timingLoaded_) {
      enabled = true;
    } else {
      const auto command = draftCommand();
      enabled = command && model_->canSend(*command);
    }
  }
  saveButton_->setEnabled(enabled);
}

std::optional<HomepageUICommand> V3DistributionSettingsSnapshotView::draftCommand() const {
  auto draft = draftFor(snapshot_, unitRounding_->selectedTitle(), method_->selectedTitle(),
                        preparation_->selectedTitle(), oddsCheck_->selectedTitle());
  if (!draft) return std::nullopt;
  return HomepageUICommand(executor::ui_command::SaveDistributionSettings{std::move(*draft)});
}

// --- Timing values ----------------------------------------------------------------------------------

bool V3DistributionSettingsSnapshotView::hasUnsavedTimingEdit() const {
  if (!timingTexts_) return false;
  const std::array<std::string, 3> now = {closeBefore_->text(), minimumQuota_->text(), submissionDelay_->text()};
  return now != *timingTexts_;
}

void V3DistributionSettingsSnapshotView::rememberTimingTexts() {
  timingTexts_ = std::array<std::string, 3>{closeBefore_->text(), minimumQuota_->text(), submissionDelay_->text()};
}

void V3DistributionSettingsSnapshotView::loadTimingIfNeeded() {
  if (!timing().isConnected || timingLoaded_ || timingLoading_) return;
  startTimingLoad();
}

void V3DistributionSettingsSnapshotView::startTimingLoad() {
  timingLoading_ = true;
  tasks_.spawn(this, "distributionSettings.loadTiming", &V3DistributionSettingsSnapshotView::loadTiming, timing());
}

void V3DistributionSettingsSnapshotView::on_map() {
  Gtk::Box::on_map();
  // Shown again (its window presented, its page chosen): read the timing values anew, since another
  // screen may have changed them, unless the user is in the middle of editing them or they are being
  // read or saved right now.
  if (!timing().isConnected || !timingLoaded_ || timingLoading_ || savingTiming_ || hasUnsavedTimingEdit()) return;
  startTimingLoad();
}

asio::awaitable<void> V3DistributionSettingsSnapshotView::loadTiming(
    kit::OwnerRef<V3DistributionSettingsSnapshotView> self, history::V3DrawTimingConnection connection) {
  std::optional<history::V3DrawTimingSnapshot> values;
  std::exception_ptr failure;
  try {
    values = co_await connection.snapshot(kit::SystemClock::instance().now());
  } catch (...) {
    failure = std::current_exception();
  }
  const auto state = co_await asio::this_coro::cancellation_state;
  if (!self || state.cancelled() != asio::cancellation_type::none) co_return;
  auto& form = *self;
  form.timingLoading_ = false;
  if (!values) {
    form.timingFeedback_ = V3HomepageDisplayModel::errorDescription(failure);
    form.timingFeedbackFromLoad_ = true;
    form.apply(form.snapshot_);
    co_return;
  }
  // A reload that finds an input edited meanwhile leaves all three as the user has them.
  if (!form.timingLoaded_ || !form.hasUnsavedTimingEdit()) {
    form.closeBefore_->setText(values->sealSeconds ? std::to_string(*values->sealSeconds) : "");
    form.minimumQuota_->setText(values->minimumActualQuota.value().normalized().toString());
    form.submissionDelay_->setText(std::to_string(values->submissionDelayMilliseconds));
    form.rememberTimingTexts();
  }
  form.timingLoaded_ = true;
  if (form.timingFeedbackFromLoad_) {
    form.timingFeedback_.reset();
    form.timingFeedbackFromLoad_ = false;
  }
  form.apply(form.snapshot_);
}

// --- Saving -----------------------------------------------------------------------------------------

void V3DistributionSettingsSnapshotView::save() {
  const auto& connection = timing();
  if (!connection.isConnected) {
    if (auto command = draftCommand()) model_->send(*command);
    return;
  }
  if (!timingLoaded_ || savingTiming_) return;
  auto checked = checkTiming(closeBefore_->text(), minimumQuota_->text(), submissionDelay_->text());
  if (auto* refusal = std::get_if<std::string>(&checked)) {
    timingFeedback_ = *refusal;
    timingFeedbackFromLoad_ = false;
    draftSentOver_.reset();
    apply(snapshot_);
    return;
  }
  auto command = draftCommand();
  // A new save: the previous one's text goes, so nothing older can stand for this save's outcome.
  timingFeedback_.reset();
  timingFeedbackFromLoad_ = false;
  draftSentOver_.reset();
  savingTiming_ = true;
  rememberTimingTexts();
  apply(snapshot_);
  asio::co_spawn(kit::mainthread::executor(),
                 saveTiming(tasks_.ref(this), connection, std::get<TimingValues>(std::move(checked)), std::move(command)),
                 asio::detached);
}

asio::awaitable<void> V3DistributionSettingsSnapshotView::saveTiming(
    kit::OwnerRef<V3DistributionSettingsSnapshotView> self, history::V3DrawTimingConnection connection,
    TimingValues values, std::optional<HomepageUICommand> draft) {
  std::exception_ptr failure;
  try {
    co_await connection.saveDistribution(values.sealSeconds, values.minimumQuota, values.submissionDelayMilliseconds);
  } catch (...) {
    failure = std::current_exception();
  }
  // The form went while the values were saved: they are stored, the draft is not sent.
  if (!self) co_return;
  auto& form = *self;
  if (failure) {
    form.timingFeedback_ = V3HomepageDisplayModel::errorDescription(failure);
  } else {
    form.timingFeedback_ = std::string(kTimingSavedText);
    if (draft) {
      form.draftSentOver_ = form.snapshot_;
      form.model_->send(*draft);
    }
  }
  if (!self) co_return;
  form.savingTiming_ = false;
  form.apply(form.snapshot_);
}

}  // namespace orv::ui
