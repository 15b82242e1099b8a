// Following the desktop that receives input. Some systems give input to one desktop at a time
// (the user's, a sign-in screen, an elevation prompt) and let a thread inject or capture only on
// the desktop it is attached to; a thread that injects or captures owns a follower and asks it,
// at its own pace, to keep it on the input desktop and to say when that desktop changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zk/base/error.hpp"

namespace zk::media {

// What kind of desktop has the input.
struct DesktopKind {
  enum class Tag : std::uint8_t { Normal, Secure, Unreachable };

  Tag tag = Tag::Normal;
  std::string name;  // a secure desktop's name; empty when it could not be read, or for the others

  static DesktopKind normal() { return {Tag::Normal, {}}; }
  static DesktopKind secure(std::string name) { return {Tag::Secure, std::move(name)}; }
  static DesktopKind unreachable() { return {Tag::Unreachable, {}}; }

  // Secure names compare byte for byte.
  friend bool operator==(const DesktopKind&, const DesktopKind&) = default;
};

// "Normal", "Unreachable", or "Secure(\"Winlogon\")" with the name quoted and escaped as a
// JSON string.
std::string debug_text(const DesktopKind& kind);

// A desktop by the name a system gives it: "default" in any ASCII letter case is the user's own,
// any other name (an empty one included) a secure desktop.
DesktopKind desktop_kind_for_name(std::string name);

using DesktopHandle = std::uintptr_t;

// The system's desktop calls, as the follower needs them.
class DesktopApi {
 public:
  virtual ~DesktopApi() = default;
  // The desktop that has the input now; nothing when it cannot be opened.
  virtual std::optional<DesktopHandle> open_input_desktop() = 0;
  // Its name as UTF-8; nothing when it cannot be read.
  virtual std::optional<std::string> desktop_name(DesktopHandle desktop) = 0;
  // Attaches the calling thread to `desktop`.
  virtual Status attach_thread(DesktopHandle desktop) = 0;
  virtual void close(DesktopHandle desktop) = 0;
};

// This system's desktops. X11 has one desktop per display, which always has the input, so the
// follower reports `Normal` once and then nothing.
std::unique_ptr<DesktopApi> system_desktop_api();

// One thread's follower. Create, use and destroy it on the thread it serves.
class InputDesktop {
 public:
  // Null: this system's desktops.
  explicit InputDesktop(std::unique_ptr<DesktopApi> api = nullptr);
  ~InputDesktop();
  InputDesktop(const InputDesktop&) = delete;
  InputDesktop& operator=(const InputDesktop&) = delete;

  // Attaches the calling thread to the input desktop when it changed, and returns its kind then:
  // always on the first call, afterwards only when the kind differs from the previous call's.
  // A failed switch is logged once ("cannot follow the input desktop: {}") and the kind still
  // counts as seen, so it is not retried until the kind changes again.
  std::optional<DesktopKind> follow();

 private:
  std::unique_ptr<DesktopApi> api_;
  std::optional<DesktopHandle> attached_;
  std::optional<DesktopKind> last_;
};

}  // namespace zk::media
