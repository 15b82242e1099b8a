#include "zk/media/input_event.hpp"

#include <fmt/format.h>
#include <boost/describe/enum_to_string.hpp>

#include "zk/proto/key_codes.hpp"

namespace zk::media {

const char* button_name(proto::MouseButton button) {
  return boost::describe::enum_to_string(button, "?");
}

std::string debug_text(const InputEvent& event) {
  struct Text {
    std::string operator()(const input::MoveAbs& e) const {
      return fmt::format("MoveAbs {{ x: {}, y: {} }}", e.x, e.y);
    }
    std::string operator()(const input::MoveRel& e) const {
      return fmt::format("MoveRel {{ dx: {}, dy: {} }}", e.dx, e.dy);
    }
    std::string operator()(const input::Button& e) const {
      return fmt::format("Button {{ button: {}, down: {} }}", button_name(e.button), e.down);
    }
    std::string operator()(const input::Scroll& e) const {
      return fmt::format("Scroll {{ dx: {}, dy: {} }}", e.dx, e.dy);
    }
    std::string operator()(const input::Key& e) const {
      return fmt::format("Key {{ key: {}, down: {} }}", proto::key_name(e.key), e.down);
    }
    std::string operator()(const input::SetBounds& e) const {
      return fmt::format("SetBounds({})", debug_text(e.bounds));
    }
    std::string operator()(const input::ReleaseAll&) const { return "ReleaseAll"; }
    std::string operator()(const input::SkipKeyRemaps& e) const {
      return fmt::format("SkipKeyRemaps({})", e.on);
    }
  };
  return std::visit(Text{}, event);
}

}  // namespace zk::media
