#pragma once

// For test programs under LeakSanitizer: GLib's quark table. GLib keeps its quarks in one array and,
// when the 2048th quark is made, copies it into a larger one and lets the first block (16 KiB, made
// in GLib's own constructor) go without freeing it, on purpose, so that readers need no lock. A
// program that shows a WebKit page makes that many quarks, and the block is then reported as a leak
// whose stack ends in g_malloc, like any leak that passes through GLib. Rather than suppress every
// such report, the one block is found while GLib still points to it and marked as kept.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_TEST_LEAK_CHECK 1
#endif
#endif

#ifdef ORV_TEST_LEAK_CHECK
#include <glib.h>
#include <link.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#endif

namespace orv::test {

// Call before the program has made 2048 quarks (before GTK starts); later calls do nothing.
inline void keepGlibQuarkTable() {
#ifdef ORV_TEST_LEAK_CHECK
  static bool done = false;
  if (done) return;
  done = true;
  struct Search {
    const char* firstQuark;
  } search{g_quark_to_string(1)};
  if (search.firstQuark == nullptr) return;
  // GLib's own pointer to the table lies in its writable data: the block it points to holds exactly
  // 2048 pointers and, at index 1, the text of quark 1.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        const auto& wanted = *static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libglib-2.0.so") == nullptr) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
          const auto start = (info->dlpi_addr + segment.p_vaddr + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
          const auto end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
          for (auto at = start; at + sizeof(void*) <= end; at += sizeof(void*)) {
            const void* block = *reinterpret_cast<const void* const*>(at);
            if (block == nullptr || !__sanitizer_get_ownership(block)) continue;
            if (__sanitizer_get_allocated_size(block) != 2048 * sizeof(char*)) continue;
            if (static_cast<const char* const*>(block)[1] != wanted.firstQuark) continue;
            __lsan_ignore_object(block);
            return 1;
          }
        }
        return 1;
      },
      &search);
#endif
}

// For test programs under LeakSanitizer: Mesa's software OpenGL driver, which GTK's renderer loads
// under Xvfb, keeps a few blocks of context state until it is unloaded. When it is unloaded before the
// leak check runs, the report names no library and no suppression can match it: keep the driver
// mapped for the life of the process (RTLD_NODELETE), so that its line in the suppressions applies.
inline void keepSoftwareGlDriverLoaded() {
#ifdef ORV_TEST_LEAK_CHECK
  static const bool done = [] {
    (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    return true;
  }();
  (void)done;
#endif
}

// Both of the above: call once before GTK starts.
inline void prepareLeakCheck() {
  keepGlibQuarkTable();
  keepSoftwareGlDriverLoaded();
}

}  // namespace orv::test
