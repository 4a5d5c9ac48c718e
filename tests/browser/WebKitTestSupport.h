#pragma once

// Helpers of the browser's display tests: GTK set up once, the main loop run until a condition holds,
// page scripts evaluated, the fake site's certificate trusted by every account store.

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/AccountWebKitDataStore.h"
#include "support/DisplayStart.h"
#include "support/FakeBettingSite.h"
#include "support/LeakCheck.h"
#include "support/MainLoop.h"
#include "support/SecretServiceSession.h"
#include "support/WebKitEvaluate.h"
#include "support/Patience.h"

namespace orv::browser::testing {

// A private session bus with an unlocked keyring for the whole test program, set before GTK and WebKit
// first look for a session bus (WebKit keeps what it found there for every later web process).
inline test::SecretServiceSession& sessionBus() {
  static test::SecretServiceSession session;  // ended at exit
  return session;
}

inline void initializeGtkOnce() {
  static bool done = [] {
    test::prepareLeakCheck();
    g_setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus().busAddress().c_str(), TRUE);
    test::startGtkOnDisplay();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  (void)done;
}

using ::orv::test::runFor;
using ::orv::test::runUntil;

// Evaluates a script in the page's world and gives its result as JSON text, or "error: …".
inline std::string evaluate(WebKitWebView* view, const std::string& script) {
  return test::evaluateScript(view, script);
}

// Every account store made from now on trusts these sites' certificates for their hosts.
class TrustedTestSites {
 public:
  explicit TrustedTestSites(std::vector<const test::FakeBettingSite*> sites) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto* site : sites) entries.emplace_back(site->certificate().certificatePem(), site->host());
    AccountWebKitDataStoreRegistry::shared().setSessionPreparer([entries](WebKitNetworkSession* session) {
      for (const auto& [pem, host] : entries) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
        if (certificate == nullptr) {
          if (error != nullptr) g_error_free(error);
          continue;
        }
        webkit_network_session_allow_tls_certificate_for_host(session, certificate, host.c_str());
        g_object_unref(certificate);
      }
    });
  }
  ~TrustedTestSites() { AccountWebKitDataStoreRegistry::shared().setSessionPreparer(nullptr); }
};

}  // namespace orv::browser::testing
