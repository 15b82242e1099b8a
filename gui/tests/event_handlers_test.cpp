// The check behind the session window's event visitor: a visitor missing a kind is refused at
// compile time, and the kinds of events the window handles are counted here, so that a new one
// is a decision and not an accident.
#include <gtest/gtest.h>

#include <variant>

#include "zk/client/viewer_event.hpp"
#include "zorvik/gui/viewer/event_handlers.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace ev = zk::client::events;
using zk::client::ViewerEvent;

TEST(EventHandlers, TheWindowHandlesTwentyOneKindsAndAVisitorMissingOneIsRefused) {
  EXPECT_EQ(std::variant_size_v<ViewerEvent>, 21U);

  struct OnlyConnected {
    void operator()(ev::Connected&) const {}
  };
  static_assert(!handles_every_kind<OnlyConnected, ViewerEvent>);

  int seen = 0;
  const auto all = Overloaded{[&](ev::Ended&) { seen += 10; }, [&](auto&) { ++seen; }};
  static_assert(handles_every_kind<decltype(all), ViewerEvent>);
  ViewerEvent ended = ev::Ended{};
  ViewerEvent notice = ev::Notice{};
  std::visit(all, ended);
  std::visit(all, notice);
  EXPECT_EQ(seen, 11);
}

}  // namespace
}  // namespace zorvik::gui::viewer
