#pragma once

#include "kit/Asio.h"
#include "kit/Error.h"

#include <functional>
#include <string>
#include <utility>

namespace orv::kit {

// A closure port is a record of std::functions returning awaitables: the seam through which one
// part of the program calls another that it may not link to (or that tests replace). Each port has
// a `disconnected()` value whose operations all fail with the port's fixed code and message:
//
//   struct QuotaPort {
//     std::function<asio::awaitable<Decimal>(AccountId)> remaining;
//     std::function<asio::awaitable<void>(AccountId, Decimal)> reserve;
//
//     static QuotaPort disconnected() {
//       return {kit::disconnectedOperation<Decimal, AccountId>("quotaDisconnected", "额度服务未连接"),
//               kit::disconnectedOperation<void, AccountId, Decimal>("quotaDisconnected", "额度服务未连接")};
//     }
//   };
//
// or, letting the field's type choose the signature:
//   port.reserve = kit::disconnected<decltype(port.reserve)>("quotaDisconnected", "额度服务未连接");

// The failure of an operation of a disconnected port.
class ClosurePortError : public Error {
 public:
  using Error::Error;
};

namespace detail {
// The coroutine that a disconnected operation returns: it throws when awaited, not when called.
template <class T>
asio::awaitable<T> failDisconnected(std::string code, std::string message) {
  (void)co_await asio::this_coro::executor;  // makes this a coroutine that throws on first resume
  throw ClosurePortError(std::move(code), std::move(message));
}
}  // namespace detail

// An operation whose awaitable throws ClosurePortError(code, message) when awaited.
template <class T, class... Args>
std::function<asio::awaitable<T>(Args...)> disconnectedOperation(std::string code, std::string message) {
  // Not a coroutine lambda: the returned awaitable owns copies of the texts, so it stays valid even
  // when the port it came from is gone before it is awaited.
  return [code = std::move(code), message = std::move(message)](Args...) {
    return detail::failDisconnected<T>(code, message);
  };
}

namespace detail {
template <class Function>
struct DisconnectedOf;
template <class T, class... Args>
struct DisconnectedOf<std::function<asio::awaitable<T>(Args...)>> {
  static std::function<asio::awaitable<T>(Args...)> make(std::string code, std::string message) {
    return disconnectedOperation<T, Args...>(std::move(code), std::move(message));
  }
};
}  // namespace detail

// disconnectedOperation() with the signature taken from a port field's type.
template <class Function>
Function disconnected(std::string code, std::string message) {
  return detail::DisconnectedOf<Function>::make(std::move(code), std::move(message));
}

}  // namespace orv::kit
