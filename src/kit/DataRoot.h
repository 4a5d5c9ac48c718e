#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace orv::kit {

using Environment = std::map<std::string, std::string>;

// A copy of the process environment, for dataRoot and other readers that tests feed their own map.
Environment processEnvironment();

// The folder below which the program keeps its data (the program adds its own folder names below it):
// the path after "--data-root" in `arguments` (the command line without the program name; the last one
// wins; "--data-root=PATH" is read too), else $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. A relative "--data-root" is made absolute against the working folder. Throws
// kit::Error "data_root_missing_path" when "--data-root" has no path after it (nothing, an empty
// word, or the next option), and "data_root_unavailable" when neither variable gives an absolute
// folder. Makes nothing on disk: ensureDirectory (kit/Files.h) creates the folders with mode 0700.
std::filesystem::path dataRoot(std::span<const std::string> arguments, const Environment& environment);

}  // namespace orv::kit
