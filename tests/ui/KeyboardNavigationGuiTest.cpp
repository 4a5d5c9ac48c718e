// Tab order, the focus outline and the input look in a real window, with keys and clicks through
// XTest: a two-row form, the manual draw panel confining Tab, entries centred and labels left alone.

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "ui/V3InputAppearance.h"
#include "ui/V3KeyboardNavigation.h"
#include "ui/SheetHost.h"
#include "ui/V3ManualDrawPanel.h"

namespace orv::ui {
namespace {

using testing::XTestPointer;

constexpr unsigned long kTabKeysym = 0xff09;

struct TwoRowForm : testing::GtkReady {
  Gtk::Window window;
  Gtk::Fixed fixed;
  Gtk::Entry a, b, d;
  Gtk::Button c{"确定"};
  Gtk::Label label{"说明文字"};
  V3ManualDrawPanel panel;
  Gtk::Entry e, f;
  TwoRowForm() {
    V3InputAppearance::install();
    window.set_default_size(480, 320);
    for (auto* entry : {&a, &b, &d, &e, &f}) entry->set_size_request(120, -1);
    a.set_name("a");
    b.set_name("b");
    c.set_name("c");
    d.set_name("d");
    e.set_name("e");
    f.set_name("f");
    label.set_xalign(0);
    label.set_size_request(200, -1);
    // Row one: midpoints 4 apart (b is lower but to the right); row two: c, d.
    fixed.put(b, 200, 24);
    fixed.put(a, 20, 20);
    fixed.put(d, 200, 100);
    fixed.put(c, 20, 100);
    fixed.put(label, 20, 160);
    panel.append(e);
    panel.append(f);
    panel.set_orientation(Gtk::Orientation::HORIZONTAL);
    panel.set_visible(false);
    fixed.put(panel, 20, 220);
    window.set_child(fixed);
  }
  // The look and the navigation go with the form: a later test of this program sees GTK's own.
  ~TwoRowForm() { V3InputAppearance::uninstall(); }
  void show() {
    window.present();
    testing::runUntil([this] { return window.get_mapped() && a.get_width() > 0; });
    XTestPointer::placeApart(window);
    testing::settle();
  }
  std::string focused() {
    Gtk::Widget* focus = window.get_focus();
    for (Gtk::Widget* w = focus; w != nullptr; w = w->get_parent()) {
      if (!w->get_name().empty() && w->get_name().size() == 1) return w->get_name();
    }
    return "";
  }
  // One Tab (Shift-Tab when asked) through the X server; the name of the field that then has the focus.
  std::string tab(bool shift = false) {
    const std::string before = focused();
    XTestPointer::key(window, kTabKeysym, shift);
    testing::runUntil([&] { return focused() != before; }, std::chrono::seconds(2));
    return focused();
  }
};

TEST(KeyboardNavigationGui, TabAndShiftTabFollowRowsWrapAndAClickRemovesTheOutline) {
  TwoRowForm form;
  form.show();
  ASSERT_TRUE(XTestPointer::available(form.window));
  form.a.grab_focus();
  ASSERT_EQ(form.focused(), "a");
  EXPECT_EQ(form.tab(), "b");
  EXPECT_EQ(V3KeyboardNavigation::outlinedForValidation(), &form.b);
  EXPECT_TRUE(form.b.has_css_class(V3KeyboardNavigation::outlineClass));
  EXPECT_EQ(form.tab(), "c");
  EXPECT_FALSE(form.b.has_css_class(V3KeyboardNavigation::outlineClass));
  EXPECT_EQ(form.tab(), "d");
  EXPECT_EQ(form.tab(), "a");  // wraps
  EXPECT_EQ(form.tab(true), "d");  // and back
  EXPECT_EQ(form.tab(true), "c");
  EXPECT_EQ(V3KeyboardNavigation::outlinedForValidation(), &form.c);
  // A primary click elsewhere removes the outline; the focus stays where it was.
  bool clicked = false;
  for (int attempt = 0; attempt < 100 && !clicked; ++attempt) {
    clicked = XTestPointer::click(form.label, 5, 5) &&
              testing::runUntil([] { return V3KeyboardNavigation::outlinedForValidation() == nullptr; },
                                std::chrono::seconds(2));
  }
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(form.c.has_css_class(V3KeyboardNavigation::outlineClass));
  // With Control held Tab is left to GTK.
  EXPECT_FALSE(V3KeyboardNavigation::handleKey(form.window, GDK_KEY_Tab, Gdk::ModifierType::CONTROL_MASK));

  // The inputs are centred; the label keeps its alignment.
  ASSERT_TRUE(testing::runUntil([&] { return form.a.get_alignment() == 0.5F; }));
  EXPECT_EQ(form.b.get_alignment(), 0.5F);
  EXPECT_EQ(form.d.get_alignment(), 0.5F);
  EXPECT_TRUE(form.d.has_css_class(V3InputAppearance::styleClass));
  EXPECT_EQ(form.label.get_xalign(), 0.0F);
  EXPECT_FALSE(form.label.has_css_class(V3InputAppearance::styleClass));
}

TEST(KeyboardNavigationGui, TheManualDrawPanelConfinesTab) {
  TwoRowForm form;
  form.show();
  form.a.grab_focus();
  form.panel.set_visible(true);
  testing::settle();
  EXPECT_EQ(V3KeyboardNavigation::scopeRoot(form.window), &form.panel);
  EXPECT_EQ(form.tab(), "e");
  EXPECT_EQ(form.tab(), "f");
  EXPECT_EQ(form.tab(), "e");
  EXPECT_EQ(form.tab(true), "f");
  form.panel.set_visible(false);
  testing::settle();
  EXPECT_EQ(V3KeyboardNavigation::scopeRoot(form.window), &form.fixed);
  form.a.grab_focus();
  EXPECT_EQ(form.tab(), "b");
  // A faint view and everything inside it are skipped; a disabled field too. (GTK keeps opacity in
  // 255 steps: 0.01 reads back as 3/255, 0.005 as 1/255.)
  form.b.set_opacity(0.005);
  form.c.set_sensitive(false);
  form.a.grab_focus();
  ASSERT_EQ(form.focused(), "a");
  EXPECT_LE(form.b.get_opacity(), 0.01);
  EXPECT_EQ(form.tab(), "d");
  form.b.set_opacity(1);
  form.c.set_sensitive(true);

  // With a sheet attached, Tab stays in the sheet.
  Gtk::Box card;
  Gtk::Entry g, h;
  g.set_name("g");
  h.set_name("h");
  card.append(g);
  card.append(h);
  SheetHost::of(form.window).beginSheet(card, [](int) {});
  ASSERT_TRUE(testing::runUntil([&] { return g.get_mapped() && g.get_width() > 0; }));
  EXPECT_EQ(V3KeyboardNavigation::scopeRoot(form.window), &card);
  g.grab_focus();
  EXPECT_EQ(form.tab(), "h");
  EXPECT_EQ(form.tab(), "g");
  EXPECT_EQ(form.tab(true), "h");
  SheetHost::of(form.window).endSheet(0);
}

TEST(KeyboardNavigationGui, InputLookWhenAWindowBecomesActive) {
  TwoRowForm form;
  Gtk::TextView notes;
  Gtk::Label caption{"标题"};
  caption.set_xalign(0);
  form.fixed.put(notes, 260, 160);
  form.fixed.put(caption, 260, 200);
  form.a.set_editable(false);
  form.d.set_sensitive(false);
  V3InputAppearance::styleFields(form.fixed);
  EXPECT_EQ(form.a.get_alignment(), 0.0F);  // read-only: left alone
  EXPECT_EQ(form.d.get_alignment(), 0.5F);  // disabled but editable: centred
  EXPECT_EQ(notes.get_justification(), Gtk::Justification::CENTER);
  EXPECT_TRUE(notes.has_css_class(V3InputAppearance::styleClass));
  EXPECT_EQ(caption.get_xalign(), 0.0F);
  EXPECT_TRUE(V3InputAppearance::owns(&form.window));
  EXPECT_FALSE(V3InputAppearance::owns(nullptr));
  // File choosers keep GTK's look and GTK's Tab.
  // Made through GTK itself, as the program makes its panels (gtkmm's own derived type trips GTK 4.8's
  // template disposal).
  auto* chooser = Glib::wrap(GTK_FILE_CHOOSER_DIALOG(gtk_file_chooser_dialog_new(
      "选择文件", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "取消", GTK_RESPONSE_CANCEL, nullptr)));
  EXPECT_FALSE(V3InputAppearance::owns(chooser));
  EXPECT_FALSE(V3KeyboardNavigation::handleKey(*chooser, GDK_KEY_Tab, Gdk::ModifierType(0)));
  delete chooser;  // the wrapper holds the window: deleting it destroys the window
  V3InputAppearance::install();  // a second call changes nothing
  EXPECT_TRUE(V3InputAppearance::isInstalled());
  EXPECT_TRUE(V3KeyboardNavigation::isInstalled());
}

// What a form installs ends with it: another window's fields keep GTK's alignment, and Tab is GTK's.
TEST(KeyboardNavigationGui, TheLookAndTheNavigationEndWithTheFormThatInstalledThem) {
  {
    TwoRowForm form;
    form.show();
    EXPECT_TRUE(V3InputAppearance::isInstalled());
    EXPECT_TRUE(V3KeyboardNavigation::isInstalled());
  }
  EXPECT_FALSE(V3InputAppearance::isInstalled());
  EXPECT_FALSE(V3KeyboardNavigation::isInstalled());
  Gtk::Window window;
  Gtk::Entry entry;
  window.set_child(entry);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && entry.get_width() > 0; }));
  testing::settle();
  entry.grab_focus();
  testing::settle();
  EXPECT_EQ(entry.get_alignment(), 0.0F);
  EXPECT_FALSE(entry.has_css_class(V3InputAppearance::styleClass));
}

}  // namespace
}  // namespace orv::ui
