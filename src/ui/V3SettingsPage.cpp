#include "ui/V3SettingsPage.h"

#include "ui/V3HistoryProxySettings.h"
#include "ui/V3HistorySettingsView.h"
#include "ui/V3HistoryAside.h"
#include "ui/V3TimeSettingsView.h"

#include <gtkmm/image.h>

#include <boost/system/system_error.hpp>

#include <algorithm>

#include "kit/MainThread.h"
#include "kit/Text.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/V3HistoryProxyRules.h"
#include "ui/V3OddsSettings.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/WindowRef.h"

namespace orv::ui {

// --- Search field ----------------------------------------------------------------------------------------

V3SettingsSearchField::V3SettingsSearchField() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 7) {
  installKit();
  add_css_class("v3-settings-search");
  set_size_request(-1, 32);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("system-search-symbolic");
  icon->set_pixel_size(14);
  icon->set_margin_start(10);
  icon->set_valign(Gtk::Align::CENTER);
  field_ = Gtk::make_managed<Gtk::Text>();
  field_->set_placeholder_text("搜索设置");
  field_->set_hexpand(true);
  field_->set_valign(Gtk::Align::CENTER);
  field_->set_margin_end(10);
  field_->signal_changed().connect([this] {
    if (onQueryChanged) onQueryChanged(field_->get_text());
  });
  append(*icon);
  append(*field_);
}

void V3SettingsSearchField::setQueryForValidation(const std::string& text) {
  // set_text reports through "changed" as typing does; an unchanged text still reports once.
  if (std::string(field_->get_text()) == text) {
    if (onQueryChanged) onQueryChanged(text);
    return;
  }
  field_->set_text(text);
}

bool settingsPageSearchMatches(const std::string& searchText, const std::string& query) {
  const std::string wanted = kit::text::trim(query);
  if (wanted.empty()) return true;
  return kit::text::foldCase(searchText).find(kit::text::foldCase(wanted)) != std::string::npos;
}

// --- Built-in page views ---------------------------------------------------------------------------------

V3SettingsPageViews V3SettingsPageViews::placeholders() {
  V3SettingsPageViews views;
  views.proxyContent = [](const std::shared_ptr<V3HistoryProxyBackend>& backend,
                           std::function<void()> onSaved) -> Gtk::Widget* {
    return Gtk::make_managed<V3HistoryProxySettingsView>(backend, std::move(onSaved));
  };
  views.proxyCard = [](const V3HistoryProxyNodeSnapshot& node, const std::optional<std::string>& status) -> Gtk::Widget* {
    return Gtk::make_managed<V3HistoryProxyInfoCardView>(node, status);
  };
  views.historyContent = [](const history::V3HistoryRuntimeConnection& connection) -> Gtk::Widget* {
    return Gtk::make_managed<V3HistorySettingsView>(connection);
  };
  views.historyAside = [](const history::V3HistoryRuntimeConnection& connection) -> Gtk::Widget* {
    return V3HistoryAside::column(connection, false);
  };
  views.timeContent = [](const history::V3DrawTimingConnection& timing,
                         const executor::V3SleepSettingsConnection& sleep, bool sealLocked,
                         const std::string& sealTip) -> Gtk::Widget* {
    return Gtk::make_managed<V3TimeSettingsView>(timing, sleep, sealLocked, sealTip);
  };
  return views;
}

// --- Page ------------------------------------------------------------------------------------------------

V3SettingsPageView::V3SettingsPageView(std::function<V3SettingsPageSource()> source, V3SettingsSection section,
                                       std::vector<V3SettingsSection> sections,
                                       std::vector<V3CustomSettingsSection> customSections, V3SettingsPageViews views)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL),
      source_(std::move(source)),
      sections_(std::move(sections)),
      customSections_(std::move(customSections)),
      views_(std::move(views)),
      historyConnection_(history::V3HistoryRuntimeConnection::disconnected()),
      timingConnection_(history::V3DrawTimingConnection::disconnected()),
      current_(V3SettingsPageKey::builtin(section)),
      tasks_(kit::mainthread::executor()) {
  installKit();
  add_css_class("v3-settings-page");
  if (sections_.empty() && customSections_.empty()) {
    sections_.assign(std::begin(kAllSettingsSections), std::end(kAllSettingsSections));
  }
  if (std::find(sections_.begin(), sections_.end(), section) != sections_.end()) {
    current_ = V3SettingsPageKey::builtin(section);
  } else if (!sections_.empty()) {
    current_ = V3SettingsPageKey::builtin(sections_.front());
  } else if (!customSections_.empty()) {
    current_ = V3SettingsPageKey::custom(customSections_.front().id);
  }

  // Category column.
  category_.set_size_request(static_cast<int>(UIConstants::leftWidth), -1);
  auto* back = Gtk::make_managed<V3SettingsActionButton>("‹ 返回应用", V3SettingsActionButton::Kind::normal, 26);
  back->signal_clicked().connect([this] {
    if (onBack) onBack();
  });
  auto* heading = V3SettingsLabel("设置", 15, FontWeight::semibold);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  top->set_margin_top(46);
  top->set_margin_start(18);
  top->set_margin_end(14);
  top->append(*heading);
  top->append(*V3SettingsLayout::flexibleSpace());
  top->append(*back);
  search_ = Gtk::make_managed<V3SettingsSearchField>();
  search_->set_margin_start(14);
  search_->set_margin_end(14);
  search_->set_margin_top(12);
  search_->onQueryChanged = [this](const std::string& text) { applySearch(text); };
  std::vector<Gtk::Widget*> rowViews;
  auto pickOf = [this](V3SettingsPageKey key) { return [this, key] { showKey(key); }; };
  for (auto s : sections_) {
    auto* row = Gtk::make_managed<V3SettingsCategoryRow>(s);
    row->onPick = pickOf(row->key());
    categoryRows_.push_back(row);
    rowViews.push_back(row);
  }
  for (const auto& custom : customSections_) {
    auto* row = Gtk::make_managed<V3SettingsCategoryRow>(custom);
    row->onPick = pickOf(row->key());
    categoryRows_.push_back(row);
    rowViews.push_back(row);
  }
  auto* rows = V3SettingsLayout::vStack(rowViews, 2);
  rows->set_margin_start(12);
  rows->set_margin_end(12);
  rows->set_margin_top(12);
  category_.append(*top);
  category_.append(*search_);
  category_.append(*rows);

  // Page column: header over content.
  titleLabel_ = V3SettingsLabel("", 22, FontWeight::semibold);
  subtitleLabel_ = V3SettingsLabel("", 13, FontWeight::regular, V3SettingsStyle::txt3);
  subtitleLabel_->set_ellipsize(Pango::EllipsizeMode::END);
  header_.set_size_request(-1, 75);
  header_.set_valign(Gtk::Align::END);
  titleLabel_->set_valign(Gtk::Align::BASELINE);
  subtitleLabel_->set_valign(Gtk::Align::BASELINE);
  titleLabel_->set_margin_start(28);
  titleLabel_->set_margin_top(75 - 12 - 30);
  header_.append(*titleLabel_);
  header_.append(*subtitleLabel_);
  subtitleLabel_->set_margin_end(20);
  pageColumn_.append(header_);
  contentHost_.set_vexpand(true);
  pageColumn_.append(contentHost_);
  pageColumn_.set_hexpand(true);
  asideHost_.set_size_request(static_cast<int>(UIConstants::rightWidth), -1);

  append(category_);
  append(*V3SettingsLayout::divider());
  append(pageColumn_);
  secondDivider_ = V3SettingsLayout::divider();
  append(*secondDivider_);
  append(asideHost_);
  showKey(current_);
}

V3SettingsPageView::~V3SettingsPageView() { tasks_.close(); }

void V3SettingsPageView::place(Gtk::Box& host, Gtk::Widget* view) {
  while (auto* child = host.get_first_child()) host.remove(*child);
  if (view == nullptr) return;
  view->set_hexpand(true);
  view->set_vexpand(true);
  host.append(*view);
}

void V3SettingsPageView::showKey(const V3SettingsPageKey& key) {
  current_ = key;
  const bool proxy = key == V3SettingsPageKey::builtin(V3SettingsSection::proxy);
  if (proxy) startProxyReload();
  const bool odds = key == V3SettingsPageKey::builtin(V3SettingsSection::odds);
  // The odds page has neither header nor aside; its content starts at the top of the column.
  header_.set_visible(!odds);
  secondDivider_->set_visible(!odds);
  asideHost_.set_visible(!odds);
  pageColumn_.set_size_request(odds ? 1180 : static_cast<int>(UIConstants::centerWidth), -1);
  for (auto* row : categoryRows_) row->setSelected(row->key() == key);

  titleText_.clear();
  subtitleText_.clear();
  if (const auto* section = std::get_if<V3SettingsSection>(&key.value)) {
    titleText_ = textsOf(*section).title;
    subtitleText_ = textsOf(*section).subtitle;
  } else {
    const auto& id = std::get<std::string>(key.value);
    for (const auto& custom : customSections_) {
      if (custom.id != id) continue;
      titleText_ = custom.title;
      subtitleText_ = custom.subtitle.empty() ? custom.note : custom.subtitle;
      break;
    }
  }
  titleLabel_->set_text(titleText_);
  subtitleLabel_->set_text(subtitleText_);

  // Both views are made before either host is touched.
  Gtk::Widget* content = makeContent();
  Gtk::Widget* aside = makeAside();
  place(contentHost_, content);
  place(asideHost_, aside);
}

void V3SettingsPageView::show(V3SettingsSection section) { showKey(V3SettingsPageKey::builtin(section)); }

void V3SettingsPageView::showCustom(const std::string& id) {
  for (const auto& custom : customSections_) {
    if (custom.id == id) {
      showKey(V3SettingsPageKey::custom(id));
      return;
    }
  }
}

Gtk::Widget* V3SettingsPageView::makeContent() {
  const V3SettingsPageSource source = source_ ? source_() : V3SettingsPageSource{};
  if (const auto* section = std::get_if<V3SettingsSection>(&current_.value)) {
    switch (*section) {
      case V3SettingsSection::proxy:
        return views_.proxyContent(source.historyProxyBackend, [this, token = tasks_.token()] {
          if (token.alive()) startProxyReload();
        });
      case V3SettingsSection::odds:
        return Gtk::make_managed<V3OddsSettingsView>(source.oddsSettingsConnection);
      case V3SettingsSection::history:
        return views_.historyContent(historyConnection_);
      case V3SettingsSection::time:
        return views_.timeContent(timingConnection_, source.sleepSettingsConnection, source.sealLocked,
                                  source.sealTipText);
    }
  }
  const auto& id = std::get<std::string>(current_.value);
  for (const auto& custom : customSections_) {
    if (custom.id == id && custom.makeContent) return custom.makeContent();
  }
  return Gtk::make_managed<Gtk::Box>();
}

Gtk::Widget* V3SettingsPageView::makeAside() {
  auto emptyColumn = [] { return Gtk::make_managed<V3SettingsAsideColumn>("", std::vector<Gtk::Widget*>{}); };
  if (const auto* section = std::get_if<V3SettingsSection>(&current_.value)) {
    switch (*section) {
      case V3SettingsSection::proxy: {
        const V3SettingsPageSource source = source_ ? source_() : V3SettingsPageSource{};
        std::vector<Gtk::Widget*> cards;
        if (proxyNodes_.empty()) {
          cards.push_back(Gtk::make_managed<V3SettingsNoteCard>(std::vector<std::pair<std::string, std::string>>{
              {"还没有节点", source.historyProxyBackend ? "在中间表单填好节点后「保存并添加」，卡片会出现在这里。"
                                                        : "采集代理后端未接线。"}}));
        } else {
          for (const auto& node : proxyNodes_) {
            auto it = proxyTestTexts_.find(node.id);
            auto* card = views_.proxyCard(node, it == proxyTestTexts_.end() ? std::nullopt
                                                                             : std::optional<std::string>(it->second));
            if (auto* nodeCard = dynamic_cast<V3HistoryProxyInfoCardView*>(card)) wireProxyCard(*nodeCard, node);
            cards.push_back(card);
          }
        }
        return Gtk::make_managed<V3SettingsAsideColumn>("节点信息卡", cards);
      }
      case V3SettingsSection::odds:
        return emptyColumn();
      case V3SettingsSection::history:
        return views_.historyAside(historyConnection_);
      case V3SettingsSection::time:
        return strategyLibraryColumn_ ? strategyLibraryColumn_() : emptyColumn();
    }
  }
  const auto& id = std::get<std::string>(current_.value);
  for (const auto& custom : customSections_) {
    if (custom.id == id && custom.makeAside) return custom.makeAside();
  }
  return emptyColumn();
}

void V3SettingsPageView::refreshAside() { place(asideHost_, makeAside()); }

void V3SettingsPageView::setHistoryConnection(history::V3HistoryRuntimeConnection connection) {
  historyConnection_ = std::move(connection);
  if (current_ == V3SettingsPageKey::builtin(V3SettingsSection::history)) showKey(current_);
}

void V3SettingsPageView::setTimingConnection(history::V3DrawTimingConnection connection) {
  timingConnection_ = std::move(connection);
  if (current_ == V3SettingsPageKey::builtin(V3SettingsSection::time)) showKey(current_);
}

void V3SettingsPageView::setStrategyLibraryColumn(std::function<Gtk::Widget*()> makeColumn) {
  strategyLibraryColumn_ = std::move(makeColumn);
  if (current_ == V3SettingsPageKey::builtin(V3SettingsSection::time)) refreshAside();
}

void V3SettingsPageView::applySearch(const std::string& text) {
  const std::string wanted = kit::text::trim(text);
  if (wanted.empty()) {
    for (auto* row : categoryRows_) row->set_visible(true);
    return;
  }
  std::optional<V3SettingsPageKey> firstMatch;
  bool currentMatches = false;
  for (auto* row : categoryRows_) {
    const bool match = settingsPageSearchMatches(row->searchText(), wanted);
    row->set_visible(match);
    if (match && !firstMatch) firstMatch = row->key();
    if (match && row->key() == current_) currentMatches = true;
  }
  if (!currentMatches && firstMatch) showKey(*firstMatch);
}

void V3SettingsPageView::setSearchQueryForValidation(const std::string& query) { search_->setQueryForValidation(query); }

std::vector<V3SettingsPageKey> V3SettingsPageView::visibleKeysForValidation() const {
  std::vector<V3SettingsPageKey> keys;
  for (auto* row : categoryRows_) {
    if (row->get_visible()) keys.push_back(row->key());
  }
  return keys;
}

std::vector<V3SettingsSection> V3SettingsPageView::visibleSectionsForValidation() const {
  std::vector<V3SettingsSection> out;
  for (const auto& key : visibleKeysForValidation()) {
    if (const auto* s = std::get_if<V3SettingsSection>(&key.value)) out.push_back(*s);
  }
  return out;
}

void V3SettingsPageView::setProxyNodes(std::vector<V3HistoryProxyNodeSnapshot> nodes) {
  proxyNodes_ = std::move(nodes);
  if (current_ == V3SettingsPageKey::builtin(V3SettingsSection::proxy)) refreshAside();
}

void V3SettingsPageView::startProxyReload() {
  tasks_.spawn(this, "settings.proxyReload", [](kit::OwnerRef<V3SettingsPageView> self) -> asio::awaitable<void> {
    co_await self->reloadProxiesFromBackend();
  });
}

asio::awaitable<void> V3SettingsPageView::reloadProxiesFromBackend() {
  auto token = tasks_.token();
  const V3SettingsPageSource source = source_ ? source_() : V3SettingsPageSource{};
  if (!source.historyProxyBackend) {
    setProxyNodes({});
    co_return;
  }
  const std::uint64_t generation = proxyBackendGeneration(source.historyProxyBackend);
  const std::uint64_t sequence = ++proxyListRequestSequence_;
  auto backend = source.historyProxyBackend;  // the answer may come after the page changed its backend
  auto nodes = co_await backend->listNodes();
  if (!token.alive() || sequence != proxyListRequestSequence_) co_return;  // gone, or overtaken
  if (generation != proxyBackendGeneration(currentProxyBackend())) co_return;  // another backend's answer
  std::erase_if(proxyTestTexts_, [&](const auto& entry) {
    return std::none_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.id == entry.first; });
  });
  setProxyNodes(std::move(nodes));
}

std::shared_ptr<V3HistoryProxyBackend> V3SettingsPageView::currentProxyBackend() const {
  return source_ ? source_().historyProxyBackend : nullptr;
}

std::uint64_t V3SettingsPageView::proxyBackendGeneration(const std::shared_ptr<V3HistoryProxyBackend>& backend) {
  const bool same = !proxyBackendSeen_.owner_before(backend) && !backend.owner_before(proxyBackendSeen_) &&
                    (backend == nullptr || !proxyBackendSeen_.expired());
  if (!same) {
    proxyBackendSeen_ = backend;
    ++proxyBackendGeneration_;
  }
  return proxyBackendGeneration_;
}

void V3SettingsPageView::wireProxyCard(V3HistoryProxyInfoCardView& card, const V3HistoryProxyNodeSnapshot& node) {
  card.onTest = [this, &card, node] {
    auto backend = currentProxyBackend();
    if (!backend) return;
    card.showTesting();
    tasks_.spawn(this, "settings.proxyTest",
                 [](kit::OwnerRef<V3SettingsPageView> self, V3HistoryProxyInfoCardView* card, kit::Lifeline::Token cardAlive,
                    std::shared_ptr<V3HistoryProxyBackend> backend, std::uint64_t generation,
                    kit::Uuid id) -> asio::awaitable<void> {
                   const auto outcome = co_await backend->testNode(id);
                   if (!self) co_return;
                   if (generation == self->proxyBackendGeneration(self->currentProxyBackend())) {
                     self->proxyTestTexts_[id] = V3HistoryProxyInfoCardView::text(outcome);
                     if (cardAlive.alive()) card->applyTestOutcome(outcome);
                   } else if (cardAlive.alive()) {
                     card->discardStaleTest();
                   }
                 },
                 &card, card.aliveToken(), backend, proxyBackendGeneration(backend), node.id);
  };
  card.onEdit = [this, node] {
    auto reload = [this, token = tasks_.token(), id = node.id] {
      if (!token.alive()) return;
      proxyTestTexts_.erase(id);
      startProxyReload();
    };
    proxyEditPanel_ = V3HistoryProxyEditDialog::present(node, dynamic_cast<Gtk::Window*>(get_root()),
                                                        currentProxyBackend(), reload);
  };
  card.onDelete = [this, node] {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (window == nullptr) return;
    auto dialog = V3Dialog::create();
    dialog->alertStyle = AlertStyle::warning;
    dialog->setMessageText("确定删除采集代理节点「" + node.name + "」？");
    dialog->setInformativeText("删除后采集不再经过这个节点；如果没有别的节点，采集会退回「跟随系统」。");
    dialog->addButton("删除");
    dialog->addButton("取消");
    dialog->beginSheetModal(SheetHost::of(*window), [this, token = tasks_.token(), node, ref = WindowRef(window)](int code) {
      if (code != 1000 || !token.alive()) return;
      auto backend = currentProxyBackend();
      if (!backend) {
        V3SettingsAlert::presentSaveFailure("删除代理节点", ref.get(), std::string(kHistoryProxyBackendMissing));
        return;
      }
      tasks_.spawn(this, "settings.proxyDelete",
                   [](kit::OwnerRef<V3SettingsPageView> self, std::shared_ptr<V3HistoryProxyBackend> backend,
                      kit::Uuid id, WindowRef ref) -> asio::awaitable<void> {
                     std::optional<std::string> reason;
                     bool failed = false;
                     try {
                       co_await backend->deleteNode(id);
                     } catch (const V3HistoryProxyBackendException& error) {
                       failed = true;
                       reason = std::string(userFacingReason(error.error()));
                     } catch (const boost::system::system_error& error) {
                       if (error.code() == asio::error::operation_aborted) throw;
                       failed = true;
                     } catch (...) {
                       failed = true;
                     }
                     if (!self) co_return;
                     if (failed) V3SettingsAlert::presentSaveFailure("删除代理节点", ref.get(), reason);
                     co_await self->reloadProxiesFromBackend();
                   },
                   backend, node.id, ref);
    });
  };
}

}  // namespace orv::ui
