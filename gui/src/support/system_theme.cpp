// Whether the desktop prefers a dark look: the GTK theme variable first, then the desktop
// portal's colour scheme, else light.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>

#include "zorvik/gui/support/support_app.hpp"

namespace zorvik::gui::support {

namespace {

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct ErrorFree {
  sd_bus_error* error;
  ~ErrorFree() { sd_bus_error_free(error); }
};

// The value inside the reply: "ReadOne" answers v(u), the older "Read" v(v(u)).
std::optional<std::uint32_t> scheme_from(sd_bus_message* reply) {
  const char* contents = nullptr;
  for (int depth = 0; depth < 2; ++depth) {
    if (sd_bus_message_peek_type(reply, nullptr, &contents) < 0 || !contents) return std::nullopt;
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) < 0)
      return std::nullopt;
    if (std::string_view(contents) == "u") {
      std::uint32_t value = 0;
      if (sd_bus_message_read_basic(reply, 'u', &value) < 0) return std::nullopt;
      return value;
    }
    if (std::string_view(contents) != "v") return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> portal_color_scheme() {
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return std::nullopt;
  std::unique_ptr<sd_bus, BusDeleter> bus(raw);
  // A portal that is not there must not hold up the window.
  sd_bus_set_method_call_timeout(bus.get(), 500'000);
  for (const char* method : {"ReadOne", "Read"}) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ErrorFree free_error{&error};
    sd_bus_message* reply_raw = nullptr;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                           method, &error, &reply_raw, "ss", "org.freedesktop.appearance",
                           "color-scheme") < 0) {
      continue;
    }
    std::unique_ptr<sd_bus_message, MessageDeleter> reply(reply_raw);
    if (auto scheme = scheme_from(reply.get())) return scheme;
  }
  return std::nullopt;
}

bool system_prefers_dark(const std::function<std::optional<std::string>(const char*)>& env,
                         const std::function<std::optional<std::uint32_t>()>& portal_scheme) {
  if (auto theme = env("GTK_THEME")) {
    if (theme->ends_with(":dark")) return true;
  }
  const auto scheme = portal_scheme ? portal_scheme() : std::nullopt;
  return scheme == 1U;
}

bool system_prefers_dark() {
  return system_prefers_dark(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      portal_color_scheme);
}

}  // namespace zorvik::gui::support
