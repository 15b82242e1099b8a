// What `--connect` takes: IDs through the relay, addresses straight to the computer.
#include <gtest/gtest.h>

#include "zorvik/gui/support/connect_target.hpp"

namespace zorvik::gui::support {
namespace {

TEST(ConnectRoute, IdsGoThroughTheRelayAddressesStraightThere) {
  using zk::client::routes::Direct;
  using zk::client::routes::PublicRelay;
  auto id = connect_route("22a-44b 32x60z", "relay.example");
  ASSERT_TRUE(id);
  const auto& relay = std::get<PublicRelay>(*id);
  EXPECT_EQ(relay.relay, "relay.example");
  EXPECT_EQ(relay.device, "22A44B32X60Z");
  EXPECT_FALSE(relay.password);

  for (const char* text : {"127.0.0.1:7070", "office.local:1", "[::1]:65535"}) {
    auto route = connect_route(text, "relay.example");
    ASSERT_TRUE(route) << text;
    EXPECT_EQ(std::get<Direct>(*route).address, text);
    EXPECT_EQ(std::get<Direct>(*route).password, "");
  }
  for (const char* text : {"", "office", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "host:port",
                           ":7070", "::1:7070", "a b:7070", "22A 44B"}) {
    EXPECT_FALSE(connect_route(text, "relay.example")) << text;
  }
}

}  // namespace
}  // namespace zorvik::gui::support
