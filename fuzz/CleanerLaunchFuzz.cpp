// Feeds arbitrary command lines (words split at NUL bytes) to the cleaning helper's argument check: it
// never fails, and it cleans only for the option first and exactly two UUIDs after it.
// Seeds: fuzz/corpus/cleaner-launch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/V3AccountWebKitDataStoreCleaner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Cleaner = orv::platform::V3AccountWebKitDataStoreCleaner;
  std::vector<std::string> words{"orv"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  const auto launch = Cleaner::parseLaunch(words);
  const bool optionFirst = words.size() > 1 && words[1] == Cleaner::helperArgument;
  if ((launch.kind == Cleaner::Launch::Kind::ordinary) == optionFirst) std::abort();
  if (launch.kind == Cleaner::Launch::Kind::clean) {
    if (words.size() != 4) std::abort();
    if (!orv::kit::Uuid::parse(words[2]) || *orv::kit::Uuid::parse(words[2]) != launch.userID) std::abort();
    if (!orv::kit::Uuid::parse(words[3]) || *orv::kit::Uuid::parse(words[3]) != launch.accountID) std::abort();
  }
  return 0;
}
