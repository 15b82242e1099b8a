#include <optional>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include "x11_connection.hpp"
#include "x11_fake_input.hpp"
#include "zk/base/log.hpp"
#include "zk/media/keep_awake.hpp"

namespace zk::media {

namespace {

constexpr std::string_view kTarget = "zk_media::power";
constexpr auto kRenewAfter = std::chrono::seconds(20);

}  // namespace

struct KeepAwake::Impl {
  explicit Impl(x11::Connection connection) : x(std::move(connection)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  x11::Connection x;
  bool screensaver = false;
  bool dpms = false;
  std::optional<std::chrono::steady_clock::time_point> last_renewal;

  // Both calls are best effort: a server that refuses leaves the display as it is.
  void wake_display() {
    if (dpms)
      (void)x11::check_request(x.get(),
                               xcb_dpms_force_level_checked(x.get(), XCB_DPMS_DPMS_MODE_ON),
                               "turn the display on");
  }

  ~Impl() {
    // Closing the connection would lift the suspension too; saying so is clearer.
    if (screensaver) xcb_screensaver_suspend(x.get(), 0);
    xcb_flush(x.get());
  }
};

KeepAwake::KeepAwake() = default;
KeepAwake::KeepAwake(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeepAwake::KeepAwake(KeepAwake&&) noexcept = default;
KeepAwake& KeepAwake::operator=(KeepAwake&&) noexcept = default;
KeepAwake::~KeepAwake() = default;

bool KeepAwake::active() const {
  return impl_ != nullptr;
}

void KeepAwake::renew() {
  if (impl_ == nullptr) return;
  xcb_force_screen_saver(impl_->x.get(), XCB_SCREEN_SAVER_RESET);
  impl_->wake_display();
  xcb_flush(impl_->x.get());
}

bool KeepAwake::renew_if_due(std::chrono::steady_clock::time_point now) {
  if (impl_ == nullptr) return false;
  if (!impl_->last_renewal) {
    impl_->last_renewal = now;
    return false;
  }
  // A clock that went backwards counts as no time passed.
  if (now <= *impl_->last_renewal || now - *impl_->last_renewal <= kRenewAfter) return false;
  impl_->last_renewal = now;
  renew();
  return true;
}

KeepAwake keep_display_awake(const char* display) {
  auto connection = x11::Connection::connect(display);
  if (!connection) {
    log::debug(kTarget, "the display cannot be kept awake: {}", connection.error());
    return KeepAwake();
  }
  auto impl = std::make_unique<KeepAwake::Impl>(std::move(*connection));
  impl->screensaver = impl->x.has_extension(&xcb_screensaver_id);
  impl->dpms = impl->x.has_extension(&xcb_dpms_id);
  if (impl->screensaver) {
    // Suspending needs version 1.1 of the extension, asked for once per connection.
    auto version = x11::wait_reply(impl->x.get(), xcb_screensaver_query_version_reply,
                                   xcb_screensaver_query_version(impl->x.get(), 1, 1),
                                   "the screen saver version");
    impl->screensaver =
        version && ((*version)->server_major_version > 1 || (*version)->server_minor_version >= 1);
  }
  if (impl->screensaver)
    (void)x11::check_request(impl->x.get(), xcb_screensaver_suspend_checked(impl->x.get(), 1),
                             "suspend the screen saver");
  impl->wake_display();
  if (x11::require_xtest(impl->x)) {
    (void)x11::fake_relative_motion(impl->x, 1, 0);
    (void)x11::fake_relative_motion(impl->x, -1, 0);
  }
  log::info(kTarget, "display keep-awake requested for this session");
  return KeepAwake(std::move(impl));
}

}  // namespace zk::media
