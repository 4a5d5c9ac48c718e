#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::kit {

// Base of every exception the program throws. `code()` is the program's own stored word for the
// case (snake_case or camelCase as its vocabulary gives it); `message()` is the text shown to the
// user, empty where the case has none.
class Error : public std::runtime_error {
 public:
  Error(std::string code, std::string message = {});

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string code_;
  std::string message_;
};

// The text a failure shows: a program error's message (its code when it has none), another
// exception's what(), and `unknown` for anything else.
std::string describeError(const std::exception_ptr& error, std::string_view unknown = "unknown error");

}  // namespace orv::kit
