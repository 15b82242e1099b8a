#include "zk/testsupport/xdnd_source.hpp"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <xcb/xcb.h>

namespace zk::testsupport {

namespace {

constexpr std::uint32_t kXdndVersion = 5;
constexpr std::uint8_t kClientMessage = XCB_CLIENT_MESSAGE;

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  std::string out = "file://";
  for (const char ch : path.string()) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c))
      out.push_back(ch);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

struct XdndSource::Impl {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t aware = 0, selection = 0, enter = 0, position = 0, status = 0, drop = 0, finished = 0,
             leave = 0, copy = 0, uri_list = 0;

  ~Impl() {
    if (c != nullptr) xcb_disconnect(c);
  }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }

  void send(xcb_window_t target, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2,
            std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t e{};
    e.response_type = kClientMessage;
    e.format = 32;
    e.window = target;
    e.type = type;
    e.data.data32[0] = window;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = d3;
    e.data.data32[4] = d4;
    xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
  }

  // The next event, waiting until `until`; none once it has passed.
  xcb_generic_event_t* next(std::chrono::steady_clock::time_point until) {
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(c)) return e;
      if (xcb_connection_has_error(c) != 0) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      (void)::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
  }

  // Gives the data to a request for it; true when it was for the URI list.
  bool answer(const xcb_selection_request_event_t& request, const std::string& data) {
    const bool ours = request.selection == selection && request.target == uri_list &&
                      request.property != XCB_ATOM_NONE;
    if (ours) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, uri_list,
                          8, static_cast<std::uint32_t>(data.size()), data.data());
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = ours ? request.property : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&n));
    xcb_flush(c);
    return ours;
  }
};

XdndSource::XdndSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XdndSource::XdndSource(XdndSource&&) noexcept = default;
XdndSource& XdndSource::operator=(XdndSource&&) noexcept = default;
XdndSource::~XdndSource() = default;

Result<XdndSource> XdndSource::connect(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  int screen_number = 0;
  impl->c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(impl->c) != 0)
    return fail(Error::format("the test drag source cannot connect to {}", display));
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i)
    xcb_screen_next(&it);
  if (it.rem == 0) return fail(Error::format("the display {} has no screen", display));
  impl->window = xcb_generate_id(impl->c);
  // Never shown: it only owns the drag's selection and takes the target's answers.
  xcb_create_window(impl->c, XCB_COPY_FROM_PARENT, impl->window, it.data->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  impl->aware = impl->atom("XdndAware");
  impl->selection = impl->atom("XdndSelection");
  impl->enter = impl->atom("XdndEnter");
  impl->position = impl->atom("XdndPosition");
  impl->status = impl->atom("XdndStatus");
  impl->drop = impl->atom("XdndDrop");
  impl->finished = impl->atom("XdndFinished");
  impl->leave = impl->atom("XdndLeave");
  impl->copy = impl->atom("XdndActionCopy");
  impl->uri_list = impl->atom("text/uri-list");
  xcb_flush(impl->c);
  return XdndSource(std::move(impl));
}

Result<XdndOutcome> XdndSource::drop(std::uint32_t target, std::int16_t x, std::int16_t y,
                                     const std::vector<std::string>& uris,
                                     std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  std::string data;
  for (const std::string& uri : uris)
    data += uri + "\r\n";
  const auto until = std::chrono::steady_clock::now() + timeout;
  XdndOutcome outcome;

  xcb_set_selection_owner(d.c, d.window, d.selection, XCB_CURRENT_TIME);
  d.send(target, d.enter, kXdndVersion << 24, d.uri_list, 0, 0);
  const auto where = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16) |
                     static_cast<std::uint16_t>(y);
  d.send(target, d.position, 0, where, XCB_CURRENT_TIME, d.copy);

  bool dropped = false;
  while (xcb_generic_event_t* e = d.next(until)) {
    const std::uint8_t type = e->response_type & 0x7F;
    if (type == kClientMessage) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (m->type == d.status && !dropped) {
        outcome.accepted_position = (m->data.data32[1] & 1U) != 0;
        if (!outcome.accepted_position) {
          d.send(target, d.leave, 0, 0, 0, 0);
          std::free(e);
          return outcome;
        }
        d.send(target, d.drop, 0, XCB_CURRENT_TIME, 0, 0);
        dropped = true;
      } else if (m->type == d.finished) {
        outcome.finished = (m->data.data32[1] & 1U) != 0;
        std::free(e);
        return outcome;
      }
    } else if (type == XCB_SELECTION_REQUEST) {
      const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(e);
      if (d.answer(*r, data)) outcome.data_taken = true;
    }
    std::free(e);
  }
  if (xcb_connection_has_error(d.c) != 0)
    return fail(Error::from_text("the test drag source lost its connection"));
  return outcome;
}

}  // namespace zk::testsupport
