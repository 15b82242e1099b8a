#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zk/media/displays.hpp"
#include "zk/media/memory_capture.hpp"

namespace zk::media {
namespace {

MonitorInfo monitor(std::uint32_t handle, std::int32_t x, std::int32_t y, bool primary = false) {
  return MonitorInfo{.handle = handle,
                     .rect = Rect{x, y, 1920, 1080},
                     .primary = primary,
                     .edid = {},
                     .output_name = {}};
}

std::vector<std::uint32_t> handles(const std::vector<MonitorInfo>& monitors) {
  std::vector<std::uint32_t> out;
  for (const auto& m : monitors)
    out.push_back(m.handle);
  return out;
}

TEST(DisplayOrder, PrimaryFirstThenLeftEdgeThenTopEdgeKeepingTies) {
  struct Case {
    const char* what;
    std::vector<MonitorInfo> system_order;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"primary first even at a larger x", {monitor(1, -1920, 0), monitor(2, 0, 0, true)}, {2, 1}},
      {"then by left edge",
       {monitor(1, 3840, 0), monitor(2, 0, 0, true), monitor(3, 1920, 0)},
       {2, 3, 1}},
      {"then by top edge",
       {monitor(1, 0, 1080), monitor(2, 0, -1080), monitor(3, 0, 0, true)},
       {3, 2, 1}},
      {"equal keys keep the system's order",
       {monitor(7, 0, 0), monitor(3, 0, 0), monitor(5, 0, 0)},
       {7, 3, 5}},
      {"three monitors around the primary",
       {monitor(1, 1920, -200), monitor(2, 0, 0, true), monitor(3, -1920, 0)},
       {2, 3, 1}},
      {"two primaries keep their order too",
       {monitor(4, 10, 0, true), monitor(2, 10, 0, true), monitor(1, 0, 0)},
       {4, 2, 1}},
  };
  for (const auto& c : cases) {
    MemoryDisplaySource source(c.system_order);
    auto sorted = list_monitors(source);
    ASSERT_TRUE(sorted) << c.what;
    EXPECT_EQ(handles(*sorted), c.expected) << c.what;
  }
}

TEST(DisplayOrder, ComparatorIsStrict) {
  const auto a = monitor(1, 0, 0);
  EXPECT_FALSE(monitor_order_less(a, a));
  EXPECT_TRUE(monitor_order_less(monitor(1, 5, 0, true), monitor(2, 0, 0)));
  EXPECT_FALSE(monitor_order_less(monitor(2, 0, 0), monitor(1, 5, 0, true)));
}

TEST(VirtualScreenBounds, IsTheUnionOfEveryMonitor) {
  struct Case {
    const char* what;
    std::vector<Rect> rects;
    Rect expected;
  };
  constexpr auto kMaxU32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kMinI32 = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMaxI32 = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {"one monitor", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
      {"a secondary left of the primary",
       {{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}},
       {-1920, 0, 3840, 1080}},
      {"stacked with different sizes",
       {{0, 0, 2560, 1440}, {320, 1440, 1920, 1080}},
       {0, 0, 2560, 2520}},
      {"a gap between monitors counts",
       {{0, 0, 100, 100}, {1000, 500, 100, 100}},
       {0, 0, 1100, 600}},
      {"edges beyond 32 bits saturate instead of wrapping",
       {{kMinI32, 0, kMaxU32, 10}, {kMaxI32, 0, kMaxU32, 10}},
       {kMinI32, 0, kMaxU32, 10}},
  };
  for (const auto& c : cases) {
    auto bounds = virtual_screen_bounds(c.rects);
    ASSERT_TRUE(bounds) << c.what;
    EXPECT_EQ(*bounds, c.expected) << c.what << ": " << debug_text(*bounds);
  }
}

TEST(VirtualScreenBounds, FailsWithoutMonitorsAndPassesListingFailuresOn) {
  MemoryDisplaySource none;
  auto empty = virtual_screen_bounds(none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chained_text(), "no displays");

  MemoryDisplaySource broken;
  broken.failure = "the connection to the X server is closed";
  const std::string expected = "enumerate displays: the connection to the X server is closed";
  EXPECT_EQ(virtual_screen_bounds(broken).error().chained_text(), expected);
  EXPECT_EQ(monitor_rects(broken).error().chained_text(), expected);
  EXPECT_EQ(list_displays(broken).error().chained_text(), expected);
  EXPECT_EQ(list_monitors(broken).error().chained_text(), expected);
  // The enumeration's error goes in in its short form and ends the text.
  broken.failure_cause = "Connection reset by peer";
  EXPECT_EQ(list_monitors(broken).error().chained_text(), expected);
}

TEST(Rect, DebugText) {
  EXPECT_EQ(debug_text(Rect{10, 20, 1920, 1080}),
            "Rect { x: 10, y: 20, width: 1920, height: 1080 }");
  EXPECT_EQ(debug_text(Rect{-1920, 0, 1, 2}), "Rect { x: -1920, y: 0, width: 1, height: 2 }");
}

// A 128-byte base block: header, one detailed timing, then the given display descriptors.
std::vector<std::uint8_t> edid_with(std::vector<std::pair<std::uint8_t, std::string>> descriptors) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  edid[54] = 0x02;  // pixel clock: a timing descriptor, which must be skipped
  edid[55] = 0x3a;
  edid[59] = 0xfc;  // its bytes may look like a name tag
  std::size_t at = 72;
  for (const auto& [tag, text] : descriptors) {
    edid[at + 3] = tag;
    for (std::size_t i = 0; i < 13; ++i)
      edid[at + 5 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0x20;
    at += 18;
  }
  return edid;
}

TEST(EdidMonitorName, ReadsTheNameDescriptor) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> edid;
    std::optional<std::string> expected;
  };
  auto non_ascii = edid_with({{0xfc, "Caf\xe9\n"}});
  auto short_block = edid_with({{0xfc, "DELL U2720Q\n"}});
  short_block.resize(127);
  auto bad_header = edid_with({{0xfc, "DELL U2720Q\n"}});
  bad_header[0] = 0x01;
  const std::vector<Case> cases = {
      {"name ended by a line break and padded", edid_with({{0xfc, "DELL U2720Q\n"}}),
       "DELL U2720Q"},
      {"after a serial number descriptor",
       edid_with({{0xff, "CN0ABC123\n"}, {0xfc, "LG HDR 4K\n"}}), "LG HDR 4K"},
      {"all thirteen characters", edid_with({{0xfc, "ABCDEFGHIJKLM"}}), "ABCDEFGHIJKLM"},
      {"leading spaces trimmed", edid_with({{0xfc, "  Mon\n"}}), "Mon"},
      {"no name descriptor", edid_with({{0xff, "CN0ABC123\n"}}), std::nullopt},
      {"an empty name", edid_with({{0xfc, "\n"}}), std::nullopt},
      {"a name of spaces", edid_with({{0xfc, "    "}}), std::nullopt},
      {"a name outside printable ASCII", non_ascii, std::nullopt},
      {"shorter than a base block", short_block, std::nullopt},
      {"not an EDID header", bad_header, std::nullopt},
      {"nothing at all", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(edid_monitor_name(c.edid), c.expected) << c.what;
}

TEST(ListDisplays, NamesIndexesSizesAndPrimaryInDisplayOrder) {
  auto with_edid = monitor(10, 1920, 0);
  with_edid.edid = edid_with({{0xfc, "DELL U2720Q\n"}});
  with_edid.output_name = "DP-1";
  auto output_only = monitor(11, 0, 0, true);
  output_only.output_name = "HDMI-1";
  output_only.edid = edid_with({{0xff, "serial\n"}});
  auto nameless = monitor(12, 3840, 0);
  nameless.rect.width = 1280;
  nameless.rect.height = 1024;

  MemoryDisplaySource source({with_edid, nameless, output_only});
  auto displays = list_displays(source);
  ASSERT_TRUE(displays);
  const std::vector<DisplayInfo> expected = {
      {"HDMI-1", 0, 1920, 1080, true},
      {"DELL U2720Q", 1, 1920, 1080, false},
      {"Display 3", 2, 1280, 1024, false},
  };
  EXPECT_EQ(*displays, expected);

  auto rects = monitor_rects(source);
  ASSERT_TRUE(rects);
  EXPECT_EQ(*rects,
            (std::vector<Rect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1280, 1024}}));
}

TEST(ListDisplays, NoMonitorsGiveEmptyLists) {
  MemoryDisplaySource none;
  ASSERT_TRUE(list_displays(none));
  EXPECT_TRUE(list_displays(none)->empty());
  EXPECT_TRUE(monitor_rects(none)->empty());
}

}  // namespace
}  // namespace zk::media
