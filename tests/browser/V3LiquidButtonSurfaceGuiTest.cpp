#include <gtest/gtest.h>

#include "browser/V3LiquidButtonSurface.h"
#include "browser/WebKitTestSupport.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;

std::string wrapperClasses(V3LiquidButtonSurface& surface) {
  return testing::evaluate(surface.webViewForValidation(), "document.querySelector('.btn-wrapper').className");
}

TEST(V3LiquidButtonSurfaceGuiTest, StatesReachThePageOnceLoadedAndNothingNavigatesIt) {
  testing::initializeGtkOnce();
  V3LiquidButtonSurface surface(true);
  EXPECT_FALSE(gtk_widget_get_can_target(surface.widget()));
  surface.setRunning(true);  // before the page has loaded: stored only
  EXPECT_EQ(surface.syncCountForValidation(), 0);
  ASSERT_TRUE(testing::runUntil([&] { return surface.isReadyForValidation(); }));
  EXPECT_EQ(surface.syncCountForValidation(), 1);
  ASSERT_TRUE(testing::runUntil([&] { return wrapperClasses(surface).find("running") != std::string::npos; }));
  EXPECT_EQ(wrapperClasses(surface), "\"btn-wrapper stop running\"");

  surface.setHovered(true);
  surface.setHovered(true);
  EXPECT_EQ(surface.syncCountForValidation(), 2);
  ASSERT_TRUE(testing::runUntil([&] { return wrapperClasses(surface).find("hovering") != std::string::npos; }));
  EXPECT_EQ(testing::evaluate(surface.webViewForValidation(),
                              "document.querySelector('.gradient-btn').getAttribute('aria-label')"),
            "\"停止\"");

  (void)testing::evaluate(surface.webViewForValidation(), "location.href = 'https://example.com/'; 1");
  testing::runFor(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(surface.webViewForValidation()), "about:blank");
}

}  // namespace
}  // namespace orv::browser
