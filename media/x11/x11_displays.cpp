#include "x11_displays.hpp"

#include <algorithm>
#include <cstring>

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include "zk/media/x11_capture.hpp"

namespace zk::media::x11 {

namespace {

// RandR's GetOutputProperty counts in 32-bit units; EDID blocks are 128 bytes each.
constexpr std::uint32_t kEdidLongs = 256;

struct RandrVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool at_least(std::uint32_t ma, std::uint32_t mi) const {
    return major > ma || (major == ma && minor >= mi);
  }
};

std::optional<RandrVersion> randr_version(const Connection& conn) {
  if (!conn.has_extension(&xcb_randr_id)) return std::nullopt;
  auto reply = wait_reply(conn.get(), xcb_randr_query_version_reply,
                          xcb_randr_query_version(conn.get(), 1, 5), "RandR version");
  if (!reply) return std::nullopt;
  return RandrVersion{(*reply)->major_version, (*reply)->minor_version};
}

std::string atom_name(const Connection& conn, xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  auto reply = wait_reply(conn.get(), xcb_get_atom_name_reply, xcb_get_atom_name(conn.get(), atom),
                          "atom name");
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply->get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply->get())));
}

xcb_atom_t edid_atom(const Connection& conn) {
  static constexpr char kName[] = "EDID";
  auto reply = wait_reply(conn.get(), xcb_intern_atom_reply,
                          xcb_intern_atom(conn.get(), 1, sizeof kName - 1, kName), "EDID atom");
  return reply ? (*reply)->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Fills the output name and EDID of a monitor from its first output; names never fail a list.
void describe_output(const Connection& conn, xcb_randr_output_t output, xcb_timestamp_t config_time,
                     xcb_atom_t edid, MonitorInfo& monitor) {
  if (auto info =
          wait_reply(conn.get(), xcb_randr_get_output_info_reply,
                     xcb_randr_get_output_info(conn.get(), output, config_time), "RandR output")) {
    const auto* name = xcb_randr_get_output_info_name(info->get());
    monitor.output_name.assign(
        reinterpret_cast<const char*>(name),
        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info->get())));
  }
  if (edid == XCB_ATOM_NONE) return;
  auto prop = wait_reply(
      conn.get(), xcb_randr_get_output_property_reply,
      xcb_randr_get_output_property(conn.get(), output, edid, XCB_ATOM_ANY, 0, kEdidLongs, 0, 0),
      "EDID");
  if (!prop || (*prop)->format != 8) return;
  const std::uint8_t* data = xcb_randr_get_output_property_data(prop->get());
  const int length = xcb_randr_get_output_property_data_length(prop->get());
  if (length > 0) monitor.edid.assign(data, data + length);
}

xcb_timestamp_t config_timestamp(const Connection& conn) {
  auto res = wait_reply(conn.get(), xcb_randr_get_screen_resources_current_reply,
                        xcb_randr_get_screen_resources_current(conn.get(), conn.root()),
                        "RandR screen resources");
  return res ? (*res)->config_timestamp : XCB_CURRENT_TIME;
}

std::optional<std::vector<MonitorInfo>> randr_monitors(const Connection& conn) {
  auto reply = wait_reply(conn.get(), xcb_randr_get_monitors_reply,
                          xcb_randr_get_monitors(conn.get(), conn.root(), 1), "RandR monitors");
  if (!reply || (*reply)->nMonitors == 0) return std::nullopt;
  const xcb_timestamp_t config_time = config_timestamp(conn);
  const xcb_atom_t edid = edid_atom(conn);
  std::vector<MonitorInfo> monitors;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    MonitorInfo info{.handle = m->name,
                     .rect = Rect{m->x, m->y, m->width, m->height},
                     .primary = m->primary != 0,
                     .edid = {},
                     .output_name = {}};
    if (xcb_randr_monitor_info_outputs_length(m) > 0)
      describe_output(conn, xcb_randr_monitor_info_outputs(m)[0], config_time, edid, info);
    if (info.output_name.empty()) info.output_name = atom_name(conn, m->name);
    monitors.push_back(std::move(info));
  }
  return monitors;
}

std::optional<std::vector<MonitorInfo>> randr_crtcs(const Connection& conn) {
  auto res = wait_reply(conn.get(), xcb_randr_get_screen_resources_current_reply,
                        xcb_randr_get_screen_resources_current(conn.get(), conn.root()),
                        "RandR screen resources");
  if (!res) return std::nullopt;
  xcb_randr_output_t primary = XCB_NONE;
  if (auto p = wait_reply(conn.get(), xcb_randr_get_output_primary_reply,
                          xcb_randr_get_output_primary(conn.get(), conn.root()), "RandR primary"))
    primary = (*p)->output;
  const xcb_atom_t edid = edid_atom(conn);
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res->get());
  const int count = xcb_randr_get_screen_resources_current_crtcs_length(res->get());
  std::vector<MonitorInfo> monitors;
  for (int i = 0; i < count; ++i) {
    auto crtc = wait_reply(conn.get(), xcb_randr_get_crtc_info_reply,
                           xcb_randr_get_crtc_info(conn.get(), crtcs[i], (*res)->config_timestamp),
                           "RandR CRTC");
    if (!crtc || (*crtc)->mode == XCB_NONE || (*crtc)->width == 0 || (*crtc)->height == 0) continue;
    MonitorInfo info{.handle = crtcs[i],
                     .rect = Rect{(*crtc)->x, (*crtc)->y, (*crtc)->width, (*crtc)->height},
                     .primary = false,
                     .edid = {},
                     .output_name = {}};
    const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(crtc->get());
    const int n = xcb_randr_get_crtc_info_outputs_length(crtc->get());
    info.primary = primary != XCB_NONE && std::find(outputs, outputs + n, primary) != outputs + n;
    if (n > 0) describe_output(conn, outputs[0], (*res)->config_timestamp, edid, info);
    monitors.push_back(std::move(info));
  }
  if (monitors.empty()) return std::nullopt;
  return monitors;
}

std::optional<std::vector<MonitorInfo>> xinerama_screens(const Connection& conn) {
  if (!conn.has_extension(&xcb_xinerama_id)) return std::nullopt;
  auto active = wait_reply(conn.get(), xcb_xinerama_is_active_reply,
                           xcb_xinerama_is_active(conn.get()), "Xinerama state");
  if (!active || (*active)->state == 0) return std::nullopt;
  auto screens = wait_reply(conn.get(), xcb_xinerama_query_screens_reply,
                            xcb_xinerama_query_screens(conn.get()), "Xinerama screens");
  if (!screens) return std::nullopt;
  const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(screens->get());
  const int count = xcb_xinerama_query_screens_screen_info_length(screens->get());
  std::vector<MonitorInfo> monitors;
  for (int i = 0; i < count; ++i) {
    // Xinerama has no primary flag; its first screen is the one desktops treat as primary.
    monitors.push_back(
        MonitorInfo{.handle = static_cast<std::uint32_t>(i),
                    .rect = Rect{info[i].x_org, info[i].y_org, info[i].width, info[i].height},
                    .primary = i == 0,
                    .edid = {},
                    .output_name = {}});
  }
  if (monitors.empty()) return std::nullopt;
  return monitors;
}

class OwnedMonitorQuery final : public DisplaySource {
 public:
  explicit OwnedMonitorQuery(Connection conn) : conn_(std::move(conn)) {}
  Result<std::vector<MonitorInfo>> monitors() override { return query_monitors(conn_); }

 private:
  Connection conn_;
};

}  // namespace

Result<std::vector<MonitorInfo>> query_monitors(const Connection& conn) {
  if (auto alive = conn.alive(); !alive) return fail(std::move(alive.error()));
  std::optional<std::vector<MonitorInfo>> monitors;
  if (auto version = randr_version(conn)) {
    if (version->at_least(1, 5)) monitors = randr_monitors(conn);
    if (!monitors && version->at_least(1, 2)) monitors = randr_crtcs(conn);
  }
  if (!monitors) monitors = xinerama_screens(conn);
  // A connection that broke on the way must not pass for a single-monitor desktop.
  if (auto alive = conn.alive(); !alive) return fail(std::move(alive.error()));
  if (monitors) return std::move(*monitors);
  const xcb_screen_t& screen = conn.screen();
  return std::vector<MonitorInfo>{
      MonitorInfo{.handle = screen.root,
                  .rect = Rect{0, 0, screen.width_in_pixels, screen.height_in_pixels},
                  .primary = true,
                  .edid = {},
                  .output_name = {}}};
}

}  // namespace zk::media::x11

namespace zk::media {

Result<std::unique_ptr<DisplaySource>> open_x11_display_source(const char* display) {
  auto conn = x11::Connection::connect(display);
  if (!conn) return fail(std::move(conn.error()));
  return std::unique_ptr<DisplaySource>(std::make_unique<x11::OwnedMonitorQuery>(std::move(*conn)));
}

}  // namespace zk::media
