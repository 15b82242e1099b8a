#include "x11_connection.hpp"

#include <utility>

#include <fmt/format.h>

namespace zk::media::x11 {

namespace {

std::string_view error_name(std::uint8_t code) {
  switch (code) {
    case 1:
      return "BadRequest";
    case 2:
      return "BadValue";
    case 3:
      return "BadWindow";
    case 4:
      return "BadPixmap";
    case 5:
      return "BadAtom";
    case 8:
      return "BadMatch";
    case 9:
      return "BadDrawable";
    case 10:
      return "BadAccess";
    case 11:
      return "BadAlloc";
    case 14:
      return "BadIDChoice";
    case 16:
      return "BadLength";
    case 17:
      return "BadImplementation";
    default:
      return "";
  }
}

}  // namespace

std::string XError::message() const {
  const std::string_view name = error_name(code);
  if (name.empty())
    return fmt::format("the X server refused {} (error {}, request {}.{})", request, code, major,
                       minor);
  return fmt::format("the X server refused {} ({}, request {}.{})", request, name, major, minor);
}

Error x_error(const xcb_generic_error_t& e, std::string_view request) {
  return Error::from_component(XError{.request = std::string(request),
                                      .code = e.error_code,
                                      .major = e.major_code,
                                      .minor = e.minor_code});
}

Error broken_connection(int code) {
  switch (code) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return Error::from_text("the X server does not offer a needed extension");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return Error::from_text("out of memory for the X connection");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return Error::from_text("an X request was longer than the server accepts");
    case XCB_CONN_CLOSED_PARSE_ERR:
      return Error::from_text("the display name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return Error::from_text("the X server has no such screen");
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      return Error::from_text("passing a file descriptor to the X server failed");
    default:
      return Error::from_text("the connection to the X server is closed");
  }
}

Result<Connection> Connection::connect(const char* display) {
  const char* shown = display != nullptr ? display : std::getenv("DISPLAY");
  const std::string name = shown != nullptr ? shown : "(none)";
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display, &screen_number);
  if (const int code = xcb_connection_has_error(c); code != 0) {
    xcb_disconnect(c);
    return fail(broken_connection(code).context(fmt::format("connect to the X display {}", name)));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i)
    xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return fail(Error::format("the X display {} has no screen {}", name, screen_number));
  }
  return Connection(c, it.data);
}

Connection::Connection(Connection&& other) noexcept
    : c_(std::exchange(other.c_, nullptr)), screen_(std::exchange(other.screen_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (c_ != nullptr) xcb_disconnect(c_);
    c_ = std::exchange(other.c_, nullptr);
    screen_ = std::exchange(other.screen_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

bool Connection::has_extension(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c_, extension);
  return data != nullptr && data->present != 0;
}

Status Connection::alive() const {
  if (const int code = xcb_connection_has_error(c_); code != 0)
    return fail(broken_connection(code));
  return {};
}

Status check_request(xcb_connection_t* c, xcb_void_cookie_t cookie, std::string_view request) {
  if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)})
    return fail(x_error(*error, request));
  if (const int code = xcb_connection_has_error(c); code != 0)
    return fail(broken_connection(code).context(std::string(request)));
  return {};
}

}  // namespace zk::media::x11
