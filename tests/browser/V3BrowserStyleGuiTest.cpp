#include "browser/V3BrowserStyle.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

// The shortcut test calls into GDK (key value folding), so it lives in the gui program: the unit
// program links no GTK.
namespace orv::browser {
namespace {

TEST(AuxiliaryCloseShortcut, ControlWAndBareEscapeOnly) {
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    bool sheet;
    bool closes;
  };
  const Case cases[] = {
      {GDK_KEY_w, GDK_CONTROL_MASK, false, true},
      {GDK_KEY_W, GDK_CONTROL_MASK | GDK_LOCK_MASK, false, true},  // Caps Lock
      {GDK_KEY_W, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false, false},
      {GDK_KEY_w, GDK_CONTROL_MASK | GDK_ALT_MASK, false, false},
      {GDK_KEY_w, 0, false, false},
      {GDK_KEY_Escape, 0, false, true},
      {GDK_KEY_Escape, GDK_LOCK_MASK, false, true},
      {GDK_KEY_Escape, GDK_SHIFT_MASK, false, false},
      {GDK_KEY_Escape, GDK_CONTROL_MASK, false, false},
      {GDK_KEY_Escape, 0, true, false},
      {GDK_KEY_w, GDK_CONTROL_MASK, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAuxiliaryCloseShortcut(c.keyval, c.modifiers, c.sheet), c.closes) << c.keyval << " " << c.modifiers;
  }
}

}  // namespace
}  // namespace orv::browser
