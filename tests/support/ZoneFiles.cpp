#include "support/ZoneFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orv::test {

const std::string_view kVancouverZoneSource = R"(# Rule NAME FROM TO - IN ON AT SAVE LETTER
Rule Van 1918 only - Apr 14 2:00 1:00 D
Rule Van 1918 only - Oct 27 2:00 0 S
Rule Van 1946 1986 - Apr lastSun 2:00 1:00 D
Rule Van 1946 1961 - Sep lastSun 2:00 0 S
Rule Van 1962 2006 - Oct lastSun 2:00 0 S
Rule Can 1987 2006 - Apr Sun>=1 2:00 1:00 D
Rule Can 1987 2006 - Oct lastSun 2:00 0 S
Rule Can 2007 max - Mar Sun>=8 2:00 1:00 D
Rule Can 2007 max - Nov Sun>=1 2:00 0 S
Zone America/Vancouver -8:12:28 - LMT 1884
	-8:00 Van P%sT 1987
	-8:00 Can P%sT
Zone Asia/Shanghai 8:05:43 - LMT 1901
	8:00 - CST
)";

namespace {

std::filesystem::path zicBinary() {
  for (const char* candidate : {"/usr/sbin/zic", "/sbin/zic", "/usr/bin/zic", "/bin/zic"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  throw std::runtime_error("zic (libc-bin) is not installed: run scripts/bootstrap");
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void putBigEndian(std::string& out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

ZoneFolder::ZoneFolder(std::string_view source, Build build, std::vector<std::string> extraZicArguments)
    : zones_(dir_.path() / "zones") {
  const auto sourceFile = dir_.path() / "source.zi";
  const auto log = dir_.path() / "zic.log";
  writeFile(sourceFile, source);
  const auto zic = zicBinary();
  std::vector<std::string> arguments{zic.string(), "-b", build == Build::fat ? "fat" : "slim", "-d",
                                     zones_.string()};
  arguments.insert(arguments.end(), extraZicArguments.begin(), extraZicArguments.end());
  arguments.push_back(sourceFile.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, zic.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start zic");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("zic failed: " + text.str());
  }
}

std::string handMadeZoneFile(const std::vector<std::pair<std::int64_t, int>>& transitions,
                             const std::vector<HandMadeZoneType>& types, std::string_view footer) {
  std::string characters;
  std::vector<std::size_t> designations;
  for (const auto& type : types) {
    designations.push_back(characters.size());
    characters += type.abbreviation;
    characters.push_back('\0');
  }
  auto header = [&](std::string& out, std::uint64_t timecnt, std::uint64_t typecnt, std::uint64_t charcnt) {
    out += "TZif2";
    out.append(15, '\0');
    for (const std::uint64_t count :
         {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}, timecnt, typecnt, charcnt}) {
      putBigEndian(out, count, 4);
    }
  };
  std::string out;
  // The 32-bit block is left empty but for one type, as slim files have it.
  header(out, 0, 1, 1);
  putBigEndian(out, 0, 4);
  out += std::string("\0\0", 2);
  out.push_back('\0');
  header(out, transitions.size(), types.size(), characters.size());
  for (const auto& [time, type] : transitions) putBigEndian(out, static_cast<std::uint64_t>(time), 8);
  for (const auto& [time, type] : transitions) out.push_back(static_cast<char>(type));
  for (std::size_t i = 0; i < types.size(); ++i) {
    putBigEndian(out, static_cast<std::uint32_t>(types[i].utcOffsetSeconds), 4);
    out.push_back(types[i].isDaylightSaving ? 1 : 0);
    out.push_back(static_cast<char>(designations[i]));
  }
  out += characters;
  out.push_back('\n');
  out += footer;
  out.push_back('\n');
  return out;
}

CLibraryLocalTime cLibraryLocalTime(const std::filesystem::path& file, std::int64_t instant) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TZ", (":" + file.string()).c_str(), 1);
  ::tzset();
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm{};
  const bool ok = ::localtime_r(&t, &tm) != nullptr;
  if (previous != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  if (!ok) throw std::runtime_error("localtime_r failed");
  const auto day = daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                                 static_cast<unsigned>(tm.tm_mday));
  return {tm.tm_gmtoff, tm.tm_isdst > 0, tm.tm_zone != nullptr ? tm.tm_zone : "",
          day * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec};
}

ScopedTzdir::ScopedTzdir(const std::filesystem::path& folder) {
  if (const char* previous = std::getenv("TZDIR"); previous != nullptr) {
    had_ = true;
    previous_ = previous;
  }
  ::setenv("TZDIR", folder.c_str(), 1);
}

ScopedTzdir::~ScopedTzdir() {
  if (had_) {
    ::setenv("TZDIR", previous_.c_str(), 1);
  } else {
    ::unsetenv("TZDIR");
  }
}

}  // namespace orv::test
