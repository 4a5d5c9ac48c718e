#pragma once

// Awaiting a GIO-style asynchronous call (one that takes a GAsyncReadyCallback and user data) from a
// coroutine. Include only where GLib is wanted anyway: this header includes GIO.

#include "kit/Asio.h"
#include "kit/MainThread.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <gio/gio.h>

#include <utility>

namespace orv::kit::mainthread {

// The outcome of one GIO call: its source object and result, each holding a reference of its own.
// Pass them to the call's `*_finish` function on the main thread.
class GioResult {
 public:
  GioResult() = default;
  GioResult(GObject* source, GAsyncResult* result)
      : source_(source != nullptr ? G_OBJECT(g_object_ref(source)) : nullptr),
        result_(G_ASYNC_RESULT(g_object_ref(result))) {}
  GioResult(GioResult&& other) noexcept
      : source_(std::exchange(other.source_, nullptr)), result_(std::exchange(other.result_, nullptr)) {}
  GioResult& operator=(GioResult&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::exchange(other.source_, nullptr);
      result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
  }
  GioResult(const GioResult&) = delete;
  GioResult& operator=(const GioResult&) = delete;
  ~GioResult() { reset(); }

  GObject* source() const { return source_; }
  GAsyncResult* get() const { return result_; }

 private:
  void reset() {
    if (source_ != nullptr) g_object_unref(source_);
    if (result_ != nullptr) g_object_unref(result_);
    source_ = nullptr;
    result_ = nullptr;
  }
  GObject* source_ = nullptr;
  GAsyncResult* result_ = nullptr;
};

// Runs start(callback, userData) on the main thread; start begins a GIO call that ends by calling
// callback(source, result, userData) there, exactly once. The awaiting coroutine resumes on its own
// executor with the result. Finishing calls of WebKit and GTK must run on the main thread: await this
// from a coroutine on mainthread::executor(). An exception thrown by start is rethrown in the caller
// (the callback must then not be called).
template <class Start>
asio::awaitable<GioResult> gioCall(Start start) {
  auto initiation = [](auto handler, Start begin) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto* pending = new Pending{std::move(handler), std::move(work)};
    detail::postMoveOnly([pending, begin = std::move(begin)]() mutable {
      auto finish = [](Pending* p, std::exception_ptr error, GioResult result) {
        auto ex = p->work.get_executor();
        asio::post(ex, [handler = std::move(p->handler), error, result = std::move(result)]() mutable {
          std::move(handler)(error, std::move(result));
        });
        delete p;
      };
      GAsyncReadyCallback callback = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        auto ex = p->work.get_executor();
        GioResult owned(source, result);
        asio::post(ex, [handler = std::move(p->handler), owned = std::move(owned)]() mutable {
          std::move(handler)(std::exception_ptr(), std::move(owned));
        });
        delete p;
      };
      try {
        begin(callback, static_cast<gpointer>(pending));
      } catch (...) {
        finish(pending, std::current_exception(), GioResult());
      }
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, GioResult)>(
      initiation, asio::use_awaitable, std::move(start));
}

}  // namespace orv::kit::mainthread
