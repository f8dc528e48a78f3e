// tapemu --serve's address: an IP address and a port, never a name.
#include <gtest/gtest.h>

#include "live/serve.h"

namespace {

TEST(ServeAddress, TakesAPortWithAnIpAddressOrNone) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"8470", "127.0.0.1", 8470},         {"0", "127.0.0.1", 0},   {"127.0.0.1:0", "127.0.0.1", 0},
      {"0.0.0.0:65535", "0.0.0.0", 65535}, {"[::1]:80", "::1", 80},
  };
  for (const auto& c : cases) {
    emu::ServeAddress address;
    std::string error;
    ASSERT_TRUE(emu::ParseServeAddress(c.text, &address, &error)) << c.text << ": " << error;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
  for (const char* bad : {"", "65536", "localhost:80", "1.2.3:80", "[::1]", "::1:80", "80x",
                          "127.0.0.1:", "-1", "127.0.0.1:123456"}) {
    emu::ServeAddress address;
    std::string error;
    EXPECT_FALSE(emu::ParseServeAddress(bad, &address, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
