#include "ui/V3HomepageStrategyWorkspaceView.h"

#include <glibmm/markup.h>
#include <gtkmm/window.h>

#include "ui/Kit.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

void workspaceStyle() {
  static const bool done = [] {
    installStyle(".v3-reception-pill { background: " + Rgba::bytes(20, 20, 20).css() + "; border-radius: 15px; }\n");
    return true;
  }();
  (void)done;
}

}  // namespace

V3HomepageStrategyWorkspaceView::V3HomepageStrategyWorkspaceView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                                 Gtk::Widget* body, bool bodyPlacedByShell,
                                                                 Gtk::Widget* clockControls)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(std::move(model)),
      hasCustomBody_(body != nullptr),
      customBody_(body),
      alive_(std::make_shared<V3HomepageStrategyWorkspaceView*>(this)) {
  installKit();
  workspaceStyle();
  add_css_class("v3-strategy-workspace");
  receptionLabel_.set_text("等待期号");

  selectorStack_.set_valign(Gtk::Align::CENTER);
  selector_.set_valign(Gtk::Align::CENTER);
  filter_.set_valign(Gtk::Align::CENTER);
  selectorStack_.append(selector_);
  selectorStack_.append(filter_);

  Gtk::Widget* row = nullptr;
  if (clockControls != nullptr) {
    row = clockControls;
    int minimum = 0, natural = 0, baseline = 0;
    clockControls->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
    clockControls->set_size_request(
        std::max(static_cast<int>(std::ceil(V3HomepagePublicHeaderView::clockVisibleWidth)), natural), -1);
  } else if (body == nullptr) {
    row = &selectorStack_;
  } else {
    receptionPill_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    receptionPill_->add_css_class("v3-reception-pill");
    receptionPill_->set_size_request(static_cast<int>(std::round(V3HomepagePublicHeaderView::clockVisibleWidth)), 30);
    receptionPill_->set_valign(Gtk::Align::CENTER);
    receptionLabel_.set_hexpand(true);
    receptionLabel_.set_margin_start(8);
    receptionLabel_.set_margin_end(8);
    receptionLabel_.set_justify(Gtk::Justification::CENTER);
    receptionLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    receptionPill_->append(receptionLabel_);
    row = receptionPill_;
  }
  // The results widen only for a custom body without clock controls.
  header_ = std::make_unique<V3HomepagePublicHeaderView>(model_, row, hasCustomBody_ && clockControls == nullptr);
  header_->set_hexpand(true);
  append(*header_);
  hairline_.set_hexpand(true);
  append(hairline_);
  if (!bodyPlacedByShell) {
    bodyHost_.set_vexpand(true);
    if (body != nullptr) {
      bodyHost_.append(*body);
    } else {
      detailTable_.set_vexpand(true);
      overviewTable_.set_vexpand(true);
      bodyHost_.append(detailTable_);
      bodyHost_.append(overviewTable_);
    }
    append(bodyHost_);
  }

  std::weak_ptr<V3HomepageStrategyWorkspaceView*> weak = alive_;
  auto self = [weak]() -> V3HomepageStrategyWorkspaceView* {
    auto alive = weak.lock();
    return alive ? *alive : nullptr;
  };
  selector_.onSelectionChanged = [self](int index) {
    if (auto* view = self()) view->selectPage(index);
  };
  filter_.onPickDay = [self](kit::Instant date) {
    if (auto* view = self()) (void)view->model_->send(executor::ui_command::SelectStatisticsDay{date});
  };
  filter_.onPickMonth = [self](kit::Instant date) {
    if (auto* view = self()) (void)view->model_->send(executor::ui_command::SelectStatisticsMonth{date});
  };
  detailTable_.setOnNearBottom([self] {
    if (auto* view = self()) view->loadNextDetailPage();
  });
  filter_.onExport = [self] {
    if (auto* view = self()) view->exportCurrentWorksheet();
  };

  observation_ = model_->observe([self](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
    if (auto* view = self()) view->apply(snapshot);
  });
  // The plan's content and receipt status: either change refreshes the reception line, with the status
  // as it will stand.
  contentObservation_ = model_->executorPlanContent.observe([self](const std::optional<std::string>&) {
    if (auto* view = self()) view->refreshReception(*view->model_->executorPlanReturnStatus);
  });
  statusObservation_ = model_->executorPlanReturnStatus.observe([self](const std::optional<std::string>& next) {
    if (auto* view = self()) view->refreshReception(next);
  });
  refreshReception(*model_->executorPlanReturnStatus);
  selectPage(0);
}

V3HomepageStrategyWorkspaceView::~V3HomepageStrategyWorkspaceView() {
  alive_.reset();
  model_->removeObserver(observation_);
  if (header_->get_parent() == this) remove(*header_);
}

std::string V3HomepageStrategyWorkspaceView::clockTextForValidation() const {
  const auto tiles = header_->displayedClock();
  return tiles[0] + ":" + tiles[1] + ":" + tiles[2];
}

void V3HomepageStrategyWorkspaceView::selectPage(int index) {
  selectedPage_ = index == 1 ? 1 : 0;
  selector_.select(selectedPage_, false, false);
  detailTable_.set_visible(selectedPage_ == 0);
  overviewTable_.set_visible(selectedPage_ == 1);
  updateToolbar();
}

std::vector<strategy::StrategyStatisticsDisplayRow> V3HomepageStrategyWorkspaceView::limitedDetailRows() const {
  const auto& rows = statistics_->presentation.detailRows;
  return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(detailLimit_, rows.size()))};
}

void V3HomepageStrategyWorkspaceView::apply(const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
  refreshReception(std::nullopt);
  if (model_->publicHeader()) header_->apply(model_->publicHeader());
  else header_->apply(snapshot ? snapshot->header : std::nullopt);
  const std::optional<executor::HomepageStatisticsSnapshot> next = snapshot ? snapshot->statistics : std::nullopt;
  if (hasAppliedStatistics_ && next == statistics_) return;
  // Another business day or another schema starts the detail list afresh.
  const auto dayOf = [](const std::optional<executor::HomepageStatisticsSnapshot>& s) {
    return s ? std::optional<std::string>(s->detailFilterText) : std::nullopt;
  };
  const auto keyOf = [](const std::optional<executor::HomepageStatisticsSnapshot>& s) {
    return s ? std::optional<strategy::StrategyStatisticsSchemaKey>(s->presentation.schema.key) : std::nullopt;
  };
  const bool restart = dayOf(statistics_) != dayOf(next) || keyOf(statistics_) != keyOf(next);
  if (restart) {
    detailLimit_ = detailPageSize;
    detailTable_.scroll(0);
  }
  hasAppliedStatistics_ = true;
  statistics_ = next;
  if (!statistics_) {
    detailTable_.apply(std::nullopt, {}, std::nullopt);
    overviewTable_.apply(std::nullopt, {}, std::nullopt);
  } else {
    const auto& p = statistics_->presentation;
    detailTable_.apply(p.schema.details, limitedDetailRows(), p.detailTotal);
    overviewTable_.apply(p.schema.overview, p.overviewRows, p.overviewTotal);
  }
  updateToolbar();
}

void V3HomepageStrategyWorkspaceView::loadNextDetailPage() {
  if (!statistics_) return;
  const auto count = statistics_->presentation.detailRows.size();
  if (detailLimit_ >= count) return;
  detailLimit_ = std::min(count, detailLimit_ + detailPageSize);
  const auto& p = statistics_->presentation;
  detailTable_.apply(p.schema.details, limitedDetailRows(), p.detailTotal);
}

void V3HomepageStrategyWorkspaceView::updateToolbar() {
  std::string text;
  if (statistics_) text = selectedPage_ != 0 ? statistics_->overviewFilterText : statistics_->detailFilterText;
  filter_.apply(selectedPage_, text, statistics_.has_value());
}

void V3HomepageStrategyWorkspaceView::requestCurrentWorksheet() {
  lastRequestedWorksheet_.reset();
  if (!statistics_) return;
  const auto& p = statistics_->presentation;
  const auto& wanted = selectedPage_ != 0 ? p.schema.exportDefinition.overviewWorksheetName
                                          : p.schema.exportDefinition.detailWorksheetName;
  for (const auto& worksheet : p.worksheets) {
    if (worksheet.name == wanted) {
      lastRequestedWorksheet_ = worksheet;
      return;
    }
  }
}

void V3HomepageStrategyWorkspaceView::requestExport() { requestCurrentWorksheet(); }

void V3HomepageStrategyWorkspaceView::exportCurrentWorksheet() {
  requestCurrentWorksheet();
  if (!statistics_ || !lastRequestedWorksheet_) return;
  const auto& p = statistics_->presentation;
  strategy::V3StrategyWorkbookExporter::Request request{
      *lastRequestedWorksheet_,
      selectedPage_ != 0 ? p.schema.overview.columns : p.schema.details.columns,
      selectedPage_ != 0 ? 1 : 4,
      p.schema.exportDefinition.fileNameTemplate,
      p.schema.key,
      p.sourceRevision};
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  std::weak_ptr<V3HomepageStrategyWorkspaceView*> weak = alive_;
  auto check = [weak, key = request.schemaKey, revision = request.sourceRevision] {
    auto alive = weak.lock();
    if (!alive) return false;
    const auto& now = (*alive)->statistics_;
    return now && now->presentation.schema.key == key && now->presentation.sourceRevision == revision;
  };
  auto completion = [weak](V3StrategyWorkbookExportDialog::Result result) {
    auto alive = weak.lock();
    if (alive && (*alive)->onExportFinished) (*alive)->onExportFinished(std::move(result));
  };
  V3StrategyWorkbookExportDialog::present(std::move(request), window, std::move(check), std::move(completion),
                                          exportHooks_ ? *exportHooks_ : V3StrategyWorkbookExportHooks::interactive(window));
}

void V3HomepageStrategyWorkspaceView::refreshReception(const std::optional<std::string>& returnStatus) {
  const auto& header = model_->publicHeader() ? model_->publicHeader()
                                              : (model_->snapshot() ? model_->snapshot()->header : std::nullopt);
  const std::string period = header ? header->currentPeriodText : "--";
  const bool delivered = model_->executorPlanPeriod.has_value() && *model_->executorPlanPeriod == period;
  const std::string font = "font_family=\"" + std::string(kFontFamily) + "\" font_size=\"14pt\" weight=\"600\"";
  if (period == "--" || period.empty()) {
    receptionStatusColour_ = "white";
    receptionLabel_.set_markup("<span " + font + " foreground=\"#ffffff\">中转 等待期号</span>");
    return;
  }
  std::string status = "等待接收";
  if (delivered) {
    status = returnStatus ? *returnStatus
                          : (*model_->executorPlanReturnStatus ? **model_->executorPlanReturnStatus : std::string("接收完成"));
  }
  std::string colour = "#ffffff";
  receptionStatusColour_ = "white";
  if (status == "回传失败") {
    colour = "#ff3b30";
    receptionStatusColour_ = "red";
  } else if (delivered) {
    colour = "#34c759";
    receptionStatusColour_ = "green";
  }
  receptionLabel_.set_markup("<span " + font + " foreground=\"#ffffff\">" +
                             Glib::Markup::escape_text("中转 第" + period + "期  ").raw() + "</span><span " + font +
                             " foreground=\"" + colour + "\">" + Glib::Markup::escape_text(status).raw() + "</span>");
}

std::size_t V3HomepageStrategyWorkspaceView::detailRowCount() const {
  return statistics_ ? statistics_->presentation.detailRows.size() : 0;
}

std::size_t V3HomepageStrategyWorkspaceView::overviewRowCount() const {
  return statistics_ ? statistics_->presentation.overviewRows.size() : 0;
}

std::size_t V3HomepageStrategyWorkspaceView::loadedDetailRows() const { return std::min(detailLimit_, detailRowCount()); }

void V3HomepageStrategyWorkspaceView::scrollCurrentPage(double fraction) {
  if (selectedPage_ == 1) overviewTable_.scroll(fraction);
  else detailTable_.scroll(fraction);
}

}  // namespace orv::ui
