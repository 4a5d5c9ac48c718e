#include "support/GlibLogCheck.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace orv::test::gliblog {
namespace {

constexpr const char* kWatchedDomains[] = {"GLib", "GLib-GObject", "GLib-GIO", "Gdk", "Gtk", "Gsk", "Pango"};

bool watched(const std::string& domain) {
  for (const char* name : kWatchedDomains) {
    if (domain == name) return true;
  }
  // WebKit logs under "WebKit" and, in its own processes' libraries, under names that begin with it.
  return domain.rfind("WebKit", 0) == 0;
}

// One line of the allow-list: "<domain>:<message pattern>", the pattern in GLib's simple glob form
// (* and ?); lines beginning with # are the reasons.
struct Allowed {
  std::string domain;
  std::string pattern;
};

std::vector<Allowed> readAllowList() {
  const char* chosen = std::getenv("ORV_GLIB_LOG_ALLOW");
  const std::string path = chosen != nullptr && chosen[0] != '\0' ? chosen : ORV_GLIB_LOG_ALLOW_FILE;
  std::vector<Allowed> allowed;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    allowed.push_back({line.substr(0, colon), line.substr(colon + 1)});
  }
  return allowed;
}

struct Log {
  std::mutex mutex;
  std::vector<Allowed> allowed;
  std::vector<Message> messages;
};

Log& log() {
  static Log* made = new Log();  // kept until exit: messages may come from other threads at exit
  return *made;
}

bool isAllowed(const Log& state, const std::string& domain, const std::string& text) {
  for (const auto& entry : state.allowed) {
    if (entry.domain == domain && g_pattern_match_simple(entry.pattern.c_str(), text.c_str())) return true;
  }
  return false;
}

GLogWriterOutput writeAndRecord(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const bool critical = (level & G_LOG_LEVEL_CRITICAL) != 0;
  const bool warning = (level & G_LOG_LEVEL_WARNING) != 0;
  if (critical || warning) {
    std::string domain;
    std::string text;
    for (gsize i = 0; i < count; ++i) {
      const auto& field = fields[i];
      if (field.value == nullptr) continue;
      const auto* value = static_cast<const char*>(field.value);
      const std::size_t length = field.length < 0 ? std::strlen(value) : static_cast<std::size_t>(field.length);
      if (std::strcmp(field.key, "GLIB_DOMAIN") == 0) domain.assign(value, length);
      if (std::strcmp(field.key, "MESSAGE") == 0) text.assign(value, length);
    }
    if (watched(domain)) {
      Log& state = log();
      std::lock_guard lock(state.mutex);
      if (!isAllowed(state, domain, text)) state.messages.push_back({domain, critical ? "CRITICAL" : "WARNING", text});
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

class FailTheTestOnMessages : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    Log& state = log();
    std::lock_guard lock(state.mutex);
    state.messages.clear();
  }
  // Runs before the result is printed (end events reach the listeners in reverse order), and a
  // failure added here belongs to the test that just ended.
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::vector<Message> messages;
    {
      Log& state = log();
      std::lock_guard lock(state.mutex);
      messages.swap(state.messages);
    }
    if (messages.empty()) return;
    std::ostringstream list;
    for (const auto& message : messages) list << "\n  " << message.domain << "-" << message.level << ": " << message.text;
    ADD_FAILURE() << messages.size() << " GLib/GTK warning(s) or critical(s) during the test:" << list.str();
  }
};

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  log().allowed = readAllowList();
  g_log_set_writer_func(&writeAndRecord, nullptr, nullptr);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailTheTestOnMessages());
}

std::vector<Message> recorded() {
  Log& state = log();
  std::lock_guard lock(state.mutex);
  return state.messages;
}

}  // namespace orv::test::gliblog
