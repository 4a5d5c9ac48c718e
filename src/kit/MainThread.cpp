#include "kit/MainThread.h"

#include "kit/Uncaught.h"

#include <glib.h>

#include <atomic>

namespace orv::kit::mainthread {

namespace detail {

namespace {
struct Job {
  void (*call)(void*);
  void* data;
  void (*destroy)(void*);
  // GLib's own locking orders the hand-over already; this release/acquire pair states it where
  // ThreadSanitizer can see it (GLib is not instrumented).
  std::atomic<bool> published{false};
};

gboolean runJob(gpointer p) {
  auto* job = static_cast<Job*>(p);
  (void)job->published.load(std::memory_order_acquire);
  job->call(job->data);
  return G_SOURCE_REMOVE;
}

void destroyJob(gpointer p) {
  auto* job = static_cast<Job*>(p);
  (void)job->published.load(std::memory_order_acquire);
  job->destroy(job->data);
  delete job;
}
}  // namespace

// Why not g_main_context_invoke_full(): when the calling thread can acquire the default context
// (nobody runs its loop at the moment, e.g. before the main loop starts, or between two manual
// iterations), invoke_full runs the function right there on the calling worker thread; on the main
// thread it runs it inline. An idle source attached to the default context is the branch of
// invoke_full that always defers to the thread that runs the loop.
void postRaw(void (*call)(void*), void* data, void (*destroy)(void*)) {
  auto* job = new Job{call, data, destroy};
  job->published.store(true, std::memory_order_release);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &runJob, job, &destroyJob);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace detail

void post(std::function<void()> fn) {
  detail::postMoveOnly([fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      reportUncaught("mainthread::post", std::current_exception());
    }
  });
}

asio::execution_context& context() {
  // Never destroyed: its reactor thread may still hold timers of coroutines that outlive main().
  static auto* instance = new asio::execution_context();
  return *instance;
}

bool isMainThread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace orv::kit::mainthread
