#include "browser/V3BrowserChrome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    testing::runUntil([&] { return content->bar().get_width() > 0 && content->page().get_height() > 0; });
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
  ASSERT_TRUE(content->pressSheetButtonForValidation("取消"));
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(content->hasSheet());
  content->presentBookmarkEditor(" 主站 ", "https://site.test/ ", [&saved](const std::string& name, const std::string& url) {
    saved = {name, url};
  });
  ASSERT_TRUE(content->pressSheetButtonForValidation("保存"));
  EXPECT_EQ(saved, (std::vector<std::string>{" 主站 ", "https://site.test/ "}));  // untrimmed
  EXPECT_EQ(window->attachedSheets, 0);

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
  V3HoverTip::setSuppressed(true);
  EXPECT_FALSE(V3HoverTip::isVisibleForValidation());
  V3HoverTip::show("刷新账号", *action, V3HoverTip::Side::below);
  EXPECT_FALSE(V3HoverTip::isVisibleForValidation());
  V3HoverTip::setSuppressed(false);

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

namespace orv::browser {
namespace {

// Icons come from the chrome's GResources, the subfolder first, and fall back to symbolic icons.
// The handlers of `signal` on `object` (counted by blocking each one found, then unblocking them).
guint handlersOf(gpointer object, const char* signal) {
  const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(object));
  std::vector<gulong> found;
  for (;;) {
    const gulong handler = g_signal_handler_find(
        object, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), id, 0, nullptr, nullptr, nullptr);
    if (handler == 0) break;
    g_signal_handler_block(object, handler);
    found.push_back(handler);
  }
  for (gulong handler : found) g_signal_handler_unblock(object, handler);
  return static_cast<guint>(found.size());
}

// Setting a view's tip again and again replaces its tracker and the tracker's unrealize handler; the
// view does not collect one handler per call.
TEST(HoverTipGui, SettingTheTipAgainKeepsOneUnrealizeHandler) {
  testing::initializeGtkOnce();
  Gtk::Button view("按钮");
  const guint before = handlersOf(view.gobj(), "unrealize");
  V3HoverTip::set(view, std::optional<std::string>("提示"), V3HoverTip::Side::below);
  const guint withTip = handlersOf(view.gobj(), "unrealize");
  EXPECT_EQ(withTip, before + 1);
  for (int i = 0; i < 5; ++i) V3HoverTip::set(view, std::optional<std::string>("提示 " + std::to_string(i)), V3HoverTip::Side::below);
  EXPECT_EQ(handlersOf(view.gobj(), "unrealize"), withTip);
  V3HoverTip::set(view, std::optional<std::string>(), V3HoverTip::Side::below);
  EXPECT_EQ(handlersOf(view.gobj(), "unrealize"), before);
}

TEST(ToolbarIcon, ResourceSubfolderFirstThenTopLevelThenSymbol) {
  testing::initializeGtkOnce();
  test::TempDir dir;
  GdkTexture* pixel = nullptr;
  {
    std::vector<guchar> bytes(4 * 4 * 4, 0xff);
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    pixel = gdk_memory_texture_new(4, 4, GDK_MEMORY_R8G8B8A8, data, 16);
    g_bytes_unref(data);
  }
  std::filesystem::create_directories(dir.path() / "BrowserToolbarIcons");
  ASSERT_TRUE(gdk_texture_save_to_png(pixel, (dir.path() / "BrowserToolbarIcons" / "refresh.png").c_str()));
  ASSERT_TRUE(gdk_texture_save_to_png(pixel, (dir.path() / "refresh.png").c_str()));
  ASSERT_TRUE(gdk_texture_save_to_png(pixel, (dir.path() / "top.png").c_str()));
  g_object_unref(pixel);
  std::string prefix(V3BrowserStyle::resourceBase);
  std::ofstream((dir.path() / "icons.xml").string())
      << "<gresources><gresource prefix=\"" << prefix << "\">"
      << "<file>BrowserToolbarIcons/refresh.png</file><file>refresh.png</file><file>top.png</file>"
      << "</gresource></gresources>";
  std::string command = "glib-compile-resources --sourcedir=" + dir.path().string() + " --target=" +
                        (dir.path() / "icons.gresource").string() + " " + (dir.path() / "icons.xml").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "glib-compile-resources is part of scripts/bootstrap's packages";
  GError* error = nullptr;
  GResource* resource = g_resource_load((dir.path() / "icons.gresource").c_str(), &error);
  ASSERT_NE(resource, nullptr);
  g_resources_register(resource);
  EXPECT_EQ(toolbarIconResource("refresh"), std::string(V3BrowserStyle::toolbarIconFolder) + "/refresh.png");
  EXPECT_EQ(toolbarIconResource("top"), prefix + "/top.png");
  EXPECT_EQ(toolbarIconResource("absent"), std::nullopt);
  Gtk::Box holder;
  auto* found = toolbarIcon("refresh", "arrow.clockwise", "刷新");
  auto* fallback = toolbarIcon("absent", "arrow.clockwise", "刷新");
  holder.append(*found);
  holder.append(*fallback);
  EXPECT_EQ(found->get_pixel_size(), 17);
  EXPECT_EQ(fallback->get_pixel_size(), 15);
  EXPECT_EQ(fallback->get_icon_name(), "view-refresh-symbolic");
  g_resources_unregister(resource);
  g_resource_unref(resource);
}

}  // namespace
}  // namespace orv::browser
