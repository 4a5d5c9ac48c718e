#include "kit/Error.h"

#include <utility>

namespace orv::kit {

namespace {
std::string describe(const std::string& code, const std::string& message) {
  return message.empty() ? code : code + ": " + message;
}
}  // namespace

Error::Error(std::string code, std::string message)
    : std::runtime_error(describe(code, message)), code_(std::move(code)), message_(std::move(message)) {}

}  // namespace orv::kit
