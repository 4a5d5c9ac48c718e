#pragma once
// The in-window settings page of the strategy machine's shell: a category column with search, the page
// on show under its header, and the page's aside column. The built-in pages' contents come from a
// factory of views (the collection proxy, draw history and time pages are built elsewhere; the default
// factory makes labelled placeholders); the odds page is the odds settings section.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/text.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "executor/V3EditableSettings.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Asio.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "ui/SettingsFrame.h"
#include "ui/V3EditPanel.h"
#include "ui/V3SettingsPageSource.h"

namespace orv::ui {

class V3HistoryProxyInfoCardView;

// The rounded search box of the category column: reports the whole text after every edit.
class V3SettingsSearchField : public Gtk::Box {
 public:
  V3SettingsSearchField();
  std::function<void(const std::string&)> onQueryChanged;
  // Writes the text as an edit would (and so reports it).
  void setQueryForValidation(const std::string& text);
  Gtk::Text& field() { return *field_; }

 private:
  Gtk::Text* field_;
};

// A row of the category list matches a query when the query, trimmed, is empty or is contained in the
// row's text, both case-folded.
bool settingsPageSearchMatches(const std::string& searchText, const std::string& query);

// The views of the built-in pages other than odds. Each returns a new managed widget.
struct V3SettingsPageViews {
  std::function<Gtk::Widget*(const std::shared_ptr<V3HistoryProxyBackend>& backend, std::function<void()> onSaved)>
      proxyContent;
  std::function<Gtk::Widget*(const V3HistoryProxyNodeSnapshot& node, const std::optional<std::string>& status)>
      proxyCard;
  std::function<Gtk::Widget*(const history::V3HistoryRuntimeConnection&)> historyContent;
  std::function<Gtk::Widget*(const history::V3HistoryRuntimeConnection&)> historyAside;
  std::function<Gtk::Widget*(const history::V3DrawTimingConnection&, const executor::V3SleepSettingsConnection&,
                             bool sealLocked, const std::string& sealTip)>
      timeContent;
  // Labelled placeholders for every page.
  static V3SettingsPageViews placeholders();
};

class V3SettingsPageView : public Gtk::Box {
 public:
  // Both lists empty: every built-in page. The first page is `section` when listed, else the first
  // built-in page, else the first custom page.
  V3SettingsPageView(std::function<V3SettingsPageSource()> source, V3SettingsSection section = V3SettingsSection::odds,
                     std::vector<V3SettingsSection> sections = {}, std::vector<V3CustomSettingsSection> customSections = {},
                     V3SettingsPageViews views = V3SettingsPageViews::placeholders());
  ~V3SettingsPageView() override;

  std::function<void()> onBack;
  void setHistoryConnection(history::V3HistoryRuntimeConnection connection);
  void setTimingConnection(history::V3DrawTimingConnection connection);
  // The strategy library column of the time page's aside (none: an empty column).
  void setStrategyLibraryColumn(std::function<Gtk::Widget*()> makeColumn);

  const V3SettingsPageKey& current() const { return current_; }
  void show(V3SettingsSection section);
  void showCustom(const std::string& id);
  // Reloads the node list; only the newest request's answer is applied.
  asio::awaitable<void> reloadProxiesFromBackend();

  void setSearchQueryForValidation(const std::string& query);
  std::vector<V3SettingsSection> visibleSectionsForValidation() const;
  std::vector<V3SettingsPageKey> visibleKeysForValidation() const;
  Gtk::Widget* contentViewForValidation() { return contentHost_.get_first_child(); }
  Gtk::Widget* asideViewForValidation() { return asideHost_.get_first_child(); }
  const std::vector<V3HistoryProxyNodeSnapshot>& proxyNodesForValidation() const { return proxyNodes_; }
  bool headerShownForValidation() const { return header_.get_visible(); }
  int asideWidthForValidation() { return asideHost_.get_visible() ? asideHost_.property_width_request().get_value() : 0; }
  int centerMinimumWidthForValidation() { return pageColumn_.property_width_request().get_value(); }
  const std::string& titleForValidation() const { return titleText_; }
  const std::string& subtitleForValidation() const { return subtitleText_; }

 private:
  void showKey(const V3SettingsPageKey& key);
  Gtk::Widget* makeContent();
  Gtk::Widget* makeAside();
  void refreshAside();
  void applySearch(const std::string& text);
  void setProxyNodes(std::vector<V3HistoryProxyNodeSnapshot> nodes);
  void startProxyReload();
  // The node cards' test, edit and delete.
  void wireProxyCard(V3HistoryProxyInfoCardView& card, const V3HistoryProxyNodeSnapshot& node);
  std::shared_ptr<V3HistoryProxyBackend> currentProxyBackend() const;
  // Raised whenever the page's backend is another than the one seen last: answers of an earlier
  // backend are dropped.
  std::uint64_t proxyBackendGeneration(const std::shared_ptr<V3HistoryProxyBackend>& backend);
  static void place(Gtk::Box& host, Gtk::Widget* view);

  std::function<V3SettingsPageSource()> source_;
  std::vector<V3SettingsSection> sections_;
  std::vector<V3CustomSettingsSection> customSections_;
  V3SettingsPageViews views_;
  history::V3HistoryRuntimeConnection historyConnection_;
  history::V3DrawTimingConnection timingConnection_;
  std::function<Gtk::Widget*()> strategyLibraryColumn_;
  V3SettingsPageKey current_;
  std::vector<V3SettingsCategoryRow*> categoryRows_;
  Gtk::Box category_{Gtk::Orientation::VERTICAL};
  Gtk::Box pageColumn_{Gtk::Orientation::VERTICAL};
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label* titleLabel_;
  Gtk::Label* subtitleLabel_;
  std::string titleText_, subtitleText_;
  Gtk::Box contentHost_{Gtk::Orientation::VERTICAL};
  Gtk::Box asideHost_{Gtk::Orientation::VERTICAL};
  Gtk::Widget* secondDivider_ = nullptr;
  V3SettingsSearchField* search_ = nullptr;
  std::vector<V3HistoryProxyNodeSnapshot> proxyNodes_;
  std::map<kit::Uuid, std::string> proxyTestTexts_;
  std::uint64_t proxyListRequestSequence_ = 0;
  std::weak_ptr<V3HistoryProxyBackend> proxyBackendSeen_;
  std::uint64_t proxyBackendGeneration_ = 0;
  std::shared_ptr<V3EditPanelController> proxyEditPanel_;
  kit::TaskSet tasks_;  // last: ends first
};

}  // namespace orv::ui
