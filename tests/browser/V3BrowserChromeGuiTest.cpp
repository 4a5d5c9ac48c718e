#include "browser/V3BrowserChrome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "WebKitTestSupport.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;

// A browser window as an account page shows it, with screenshots written to $ORV_SCREENSHOT_DIR (else
// a temporary folder).
class ChromeGuiTest : public ::testing::Test {
 protected:
  ChromeGuiTest() {
    testing::initializeGtkOnce();
    const char* folder = std::getenv("ORV_SCREENSHOT_DIR");
    shots = folder != nullptr ? std::filesystem::path(folder) : temp.path();
    content = std::make_unique<V3BrowserWindowContentView>("输入网址，或点右边「平台网址」", "前进", false);
    region = std::make_unique<V3BrowserAccountRegion>("测试账号A");
    action = std::make_unique<V3BrowserToolbarIconButton>("arrow.clockwise", "刷新账号", true);
    content->bar().assemble(*region, content->navigation(), content->platform(), content->address(), {action.get()});
    window = makeBrowserWindow("账号 测试账号A", 1280, 720, 900, 500, *content, false);
    window->present();
    testing::runUntil([&] { return content->bar().get_width() > 0 && content->page().get_height() > 0; }, 10s);
    testing::runFor(200ms);
  }
  ~ChromeGuiTest() override {
    window->unset_child();
    delete window;
  }

  // The colour of one pixel of a screenshot, as 0-255 channels.
  std::array<int, 3> shoot(const std::string& name, int x, int y) {
    testing::runFor(150ms);
    auto path = (shots / (name + ".png")).string();
    EXPECT_TRUE(saveWidgetPng(*window, path)) << path;
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(path.c_str(), &error);
    if (texture == nullptr) {
      if (error != nullptr) g_error_free(error);
      ADD_FAILURE() << "cannot read " << path;
      return {};
    }
    int width = gdk_texture_get_width(texture);
    int height = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    const guchar* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];  // B G R A (premultiplied)
    return {p[2], p[1], p[0]};
  }

  test::TempDir temp;
  std::filesystem::path shots;
  std::unique_ptr<V3BrowserWindowContentView> content;
  std::unique_ptr<V3BrowserAccountRegion> region;
  std::unique_ptr<V3BrowserToolbarIconButton> action;
  V3AuxiliaryCloseWindow* window = nullptr;
};

TEST_F(ChromeGuiTest, StartPageThenPlatformPageAndTheBarLayout) {
  EXPECT_EQ(content->bar().get_height(), 54);
  const auto& layout = content->bar().lastLayoutForValidation();
  EXPECT_TRUE(layout.centred);
  EXPECT_DOUBLE_EQ(layout.addressWidth, 510);
  EXPECT_EQ(region->get_width(), static_cast<int>(accountRegionWidth(V3BrowserAccountRegion::measureName(*region, "测试账号A"))));
  EXPECT_TRUE(content->bar().showsStartPage());
  EXPECT_EQ(shoot("start-page", 330, 30), (std::array<int, 3>{223, 223, 223}));

  int opened = 0;
  content->onOpenPlatform = [&opened] { ++opened; };
  content->setPlatformURL("https://site.test/login");
  content->platform().run();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(content->address().url(), "https://site.test/login");
  EXPECT_FALSE(content->bar().showsStartPage());
  EXPECT_EQ(shoot("platform-page", 330, 30), (std::array<int, 3>{255, 255, 255}));

  content->address().setUrl("  \n");
  content->address().submitAddress();
  EXPECT_TRUE(content->bar().showsStartPage());
  content->navigation().back().setEnabled(true);
  content->navigation().forward().setEnabled(true);
  (void)shoot("navigation-enabled", 0, 0);
}

TEST_F(ChromeGuiTest, OpeningWithoutAnAddressShowsTheWarningSheetAndTheSheetHoldsTheKeys) {
  int opened = 0;
  content->onOpenPlatform = [&opened] { ++opened; };
  content->platform().run();
  EXPECT_EQ(opened, 0);
  ASSERT_TRUE(content->hasSheet());
  (void)shoot("warning-sheet", 0, 0);
  EXPECT_FALSE(window->handleCloseShortcut(GDK_KEY_Escape, Gdk::ModifierType(0)));
  content->endSheet();
  EXPECT_EQ(window->attachedSheets, 0);

  std::vector<std::string> saved;
  content->presentBookmarkEditor("主站", "https://site.test/", [&saved](const std::string& name, const std::string& url) {
    saved = {name, url};
  });
  (void)shoot("bookmark-editor", 0, 0);
  content->endSheet();
  EXPECT_TRUE(saved.empty());

  EXPECT_TRUE(window->handleCloseShortcut(GDK_KEY_w, Gdk::ModifierType::CONTROL_MASK));
  testing::runFor(100ms);
  EXPECT_FALSE(window->get_visible());
}

TEST_F(ChromeGuiTest, ButtonsTipsAndTheBookmarkMenu) {
  int clicks = 0;
  content->navigation().back().onClick = [&clicks] { ++clicks; };
  g_signal_emit_by_name(content->navigation().back().gobj(), "clicked");  // disabled: nothing
  EXPECT_EQ(clicks, 0);

  V3HoverTip::show("刷新账号", *action, V3HoverTip::Side::below);
  testing::runFor(100ms);
  EXPECT_TRUE(V3HoverTip::isVisibleForValidation());
  EXPECT_EQ(V3HoverTip::visibleTextForValidation(), "刷新账号");
  (void)shoot("hover-tip", 0, 0);
  V3HoverTip::hide();

  action->setHovered(true);
  EXPECT_EQ(action->appearance().surface, (Rgba{0, 0, 0, 0.88}));
  action->setEnabled(false);
  EXPECT_EQ(action->appearance().glyph, V3BrowserStyle::glyphOff);

  EXPECT_FALSE(content->platform().showMenu());
  int edits = 0;
  content->platform().onEdit = [&edits] { ++edits; };
  EXPECT_TRUE(content->platform().showMenu());
  content->platform().editBookmark();
  EXPECT_EQ(edits, 1);
}

}  // namespace
}  // namespace orv::browser
