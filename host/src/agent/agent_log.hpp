// The device agent's log lines. What they format comes from the server or may quote it (an
// offer's user, a power request's name, a reading error), so the writer passes every text and
// error through the one escape for texts from outside: a line stays one line, and short.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "zk/base/error.hpp"
#include "zk/base/log.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zorvik/host/agent/agent.hpp"

namespace zorvik::host::agent::log {

// A text the agent put together itself from parts already escaped (a message's log form):
// written as it is.
struct Composed {
  std::string text;
};

namespace detail {

inline std::string loggable(std::string_view text) {
  return zk::net::log_peer_text(text);
}
inline std::string loggable(const zk::Error& error) {
  return zk::net::log_peer_text(error.chained_text());
}
inline std::string loggable(const Composed& composed) {
  return composed.text;
}
template <class T>
requires std::is_arithmetic_v<T> T loggable(T value) {
  return value;
}

template <class T>
using Loggable = decltype(loggable(std::declval<const std::remove_cvref_t<T>&>()));

template <class... Args>
void write(zk::log::Level level, fmt::format_string<Loggable<Args>...> templ, const Args&... args) {
  if (!zk::log::enabled(level, kLogTarget)) return;
  const std::tuple<Loggable<Args>...> values{loggable(args)...};
  std::apply(
      [&](const auto&... v) {
        zk::log::write(level, kLogTarget,
                       fmt::vformat(fmt::string_view(templ), fmt::make_format_args(v...)));
      },
      values);
}

}  // namespace detail

template <class... Args>
void info(fmt::format_string<detail::Loggable<Args>...> templ, const Args&... args) {
  detail::write<Args...>(zk::log::Level::Info, templ, args...);
}
template <class... Args>
void warn(fmt::format_string<detail::Loggable<Args>...> templ, const Args&... args) {
  detail::write<Args...>(zk::log::Level::Warn, templ, args...);
}

}  // namespace zorvik::host::agent::log
