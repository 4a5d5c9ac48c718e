#include "support/FileTestHelpers.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orv::test {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> listFolder(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

unsigned modeOf(const std::filesystem::path& path) {
  struct ::stat raw {};
  if (::lstat(path.c_str(), &raw) != 0) throw std::runtime_error("cannot stat " + path.string());
  return raw.st_mode & 07777;
}

}  // namespace orv::test
