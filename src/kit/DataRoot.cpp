#include "kit/DataRoot.h"

#include <optional>
#include <string_view>

#include "kit/Error.h"

extern char** environ;

namespace orv::kit {

namespace {

constexpr std::string_view kOption = "--data-root";

std::optional<std::filesystem::path> absoluteVariable(const Environment& environment,
                                                      const std::string& name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  std::filesystem::path path(found->second);
  // A relative value is invalid and ignored, as the XDG base directory rules say.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Without "." and ".." steps and without a trailing separator.
std::filesystem::path tidy(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

bool isPath(const std::string& value) { return !value.empty() && !value.starts_with("--"); }

}  // namespace

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::filesystem::path dataRoot(std::span<const std::string> arguments, const Environment& environment) {
  std::optional<std::string> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kOption) {
      if (i + 1 >= arguments.size() || !isPath(arguments[i + 1])) throw Error("data_root_missing_path");
      given = arguments[++i];
    } else if (argument.size() > kOption.size() && argument.starts_with(kOption) &&
               argument[kOption.size()] == '=') {
      given = argument.substr(kOption.size() + 1);
      if (!isPath(*given)) throw Error("data_root_missing_path");
    }
  }
  if (given) return tidy(std::filesystem::absolute(*given));

  if (auto xdg = absoluteVariable(environment, "XDG_DATA_HOME")) return tidy(*xdg);
  if (auto home = absoluteVariable(environment, "HOME")) return tidy(*home / ".local" / "share");
  throw Error("data_root_unavailable");
}

}  // namespace orv::kit
