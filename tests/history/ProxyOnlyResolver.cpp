// Preloaded into a proxy under test (LD_PRELOAD): the proxy alone resolves the name
// "keno.proxy-only.test" (to 127.0.0.1), which the test process itself cannot resolve. So a request
// that reaches the fake keno service by that name proves the name went to the proxy unresolved.
#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, "keno.proxy-only.test") == 0) node = "127.0.0.1";
  return real(node, service, hints, result);
}
