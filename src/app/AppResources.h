#pragma once

// The program's own resources (resources/App.gresource.xml, compiled in by the build): its icon under
// the application's resource path, "icons/hicolor/{scalable,256x256}/apps/<application id>.{svg,png}",
// where GTK's icon theme finds it by the application's id.

// Registers the resources with GIO (once per process is enough; a second call adds nothing).
void orv_app_register_resource(void);

namespace orv::app {
inline constexpr const char* kIconResourceFolder = "/com/velk/orvane28/split/quorvel/icons";
}
