#pragma once

// A real pointer for display tests: X11 input synthesised through the XTest extension, so that events
// travel the whole way (the X server, GDK, GTK's picking and its controllers) as a user's would.
// Several display tests share one X server and its one pointer, so each window is first moved to a
// spot of its own, and every move or click runs with the server grabbed (no other client's request
// comes between the raise, the move, the check that the test's window is the topmost one under the
// pointer, and the press and release).
//
// The few Xlib, XTest and GDK X11 calls are declared here rather than through their headers: those
// define macros (None, Status, Bool, Window, …) that would reach every test compiled in the same batch.

#include <gtk/gtk.h>
#include <unistd.h>

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <optional>
#include <utility>

#include "support/MainLoop.h"

struct _XDisplay;
extern "C" {
GType gdk_x11_display_get_type(void);
GType gdk_x11_surface_get_type(void);
_XDisplay* gdk_x11_display_get_xdisplay(GdkDisplay* display);
unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);
int XSync(_XDisplay* display, int discard);
int XMoveWindow(_XDisplay* display, unsigned long window, int x, int y);
int XRaiseWindow(_XDisplay* display, unsigned long window);
unsigned long XDefaultRootWindow(_XDisplay* display);
int XTranslateCoordinates(_XDisplay* display, unsigned long from, unsigned long to, int x, int y, int* toX, int* toY,
                          unsigned long* child);
int XQueryPointer(_XDisplay* display, unsigned long window, unsigned long* root, unsigned long* child, int* rootX,
                  int* rootY, int* windowX, int* windowY, unsigned int* mask);
int XGrabServer(_XDisplay* display);
int XDisplayWidth(_XDisplay* display, int screen);
int XDisplayHeight(_XDisplay* display, int screen);
int XUngrabServer(_XDisplay* display);
int XTestQueryExtension(_XDisplay* display, int* event, int* error, int* major, int* minor);
int XTestFakeMotionEvent(_XDisplay* display, int screen, int x, int y, unsigned long delay);
int XTestFakeButtonEvent(_XDisplay* display, unsigned int button, int isPress, unsigned long delay);
int XTestFakeKeyEvent(_XDisplay* display, unsigned int keycode, int isPress, unsigned long delay);
unsigned char XKeysymToKeycode(_XDisplay* display, unsigned long keysym);
int XSetInputFocus(_XDisplay* display, unsigned long focus, int revertTo, unsigned long time);
}

namespace orv::ui::testing {

class XTestPointer {
 public:
  // Moves the window's X window to a spot that depends on the process (tests run side by side).
  static void placeApart(Gtk::Window& window) {
    const unsigned long xid = xidOf(window);
    _XDisplay* display = xdisplay(window);
    if (xid == 0 || display == nullptr) return;
    const int pid = static_cast<int>(::getpid());
    XMoveWindow(display, xid, 30 + (pid % 9) * 60, 30 + (pid % 7) * 50);
    XRaiseWindow(display, xid);
    XSync(display, 0);
    ::orv::test::runFor(std::chrono::milliseconds(50));
  }

  // Moves a small window to the screen's lower right corner, below every other test's window (they
  // open at the top left, none taller than 720): a pointer resting on it hovers over nothing else, and
  // no window mapped meanwhile comes between.
  static void placeInCorner(Gtk::Window& window) {
    const unsigned long xid = xidOf(window);
    _XDisplay* display = xdisplay(window);
    if (xid == 0 || display == nullptr) return;
    const int pid = static_cast<int>(::getpid());
    const int x = XDisplayWidth(display, 0) - window.get_width() - 40 - (pid % 5) * 20;
    const int y = XDisplayHeight(display, 0) - window.get_height() - 40 - (pid % 3) * 20;
    XMoveWindow(display, xid, x, y);
    XRaiseWindow(display, xid);
    XSync(display, 0);
    ::orv::test::runFor(std::chrono::milliseconds(50));
  }

  // The root position of a point of the widget, or none before the window is mapped.
  static std::optional<std::pair<int, int>> rootPoint(Gtk::Widget& widget, double x, double y) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    if (root == nullptr) return std::nullopt;
    graphene_point_t local = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inWindow;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(root->gobj()), &local, &inWindow)) return std::nullopt;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(root->gobj()), &sx, &sy);
    const unsigned long xid = xidOf(*root);
    _XDisplay* display = xdisplay(*root);
    if (xid == 0 || display == nullptr) return std::nullopt;
    int rx = 0, ry = 0;
    unsigned long child = 0;
    XTranslateCoordinates(display, xid, XDefaultRootWindow(display), static_cast<int>(inWindow.x + sx),
                          static_cast<int>(inWindow.y + sy), &rx, &ry, &child);
    return std::make_pair(rx, ry);
  }

  // Moves the pointer onto a point of the widget; true when the widget's window is topmost there.
  static bool moveTo(Gtk::Widget& widget, double x, double y) { return send(widget, x, y, false); }

  // A primary click on a point of the widget; false (and nothing pressed) when another window lies
  // over the point.
  static bool click(Gtk::Widget& widget, double x, double y) { return send(widget, x, y, true); }

  // Moves the pointer to the screen's lower left corner, where no test window lies, so that it hovers over
  // nothing another test draws (a hovered control looks different in a screenshot).
  static void park(Gtk::Widget& widget) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    _XDisplay* display = root != nullptr ? xdisplay(*root) : nullptr;
    if (display == nullptr) return;
    parkPointer(display);
    XSync(display, 0);
  }

  // Parks the pointer when the scope ends (after hovering with moveTo).
  class Parking {
   public:
    explicit Parking(Gtk::Widget& widget) : widget_(widget) {}
    ~Parking() { park(widget_); }
    Parking(const Parking&) = delete;
    Parking& operator=(const Parking&) = delete;

   private:
    Gtk::Widget& widget_;
  };

  // A key press and release (with Shift held when asked) delivered to the widget's window: the X
  // input focus is given to that window first, all with the server grabbed.
  static bool key(Gtk::Widget& widget, unsigned long keysym, bool shift = false) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    _XDisplay* display = root != nullptr ? xdisplay(*root) : nullptr;
    const unsigned long xid = root != nullptr ? xidOf(*root) : 0;
    if (display == nullptr || xid == 0) return false;
    const unsigned int code = XKeysymToKeycode(display, keysym);
    const unsigned int shiftCode = XKeysymToKeycode(display, 0xffe1);  // Shift_L
    if (code == 0) return false;
    XGrabServer(display);
    XRaiseWindow(display, xid);
    XSetInputFocus(display, xid, 2 /* RevertToParent */, 0 /* CurrentTime */);
    if (shift) XTestFakeKeyEvent(display, shiftCode, 1, 0);
    XTestFakeKeyEvent(display, code, 1, 0);
    XTestFakeKeyEvent(display, code, 0, 0);
    if (shift) XTestFakeKeyEvent(display, shiftCode, 0, 0);
    XUngrabServer(display);
    XSync(display, 0);
    ::orv::test::runFor(std::chrono::milliseconds(40));
    return true;
  }

  // Gives the X input focus to the widget's window (it then becomes GTK's active window, until another
  // test's window takes the focus).
  static void focus(Gtk::Widget& widget) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    _XDisplay* display = root != nullptr ? xdisplay(*root) : nullptr;
    const unsigned long xid = root != nullptr ? xidOf(*root) : 0;
    if (display == nullptr || xid == 0) return;
    XGrabServer(display);
    XRaiseWindow(display, xid);
    XSetInputFocus(display, xid, 2 /* RevertToParent */, 0 /* CurrentTime */);
    XUngrabServer(display);
    XSync(display, 0);
  }

  static bool available(Gtk::Widget& widget) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    _XDisplay* display = root != nullptr ? xdisplay(*root) : nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
  }

 private:
  static _XDisplay* xdisplay(Gtk::Window& window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    return G_TYPE_CHECK_INSTANCE_TYPE(display, gdk_x11_display_get_type()) ? gdk_x11_display_get_xdisplay(display)
                                                                             : nullptr;
  }
  static unsigned long xidOf(Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    return surface != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type())
               ? gdk_x11_surface_get_xid(surface)
               : 0;
  }
  static bool send(Gtk::Widget& widget, double x, double y, bool press) {
    auto* root = dynamic_cast<Gtk::Window*>(widget.get_root());
    auto at = rootPoint(widget, x, y);
    if (root == nullptr || !at) return false;
    _XDisplay* display = xdisplay(*root);
    XGrabServer(display);
    XRaiseWindow(display, xidOf(*root));
    XTestFakeMotionEvent(display, -1, at->first, at->second, 0);
    const bool ours = topmostUnderPointer(*root);
    if (ours && press) {
      XTestFakeButtonEvent(display, 1, 1, 0);
      XTestFakeButtonEvent(display, 1, 0, 0);
      parkPointer(display);
    }
    XUngrabServer(display);
    XSync(display, 0);
    ::orv::test::runFor(std::chrono::milliseconds(press ? 60 : 30));
    return ours;
  }

  // The far corner of the screen, but for the lower right corner's small windows: at the bottom left.
  static void parkPointer(_XDisplay* display) {
    XTestFakeMotionEvent(display, -1, 0, XDisplayHeight(display, 0) - 1, 0);
  }

  static bool topmostUnderPointer(Gtk::Window& window) {
    _XDisplay* display = xdisplay(window);
    unsigned long rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, XDefaultRootWindow(display), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return child == xidOf(window);
  }
};

}  // namespace orv::ui::testing
