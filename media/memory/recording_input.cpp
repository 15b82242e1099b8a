#include <chrono>

#include <fmt/format.h>

#include "zk/media/input_event.hpp"
#include "zk/media/memory_input.hpp"
#include "zk/proto/key_codes.hpp"

namespace zk::media {

namespace {

class RecordingInputBackend final : public InputBackend {
 public:
  explicit RecordingInputBackend(RecordingInputOptions o) : o_(std::move(o)) {}

  Status inject_move_abs(std::int32_t x, std::int32_t y) override {
    return record("move", fmt::format("{} {}", x, y));
  }
  Status inject_move_rel(std::int32_t dx, std::int32_t dy) override {
    return record("move by", fmt::format("{} {}", dx, dy));
  }
  Status inject_button(proto::MouseButton button, bool down) override {
    return record("button", fmt::format("{} {}", button_name(button), down ? "down" : "up"));
  }
  Status inject_scroll(std::int32_t dx, std::int32_t dy) override {
    return scroll_vertical_first(
        dx, dy, [this](std::int32_t n) { return record("scroll vertical", fmt::format("{}", n)); },
        [this](std::int32_t n) { return record("scroll horizontal", fmt::format("{}", n)); });
  }
  Status inject_key(proto::Key key, bool down) override {
    return record("key", fmt::format("{} {}{}", proto::key_name(key), down ? "down" : "up",
                                     skip_key_remaps() ? " marked" : ""));
  }
  void set_bounds(const Rect& bounds) override { (void)record("bounds", debug_text(bounds)); }
  KeyRepeatSettings key_repeat() override { return o_.repeat; }

 private:
  Status record(const std::string& operation, const std::string& details) {
    std::string line = operation + " " + details;
    if (o_.clock != nullptr) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(o_.clock->now() - o_.origin);
      line = fmt::format("@{} {}", ms.count(), line);
    }
    const bool fails = o_.failing.contains(operation);
    if (fails) line += " (fails)";
    if (o_.log != nullptr) o_.log->push_back(std::move(line));
    if (fails) return fail(Error::format("{} failed", operation));
    return {};
  }

  RecordingInputOptions o_;
};

}  // namespace

std::unique_ptr<InputBackend> recording_input_backend(RecordingInputOptions options) {
  return std::make_unique<RecordingInputBackend>(std::move(options));
}

}  // namespace zk::media
