#include "support/CrashTrace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace orv::test {
namespace {

// Everything the handler needs is prepared at installation: it only writes, reads and starts the
// symbolizer (fork through the raw system call, so that no at-fork handler or lock of the crashed
// process runs).
char symbolizerPath[512];
constexpr int kMaxFrames = 64;
void* framesOfCrash[kMaxFrames];
char alternateStack[64 * 1024];
std::atomic<bool> handling{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL};

// A line assembled in place, then written in one call.
struct Line {
  char text[1024];
  std::size_t used = 0;
  void add(const char* s) {
    while (*s != '\0' && used < sizeof text) text[used++] = *s++;
  }
  void addHex(std::uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    add("0x");
    while (n > 0 && used < sizeof text) text[used++] = digits[--n];
  }
  void addNumber(long value) {
    char digits[24];
    int n = 0;
    if (value < 0) {
      add("-");
      value = -value;
    }
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0 && used < sizeof text) text[used++] = digits[--n];
  }
  void writeTo(int fd) const {
    std::size_t done = 0;
    while (done < used) {
      ssize_t wrote = ::write(fd, text + done, used - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }
};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGILL: return "SIGILL";
    default: return "a signal";
  }
}

// Feeds "module offset" lines of the frames to the symbolizer, whose output goes to standard error.
// False when no symbolizer ran.
bool symbolise(void* const* frames, int count, int exactFrame) {
  if (symbolizerPath[0] == '\0') return false;
  int input[2];
  if (::pipe(input) != 0) return false;
  const long child = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child < 0) {
    ::close(input[0]);
    ::close(input[1]);
    return false;
  }
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    char* arguments[] = {const_cast<char*>("llvm-symbolizer"), const_cast<char*>("--pretty-print"),
                         const_cast<char*>("--demangle"), const_cast<char*>("--inlines"), nullptr};
    ::execve(symbolizerPath, arguments, environ);
    ::syscall(SYS_exit_group, 127);
  }
  ::close(input[0]);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    // A return address points after its call: look up the call itself.
    if (i != exactFrame && address > 0) --address;
    Line line;
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
      line.add(info.dli_fname);
      line.add(" ");
      line.addHex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
      // The program itself, named by a path the symbolizer can open (its own /proc/self/exe is itself).
      line.add("/proc/");
      line.addNumber(static_cast<long>(::getpid()));
      line.add("/exe ");
      line.addHex(info.dli_fbase != nullptr ? address - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : address);
    }
    line.add("\n");
    line.writeTo(input[1]);
  }
  ::close(input[1]);
  // The symbolizer reads the debug information of the crashed program; it gets 60 s for that.
  int status = 0;
  for (int waited = 0; waited < 6000; ++waited) {
    const pid_t done = ::waitpid(static_cast<pid_t>(child), &status, WNOHANG);
    if (done == static_cast<pid_t>(child)) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(static_cast<pid_t>(child), SIGKILL);
  ::waitpid(static_cast<pid_t>(child), &status, 0);
  return false;
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  if (handling.exchange(true)) {
    // Another thread is already reporting a crash: it ends the process.
    for (;;) ::pause();
  }
  const int savedErrno = errno;
  Line heading;
  heading.add("\n*** the test program died by ");
  heading.add(signalName(signal));
  if (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL) {
    heading.add(" at address ");
    heading.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  heading.add(" (process ");
  heading.addNumber(static_cast<long>(::getpid()));
  heading.add("); backtrace, innermost first:\n");
  heading.writeTo(STDERR_FILENO);

  const int count = ::backtrace(framesOfCrash, kMaxFrames);
  // The frames from where the signal came: the faulting instruction itself when it is on the stack,
  // else everything after this handler.
  int first = count > 1 ? 1 : 0;
  int exactFrame = -1;
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  const auto faulting = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uintptr_t>(framesOfCrash[i]) == faulting) {
      first = i;
      exactFrame = 0;
      break;
    }
  }
#else
  (void)machine;
#endif
  if (!symbolise(framesOfCrash + first, count - first, exactFrame)) {
    ::backtrace_symbols_fd(framesOfCrash + first, count - first, STDERR_FILENO);
  }
  Line end;
  end.add("*** end of the backtrace\n");
  end.writeTo(STDERR_FILENO);
  errno = savedErrno;
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again, now ends the process
  // as it would have without us, once this handler returns.
  ::raise(signal);
}

void chooseSymbolizer() {
  const char* candidates[] = {std::getenv("ASAN_SYMBOLIZER_PATH"), "/usr/lib/llvm-19/bin/llvm-symbolizer",
                              "/usr/bin/llvm-symbolizer"};
  for (const char* candidate : candidates) {
    if (candidate == nullptr || candidate[0] != '/' || std::strlen(candidate) >= sizeof symbolizerPath) continue;
    if (::access(candidate, X_OK) == 0) {
      std::strcpy(symbolizerPath, candidate);
      return;
    }
  }
}

}  // namespace

void installCrashTrace() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  chooseSymbolizer();
  // backtrace() loads the unwinder on its first call, which allocates: do that now, not in the handler.
  void* warmUp[2];
  (void)::backtrace(warmUp, 2);
  // A stack overflow leaves no stack for the handler: it runs on its own.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  (void)::sigaltstack(&stack, nullptr);
  for (int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool hasHandler = (current.sa_flags & SA_SIGINFO) != 0 ? current.sa_sigaction != nullptr
                                                                  : current.sa_handler != SIG_DFL;
    if (hasHandler) continue;
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal, &action, nullptr);
  }
}

}  // namespace orv::test
