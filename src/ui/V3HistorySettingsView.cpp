#include "ui/V3HistorySettingsView.h"

#include "kit/MainThread.h"
#include "kit/Text.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/V3HistoryRecordsModel.h"

namespace orv::ui {

namespace {

constexpr const char* kViewCss = R"(
.v3-history-records { background: white; }
.v3-history-card { background: white; }
.v3-history-card.v3-history-card-embedded { border: 1px solid rgba(20, 24, 34, 0.086); border-radius: 10.65px; }
)";

Rgba hintColor(V3HistoryHint::Tone tone) {
  switch (tone) {
    case V3HistoryHint::Tone::green: return V3SettingsStyle::green;
    case V3HistoryHint::Tone::orange: return Theme::orange;
    case V3HistoryHint::Tone::red: return Theme::red;
  }
  return Theme::orange;
}

}  // namespace

V3HistorySettingsLayout V3HistorySettingsLayout::of(bool standalone) {
  if (standalone) return {0, 14, 0, 13, 13, 30, false, 0, 0};
  return {28, 28, 8, 12, 20, 30, true, V3Radius::clock, 1};
}

V3HistorySettingsView::V3HistorySettingsView(bool standalone)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      standalone_(standalone),
      datePicker_(150, formatDayText(V3HistoryRecordsModel::currentBusinessDate(kit::SystemClock::instance().now()))),
      quick_({"今天", "昨天", "前天", "筛选"}, 48, 28),
      search_(170),
      exportButton_("导出", V3SettingsActionButton::Kind::dangerSolid),
      alive_(std::make_shared<V3HistorySettingsView*>(this)) {
  build();
}

V3HistorySettingsView::V3HistorySettingsView(const history::V3HistoryRuntimeConnection& connection, bool standalone)
    : V3HistorySettingsView(standalone) {
  connect(connection);
}

V3HistorySettingsView::~V3HistorySettingsView() {
  alive_.reset();
  initialLoad_.cancel();
  if (model_ && observer_) model_->removeObserver(*observer_);
}

void V3HistorySettingsView::build() {
  installKit();
  static const bool styled = [] {
    installStyle(kViewCss);
    return true;
  }();
  (void)styled;
  add_css_class("v3-history-records");
  set_name(standalone_ ? "v3-history-records-standalone" : "v3-history-records");
  const auto layout = V3HistorySettingsLayout::of(standalone_);

  hint_ = V3SettingsLabel("公共历史读取尚未接入设置页", 12.5, FontWeight::medium, Theme::orange);
  countLabel_ = V3SettingsLabel("", 12.5, FontWeight::regular, V3SettingsStyle::txt2);
  countLabel_->set_justify(Gtk::Justification::CENTER);
  countLabel_->set_ellipsize(Pango::EllipsizeMode::NONE);  // never squeezed (required width)

  card_.add_css_class("v3-history-card");
  if (!standalone_) card_.add_css_class("v3-history-card-embedded");
  card_.set_overflow(Gtk::Overflow::HIDDEN);
  card_.append(table_);
  table_.set_vexpand(true);
  card_.set_vexpand(true);

  quick_.select(0);
  countLabel_->set_text(datePicker_.text() + " · 共 0 条");
  exportButton_.setEnabled(false);

  auto* toolbar = V3SettingsLayout::hStack({&datePicker_, &quick_, &search_, V3SettingsLayout::flexibleSpace(), countLabel_,
                                            V3SettingsLayout::flexibleSpace(), &exportButton_},
                                           10);
  toolbar->set_size_request(-1, layout.toolbarHeight);
  toolbar->set_margin_start(layout.toolbarSideInset);
  toolbar->set_margin_end(layout.toolbarSideInset);
  toolbar->set_margin_top(layout.toolbarTop);
  toolbar->set_margin_bottom(layout.toolbarBottom);

  if (layout.titleAndHint) {
    auto* title = V3SettingsLayout::sectionTitle("开奖记录");
    title->set_halign(Gtk::Align::START);
    title->set_margin_start(28);
    title->set_margin_top(12);
    append(*title);
    hint_->set_halign(Gtk::Align::START);
    hint_->set_margin_start(28);
    hint_->set_margin_end(28);
    hint_->set_margin_top(4);
    append(*hint_);
  }
  card_.set_margin_start(layout.sideInset);
  card_.set_margin_end(layout.sideInset);
  card_.set_margin_top(layout.cardTop);
  append(card_);
  append(*toolbar);
  table_.update({});
}

void V3HistorySettingsView::connect(const history::V3HistoryRuntimeConnection& connection) {
  model_ = V3HistoryRecordsModel::shared(connection);
  datePicker_.setText(formatDayText(model_->selectedDate()));
  exportButton_.setEnabled(true);
  std::weak_ptr<V3HistorySettingsView*> weak = alive_;
  std::weak_ptr<V3HistoryRecordsModel> weakModel = model_;
  exportButton_.signal_clicked().connect([weak, weakModel] {
    if (!weak.lock()) return;
    if (auto model = weakModel.lock()) model->exportVisibleRecords();
  });
  datePicker_.onPick = [weak](kit::Instant day) {
    if (auto self = weak.lock()) (*self)->datePicked(day);
  };
  quick_.onSelectionChanged = [weak](int index) {
    if (auto self = weak.lock()) (*self)->pillChosen(index);
  };
  search_.onChange = [weak](const std::string& text) {
    if (auto self = weak.lock()) (*self)->searchEdited(text);
  };
  table_.onNearBottom = [weakModel] {
    if (auto model = weakModel.lock()) model->loadNextPage();
  };
  observer_ = model_->observe([weak] {
    if (auto self = weak.lock()) (*self)->applyRecords();
  });
  applyRecords();
  initialLoad_ = kit::Task::start(
      kit::mainthread::executor(),
      [](std::weak_ptr<V3HistorySettingsView*> weak, std::weak_ptr<V3HistoryRecordsModel> weakModel,
         bool standalone) -> asio::awaitable<void> {
        {
          auto model = weakModel.lock();
          if (!model) co_return;
          co_await model->loadInitial(standalone);
        }
        auto self = weak.lock();
        auto model = weakModel.lock();
        if (!self || !model) co_return;
        auto& view = **self;
        view.datePicker_.setText(formatDayText(model->selectedDate()));
        if (standalone && !view.customDateFilter_)
          view.quick_.select(model->selectedDate() == model->today() ? 0 : 3);
      }(weak, weakModel, standalone_),
      "history.records.initial");
}

void V3HistorySettingsView::pillChosen(int index) {
  if (!model_) return;
  customDateFilter_ = index == 3;
  if (index >= 0 && index <= 2) {
    model_->setFilter("");
    model_->selectDayOffset(-index);
    datePicker_.setText(formatDayText(model_->selectedDate()));
    return;
  }
  quick_.select(3);
  const std::string typed = kit::text::trim(search_.text());
  if (typed.empty()) {
    datePicker_.submitDate();
  } else {
    searchEdited(search_.text());
  }
}

void V3HistorySettingsView::datePicked(kit::Instant day) {
  if (!model_) return;
  customDateFilter_ = true;
  model_->setFilter("");
  model_->select(day);
}

void V3HistorySettingsView::searchEdited(const std::string& text) {
  if (!model_) return;
  if (auto day = parseDayText(kit::text::trimSpacesAndTabs(text))) {
    customDateFilter_ = true;
    model_->setFilter("");
    model_->select(*day);
    datePicker_.setText(formatDayText(*day));
    quick_.select(3);
    return;
  }
  customDateFilter_ = !text.empty();
  model_->setFilter(text);
}

void V3HistorySettingsView::setHint(const V3HistoryHint& hint) {
  hint_->set_text(hint.text);
  styleLabel(*hint_, FontSpec{12.5, FontWeight::medium}, hintColor(hint.tone));
  hintTone_ = hint.tone;
}

void V3HistorySettingsView::applyRecords() {
  if (!model_) return;
  const auto& model = *model_;
  datePicker_.setText(formatDayText(model.selectedDate()));
  search_.setText(model.filterText());
  const auto offset = V3ShanghaiCalendar::shared().daysBetween(model.selectedDate(), model.today());
  if (customDateFilter_) quick_.select(3);
  else quick_.select(offset >= 0 && offset <= 2 ? static_cast<int>(offset) : 3);

  std::vector<V3DrawRecordRow> rows;
  rows.reserve(model.records().size());
  for (const auto& record : model.records()) rows.push_back(V3DrawRecordRow::from(record));
  table_.update(rows);

  countLabel_->set_text(countLabelText(model.filterText(), formatDayText(model.selectedDate()), rows.size()));
  setHint(historyHint(model.runtimeSnapshot(), rows.size()));
}

}  // namespace orv::ui
