#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>

#include "UiGuiSupport.h"
#include "kit/VirtualClock.h"
#include "support/FakeHistoryProxyBackend.h"
#include "ui/V3OddsSettings.h"
#include "ui/V3HistorySettingsView.h"
#include "ui/V3SettingsPage.h"
#include "ui/V3TimeSettingsView.h"

namespace orv::ui {
namespace {

using Section = V3SettingsSection;

void settingsPageExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) { testing::expectMatchesGolden(widget, name); }

struct SettingsPageWindow : testing::GtkReady {
  Gtk::Window window;
  V3SettingsPageSource source;
  V3SettingsPageView* page = nullptr;
  void open(V3SettingsPageView* view) {
    page = view;
    // A fixed size, whatever the screen: the page needs 1512 points across.
    page->set_size_request(1512, 800);
    window.set_resizable(false);
    window.set_child(*page);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
  std::function<V3SettingsPageSource()> sourceFn() {
    return [this] { return source; };
  }
};

TEST(SettingsPageGui, DefaultPagesAndSearchMovesToTheFirstMatch) {
  SettingsPageWindow fixture;
  fixture.open(Gtk::make_managed<V3SettingsPageView>(fixture.sourceFn()));
  auto& page = *fixture.page;
  EXPECT_EQ(page.visibleSectionsForValidation(),
            (std::vector<Section>{Section::proxy, Section::odds, Section::history, Section::time}));
  EXPECT_EQ(page.current(), V3SettingsPageKey::builtin(Section::odds));
  EXPECT_NE(dynamic_cast<V3OddsSettingsView*>(page.contentViewForValidation()), nullptr);
  EXPECT_FALSE(page.headerShownForValidation());
  EXPECT_EQ(page.asideWidthForValidation(), 0);
  EXPECT_EQ(page.centerMinimumWidthForValidation(), 1180);

  page.setSearchQueryForValidation("采集");
  EXPECT_EQ(page.visibleSectionsForValidation(), (std::vector<Section>{Section::proxy, Section::history}));
  EXPECT_EQ(page.current(), V3SettingsPageKey::builtin(Section::proxy));
  EXPECT_TRUE(page.headerShownForValidation());
  EXPECT_EQ(page.asideWidthForValidation(), 300);
  EXPECT_EQ(page.centerMinimumWidthForValidation(), 910);
  EXPECT_EQ(page.titleForValidation(), "采集代理");
  testing::settle();
  settingsPageExpectMatchesGolden(page, "settings-page-proxy-search");

  page.setSearchQueryForValidation("代理");
  EXPECT_EQ(page.visibleSectionsForValidation(), (std::vector<Section>{Section::proxy}));
  page.setSearchQueryForValidation("没有这一项");
  EXPECT_TRUE(page.visibleSectionsForValidation().empty());
  EXPECT_EQ(page.current(), V3SettingsPageKey::builtin(Section::proxy));
  page.setSearchQueryForValidation("   ");
  EXPECT_EQ(page.visibleSectionsForValidation().size(), 4u);
  EXPECT_EQ(page.current(), V3SettingsPageKey::builtin(Section::proxy));

  // Typing into the real field filters as well.
  page.setSearchQueryForValidation("");
  testing::settle();
  page.show(Section::history);
  EXPECT_EQ(page.subtitleForValidation(), "开奖历史的采集周期、补缺重抓与核验口径。");
  // The history page lists the draw records, embedded.
  auto* records = dynamic_cast<V3HistorySettingsView*>(page.contentViewForValidation());
  ASSERT_NE(records, nullptr);
  EXPECT_FALSE(records->standalone());

  // The time page is the time settings section; without a user's timing port it never becomes ready.
  page.show(Section::time);
  auto* time = dynamic_cast<V3TimeSettingsView*>(page.contentViewForValidation());
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(testing::runUntil(
      [&] { return time->anchorStatusForValidation().get_text() == "当前用户的时间设置不可用，请重新登录。"; }));
  EXPECT_FALSE(time->saveSoftwareForValidation().isEnabled());
}

TEST(SettingsPageGui, FirstPageChoiceAndCustomSections) {
  SettingsPageWindow fixture;
  fixture.open(Gtk::make_managed<V3SettingsPageView>(fixture.sourceFn(), Section::odds,
                                                      std::vector<Section>{Section::history, Section::time}));
  EXPECT_EQ(fixture.page->current(), V3SettingsPageKey::builtin(Section::history));

  std::vector<V3CustomSettingsSection> customs{
      {"net", "Network Relay", "中继节点", "", "globe", [] { return Gtk::make_managed<Gtk::Box>(); }, nullptr},
      {"misc", "杂项", "其他", "其他设置", "gear", [] { return Gtk::make_managed<Gtk::Box>(); }, nullptr}};
  auto* customOnly = Gtk::make_managed<V3SettingsPageView>(fixture.sourceFn(), Section::odds, std::vector<Section>{},
                                                           customs);
  fixture.window.set_child(*customOnly);
  EXPECT_EQ(customOnly->current(), V3SettingsPageKey::custom("net"));
  EXPECT_EQ(customOnly->subtitleForValidation(), "中继节点");  // empty subtitle: the note
  EXPECT_TRUE(customOnly->visibleSectionsForValidation().empty());
  customOnly->showCustom("misc");
  EXPECT_EQ(customOnly->current(), V3SettingsPageKey::custom("misc"));
  customOnly->showCustom("nope");
  EXPECT_EQ(customOnly->current(), V3SettingsPageKey::custom("misc"));
  customOnly->setSearchQueryForValidation("network");
  EXPECT_EQ(customOnly->visibleKeysForValidation(), (std::vector<V3SettingsPageKey>{V3SettingsPageKey::custom("net")}));
  EXPECT_EQ(customOnly->current(), V3SettingsPageKey::custom("net"));
  EXPECT_TRUE(settingsPageSearchMatches("Straße 设置", "STRASSE"));
}

TEST(SettingsPageGui, OnlyTheNewestNodeListIsApplied) {
  SettingsPageWindow fixture;
  kit::VirtualClock clock;  // wakes its sleepers on their own executors (the main thread)
  // The first answer comes last.
  class TwoAnswerBackend : public test::FakeHistoryProxyBackend {
   public:
    kit::VirtualClock* clock = nullptr;
    int calls = 0;
    asio::awaitable<std::vector<V3HistoryProxyNodeSnapshot>> listNodes() override {
      const int call = ++calls;
      co_await clock->sleepFor(std::chrono::seconds(call == 1 ? 2 : 1));
      kit::Uuid::Bytes bytes{};
      bytes[0] = static_cast<std::uint8_t>(call);
      co_return std::vector<V3HistoryProxyNodeSnapshot>{
          {kit::Uuid(bytes), "节点" + std::to_string(call), "HTTP", "10.0.0.1", "8080", "", false}};
    }
  };
  auto backend = std::make_shared<TwoAnswerBackend>();
  backend->clock = &clock;
  const int& calls = backend->calls;
  fixture.source.historyProxyBackend = backend;
  fixture.open(Gtk::make_managed<V3SettingsPageView>(fixture.sourceFn(), Section::proxy));
  ASSERT_TRUE(testing::runUntil([&] { return calls == 1; }));
  fixture.page->show(Section::proxy);  // every showing reloads
  ASSERT_TRUE(testing::runUntil([&] { return calls == 2; }));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.page->proxyNodesForValidation().empty(); }));
  EXPECT_EQ(fixture.page->proxyNodesForValidation().front().name, "节点2");
  clock.advance(std::chrono::seconds(1));
  testing::runFor(std::chrono::milliseconds(100));
  ASSERT_EQ(fixture.page->proxyNodesForValidation().size(), 1u);
  EXPECT_EQ(fixture.page->proxyNodesForValidation().front().name, "节点2");
}

}  // namespace
}  // namespace orv::ui
