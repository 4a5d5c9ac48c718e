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

std::string describeError(const std::exception_ptr& error, std::string_view unknown) {
  if (!error) return std::string(unknown);
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.message().empty() ? e.code() : e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(unknown);
  }
}

}  // namespace orv::kit
