// The session window's toolbar and status line over a real controller session on loopback,
// against the scripted host playing hosts of other protocols and versions: what the row offers
// follows what the host announced, and what it sends reaches the host.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loopback_window.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

// A host letting the password in to watch only, announcing `protocol` and `version`.
zk::net::secure::HostHandshakeConfig watching_host(std::uint16_t protocol, std::string version) {
  auto config = zk::client::testing::password_host();
  config.password_level = zk::proto::AccessLevel::View;
  config.announced_version = zk::proto::VersionInfo{protocol, std::move(version)};
  return config;
}

std::vector<std::string> monitor_labels(const SessionWindow& w) {
  std::vector<std::string> out;
  for (const auto& r : w.widgets())
    if (r.label.starts_with("🖵")) out.push_back(r.label);
  return out;
}

bool has_figures(const SessionWindow& w) {
  return std::any_of(w.widgets().begin(), w.widgets().end(),
                     [](const auto& r) { return r.label.find(" fps · ") != std::string::npos; });
}

class ToolbarOverLoopback : public LoopbackWindowTest {};

TEST_F(ToolbarOverLoopback, AProtocolSixHostOffersNoAskingForControlAndShowsTheMismatch) {
  host(watching_host(6, "0.30.0"));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  frame(*w);
  EXPECT_TRUE(find(*w, "Actions"));
  EXPECT_FALSE(find(*w, "✋ Ask for control"));
  const auto warning = find(*w, "⚠ version mismatch");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text_colour, IM_COL32(0xE0, 0xA5, 0x26, 0xFF));
  EXPECT_NE(warning->hover.find("The remote computer runs Zorvik 0.30.0 (protocol 6, older)"),
            std::string::npos)
      << warning->hover;
  EXPECT_TRUE(find(*w, "🔒 view only"));
  w->close();
}

TEST_F(ToolbarOverLoopback, AProtocolSevenHostIsAskedForControlAndTheFiguresAndDisplaysShow) {
  host(watching_host(7, "0.38.0"));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  frame(*w);
  EXPECT_FALSE(has_figures(*w));
  ASSERT_TRUE(find(*w, "✋ Ask for control"));
  click(*w, "✋ Ask for control");
  EXPECT_TRUE(frames_until(*w, [&] { return !received_of<th::AskControl>().empty(); }));
  EXPECT_TRUE(find(*w, "✋ Waiting for control…"));

  settings_->show_session_stats = true;
  frame(*w);
  frame(*w);
  EXPECT_TRUE(has_figures(*w));

  host().send(tc::DisplayList{displays(4), 0});
  ASSERT_TRUE(frames_until(*w, [&] { return monitor_labels(*w).size() == 4; }));
  EXPECT_EQ(monitor_labels(*w), (std::vector<std::string>{"🖵 1", "🖵 2", "🖵 3", "🖵 4"}));
  EXPECT_EQ(find(*w, "🖵 3")->hover, "Display 3");
  w->close();
}

TEST_F(ToolbarOverLoopback, AThousandDisplaysWithLongNamesLeaveTheWindowResponsive) {
  zk::testsupport::LogCapture log(zk::log::Filter(zk::log::Level::Info));
  host();
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(tc::DisplayList{displays(1000, 1024), 0});
  // One menu holds them, and the View menu's list lays out the rows in sight.
  ASSERT_TRUE(frames_until(
      *w, [&] { return monitor_labels(*w) == std::vector<std::string>{"🖵 1 of 1000"}; }));
  click(*w, "View");
  std::size_t entries = 0;
  for (const auto& r : w->widgets())
    entries += r.label.starts_with("Display ") ? 1 : 0;
  EXPECT_GE(entries, 1U);
  EXPECT_LE(entries, 20U);
  EXPECT_EQ(w->state().kind, ConnectionState::Kind::Connected);
  w->close();
  EXPECT_TRUE(log.matching("inside one pass").empty()) << log.matching("inside one pass")[0];
}

}  // namespace
}  // namespace zorvik::gui::viewer
