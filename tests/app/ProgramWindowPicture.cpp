#include "app/ProgramWindowPicture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace orv::app {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

ProgramPicture readProgramPicture(const std::string& displayName, const std::string& window) {
  ProgramPicture picture;
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return picture;
  // A window that went away between the search and the read answers BadWindow or BadMatch: no picture.
  const auto previous = XSetErrorHandler(ignoreXError);
  const auto id = static_cast<::Window>(std::strtoul(window.c_str(), nullptr, 10));
  XWindowAttributes attributes{};
  if (id != 0 && XGetWindowAttributes(display, id, &attributes) != 0 && attributes.map_state == IsViewable) {
    if (XImage* image = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      picture.width = attributes.width;
      picture.height = attributes.height;
      picture.pixels.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        }
      }
      XDestroyImage(image);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return picture;
}

bool writeProgramPicture(const ProgramPicture& picture, const std::string& path) {
  if (picture.empty()) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
  if (pixbuf == nullptr) return false;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                                 static_cast<std::size_t>(x)];
      guchar* out = rows + y * stride + x * 3;
      out[0] = static_cast<guchar>(pixel >> 16);
      out[1] = static_cast<guchar>(pixel >> 8);
      out[2] = static_cast<guchar>(pixel);
    }
  }
  const bool written = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
  return written;
}

}  // namespace orv::app
