#include "zk/media/input_desktop.hpp"

#include <utility>

#include "zk/base/ascii.hpp"
#include "zk/base/json_writer.hpp"
#include "zk/base/log.hpp"

namespace zk::media {

namespace {

constexpr std::string_view kTarget = "zk_media::desktop";

}  // namespace

std::string debug_text(const DesktopKind& kind) {
  switch (kind.tag) {
    case DesktopKind::Tag::Normal:
      return "Normal";
    case DesktopKind::Tag::Unreachable:
      return "Unreachable";
    case DesktopKind::Tag::Secure:
      break;
  }
  // The name quoted and escaped, so that it cannot break the line it is logged in.
  base::JsonWriter quoted;
  quoted.string(kind.name);
  return "Secure(" + quoted.take() + ")";
}

DesktopKind desktop_kind_for_name(std::string name) {
  if (base::equals_ignoring_ascii_case(name, "default")) return DesktopKind::normal();
  return DesktopKind::secure(std::move(name));
}

InputDesktop::InputDesktop(std::unique_ptr<DesktopApi> api)
    : api_(api != nullptr ? std::move(api) : system_desktop_api()) {}

InputDesktop::~InputDesktop() {
  if (attached_) api_->close(*attached_);
}

std::optional<DesktopKind> InputDesktop::follow() {
  const std::optional<DesktopHandle> opened = api_->open_input_desktop();
  DesktopKind kind = DesktopKind::unreachable();
  if (opened) kind = desktop_kind_for_name(api_->desktop_name(*opened).value_or(std::string()));

  if (last_ && *last_ == kind) {
    if (opened) api_->close(*opened);
    return std::nullopt;
  }
  if (opened) {
    if (auto attached = api_->attach_thread(*opened); attached) {
      // The old desktop is let go only once the thread has left it.
      const std::optional<DesktopHandle> previous = std::exchange(attached_, *opened);
      if (previous) api_->close(*previous);
    } else {
      log::warn(kTarget, "cannot follow the input desktop: {}", attached.error());
      api_->close(*opened);
    }
  }
  last_ = kind;
  return kind;
}

}  // namespace zk::media
