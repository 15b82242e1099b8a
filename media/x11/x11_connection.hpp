// A connection of our own to an X server, and X failures as error values.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "zk/base/error.hpp"

namespace zk::media::x11 {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// An X protocol error answered to one of our requests.
struct XError {
  std::string request;
  std::uint8_t code = 0;
  std::uint8_t major = 0;
  std::uint16_t minor = 0;
  std::string message() const;
};

class Connection {
 public:
  // `display` null means $DISPLAY.
  static Result<Connection> connect(const char* display);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return c_; }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  bool has_extension(xcb_extension_t* extension) const;
  // Fails once the connection has broken.
  Status alive() const;

 private:
  Connection(xcb_connection_t* c, xcb_screen_t* screen) : c_(c), screen_(screen) {}
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

Error x_error(const xcb_generic_error_t& e, std::string_view request);
// Why a connection broke, for xcb_connection_has_error's code.
Error broken_connection(int code);

// Waits for the reply of `cookie`; an X error or a broken connection comes back as an error.
template <class R, class Cookie>
Result<Reply<R>> wait_reply(xcb_connection_t* c,
                            R* (*reply_fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                            Cookie cookie, std::string_view request) {
  xcb_generic_error_t* error = nullptr;
  Reply<R> reply(reply_fn(c, cookie, &error));
  if (error != nullptr) {
    Reply<xcb_generic_error_t> owned(error);
    return fail(x_error(*owned, request));
  }
  if (!reply)
    return fail(broken_connection(xcb_connection_has_error(c)).context(std::string(request)));
  return reply;
}

// Waits for the outcome of a checked request without a reply.
Status check_request(xcb_connection_t* c, xcb_void_cookie_t cookie, std::string_view request);

}  // namespace zk::media::x11
