#include <gtest/gtest.h>

#include "ui/V3ProxyFormRules.h"

namespace orv::ui {
namespace {

TEST(ProxyFormRules, CompleteWhenNameAndHostAreSetAndThePortIsInRange) {
  struct Case {
    const char* name;
    const char* host;
    const char* port;
    bool complete;
  };
  const Case cases[] = {
      {"代理A", "127.0.0.1", "1080", true},
      {"代理A", "127.0.0.1", " 8080 ", true},
      {"代理A", "127.0.0.1", "\t1\t", true},
      {"代理A", "127.0.0.1", "65535", true},
      {"代理A", "127.0.0.1", "+8080", true},
      {"代理A", "127.0.0.1", "0", false},
      {"代理A", "127.0.0.1", "65536", false},
      {"代理A", "127.0.0.1", "8a", false},
      {"代理A", "127.0.0.1", "", false},
      {"代理A", "127.0.0.1", "-1", false},
      {"代理A", "127.0.0.1", "８０８０", false},  // full-width digits are not the port's digits
      {"代理A", "127.0.0.1", "99999999999999999999999", false},
      {"代理A", "127.0.0.1", "80\n", false},  // line breaks are not trimmed
      {"   ", "127.0.0.1", "1080", false},
      {"代理A", " \t ", "1080", false},
      {"\n", "127.0.0.1", "1080", true},  // a line break is not trimmed: not blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxyFormIsComplete(c.name, c.host, c.port), c.complete)
        << "name '" << c.name << "' host '" << c.host << "' port '" << c.port << "'";
  }
}

}  // namespace
}  // namespace orv::ui
