// A test window over the whole X screen that has the keyboard focus and writes down the key,
// button and motion events the server delivers to it, as a program on the desktop would see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::media::testing {

struct XInputSeen {
  enum class Kind { KeyPress, KeyRelease, ButtonPress, ButtonRelease, Motion };
  Kind kind;
  std::uint32_t detail = 0;  // keycode or button
  std::int32_t x = 0;        // root position of a motion
  std::int32_t y = 0;
};

class XEventWindow {
 public:
  static Result<XEventWindow> open(const std::string& display);
  XEventWindow(XEventWindow&&) noexcept;
  XEventWindow& operator=(XEventWindow&&) noexcept;
  ~XEventWindow();

  // Everything delivered until a round trip made now, and forgets it.
  std::vector<XInputSeen> take();
  // "key 38 press", "button 4 release", "motion 100 200", in delivery order; motions left out
  // unless asked for.
  std::vector<std::string> take_texts(bool with_motion = false);

 private:
  struct Impl;
  explicit XEventWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::media::testing
