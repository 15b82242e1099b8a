// An in-memory stand-in for the desktop calls: the test sets which desktop has the input and
// which calls fail, and reads back every call the follower made.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zk/media/input_desktop.hpp"

namespace zk::media {

struct MemoryDesktops {
  // The input desktop as the next open finds it.
  bool opens = true;
  std::optional<std::string> name = "Default";  // nothing: its name cannot be read
  bool attach_fails = false;

  // "open 1", "open failed", "name 1", "attach 1", "attach 1 failed", "close 1", in call order.
  std::vector<std::string> calls;
  std::set<DesktopHandle> open_handles;
  DesktopHandle next_handle = 1;
};

// Shares `desktops` with the test, which keeps it after the follower is gone.
std::unique_ptr<DesktopApi> memory_desktop_api(std::shared_ptr<MemoryDesktops> desktops);

}  // namespace zk::media
