#pragma once

// Runs the built program (or another tool) as a child process and collects what it printed.

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace orv::test::app {

struct ProgramOutcome {
  bool started = false;
  int status = -1;  // the exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// The process environment with `changes` applied (none: the variable is removed).
inline std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (!changes.contains(name)) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

inline ProgramOutcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ProgramOutcome outcome;
  outcome.started = g_spawn_sync(nullptr, args.data(), env.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                                 &wait, &error);
  if (error) g_error_free(error);
  if (out) outcome.out = out;
  if (err) outcome.err = err;
  g_free(out);
  g_free(err);
  if (outcome.started && WIFEXITED(wait)) outcome.status = WEXITSTATUS(wait);
  return outcome;
}

}  // namespace orv::test::app
