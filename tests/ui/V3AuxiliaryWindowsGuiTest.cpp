// The homepage's separate windows under a real display: the settings window holds the settings form,
// both keep their minimum sizes, Control-W and Escape only hide them and presenting again shows the same
// window with the same content; the management window carries the centre's title in its titlebar, whose
// header follows the window's width.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/headerbar.h>

#include <functional>
#include <memory>

#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/distribution/V3DistributionSettingsSnapshotView.h"

namespace orv::ui {
namespace {

using executor::AuxiliaryWindowKind;

// The first descendant of `root` of type T (depth first), or none.
template <class T>
T* auxiliaryFind(Gtk::Widget& root) {
  if (auto* found = dynamic_cast<T*>(&root)) return found;
  for (auto* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* found = auxiliaryFind<T>(*child)) return found;
  }
  return nullptr;
}

bool auxiliaryInside(Gtk::Widget& widget, Gtk::Widget& ancestor) {
  for (Gtk::Widget* at = &widget; at != nullptr; at = at->get_parent()) {
    if (at == &ancestor) return true;
  }
  return false;
}

TEST(V3AuxiliaryWindowsGui, TheSettingsWindowHoldsTheFormAndControlWOnlyHidesIt) {
  testing::initializeGtkOnce();
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  ASSERT_FALSE(model->isQuorvel());
  V3AuxiliaryWindowController windows(model);
  windows.present(AuxiliaryWindowKind::distributionSettings);
  Gtk::Window* settings = windows.window(AuxiliaryWindowKind::distributionSettings);
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return settings->get_mapped(); }));
  EXPECT_EQ(settings->get_title(), "分销设置");
  int width = 0, height = 0;
  settings->get_size_request(width, height);
  EXPECT_EQ(width, 1050);
  EXPECT_EQ(height, 440);
  EXPECT_TRUE(settings->get_resizable());
  auto* form = auxiliaryFind<V3DistributionSettingsSnapshotView>(*settings);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->headingForValidation().get_visible());
  EXPECT_EQ(form->saveButtonForValidation().title(), "保存分销设置");
  EXPECT_EQ(model->observerCount(), 1u);

  // Presenting twice makes one window.
  windows.present(AuxiliaryWindowKind::distributionSettings);
  EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionSettings), settings);

  // Control-W and Escape hide it; presenting again shows the same window with the same form.
  for (guint key : {GDK_KEY_w, GDK_KEY_Escape}) {
    const auto modifiers = key == GDK_KEY_w ? GDK_CONTROL_MASK : GdkModifierType(0);
    EXPECT_TRUE(testing::pressKey(*settings, key, modifiers));
    ASSERT_TRUE(testing::runUntil([&] { return !settings->get_visible(); }));
    windows.present(AuxiliaryWindowKind::distributionSettings);
    EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionSettings), settings);
    ASSERT_TRUE(testing::runUntil([&] { return settings->get_mapped(); }));
    EXPECT_EQ(auxiliaryFind<V3DistributionSettingsSnapshotView>(*settings), form);
  }
  EXPECT_EQ(model->observerCount(), 1u);
  // A plain W types, it closes nothing.
  EXPECT_FALSE(testing::pressKey(*settings, GDK_KEY_w));
  EXPECT_TRUE(settings->get_visible());
}

TEST(V3AuxiliaryWindowsGui, TheManagementWindowCarriesTheCentreInItsTitlebar) {
  testing::initializeGtkOnce();
  GApplication* application = g_application_new("com.velk.orvane28.split.quorvel", G_APPLICATION_NON_UNIQUE);
  g_application_set_default(application);
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  g_application_set_default(nullptr);
  g_object_unref(application);
  V3AuxiliaryWindowController windows(model);
  windows.present(AuxiliaryWindowKind::distributionManagement);
  Gtk::Window* management = windows.window(AuxiliaryWindowKind::distributionManagement);
  ASSERT_NE(management, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return management->get_mapped(); }));
  EXPECT_EQ(management->get_title(), "计划管理中心");
  int width = 0, height = 0;
  management->get_size_request(width, height);
  EXPECT_EQ(width, 1050);
  EXPECT_EQ(height, 982);
  auto* centre = dynamic_cast<V3DistributionManagementSectionsView*>(management->get_child());
  ASSERT_NE(centre, nullptr);
  EXPECT_FALSE(centre->fillsSchedulerPanel());

  // The centre's title sits in the window's titlebar; its host follows the window's width.
  auto* bar = dynamic_cast<Gtk::HeaderBar*>(management->get_titlebar());
  ASSERT_NE(bar, nullptr);
  Gtk::Label& title = centre->titleForValidation();
  ASSERT_TRUE(auxiliaryInside(title, *bar));
  Gtk::Widget* host = title.get_parent();
  ASSERT_NE(host, nullptr);
  const auto hostWidth = [&] {
    int w = 0, h = 0;
    host->get_size_request(w, h);
    return w;
  };
  // The header takes the window's width but for the window buttons, and follows a resize without
  // widening the window further.
  const auto fitted = [&](int frame) {
    return hostWidth() <= static_cast<int>(V3DistributionManagementSectionsView::titlebarHostWidth(frame));
  };
  ASSERT_TRUE(testing::runUntil([&] { return hostWidth() > 0 && fitted(management->get_width()); }));
  const int before = hostWidth();
  management->set_default_size(1400, 982);
  ASSERT_TRUE(testing::runUntil([&] { return management->get_width() >= 1400 && hostWidth() > before; }));
  testing::runFor(std::chrono::milliseconds(300));
  EXPECT_LE(management->get_width(), 1500);
  EXPECT_TRUE(fitted(management->get_width())) << hostWidth();

  // The settings window of the scheduler machine; its resizing leaves the centre's titlebar alone.
  windows.present(AuxiliaryWindowKind::distributionSettings);
  Gtk::Window* settings = windows.window(AuxiliaryWindowKind::distributionSettings);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->get_title(), "调度设置");
  settings->set_default_size(1200, 600);
  testing::runFor(std::chrono::milliseconds(300));
  EXPECT_LE(management->get_width(), 1500);

  // Control-W hides the management window too, and it comes back the same.
  ASSERT_TRUE(testing::runUntil([&] { return settings->get_mapped(); }));
  EXPECT_TRUE(testing::pressKey(*management, GDK_KEY_w, GDK_CONTROL_MASK));
  ASSERT_TRUE(testing::runUntil([&] { return !management->get_visible(); }));
  windows.present(AuxiliaryWindowKind::distributionManagement);
  EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionManagement), management);
  EXPECT_EQ(management->get_child(), centre);
  ASSERT_TRUE(testing::runUntil([&] { return management->get_mapped(); }));
}

}  // namespace
}  // namespace orv::ui
