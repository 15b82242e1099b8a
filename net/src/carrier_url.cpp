#include <string>
#include <string_view>

#include "zk/base/unicode_space.hpp"
#include "zk/net/carrier.hpp"

namespace zk::net {

std::string websocket_url(std::string_view server_url, std::string_view path) {
  while (!server_url.empty() && server_url.back() == '/')
    server_url.remove_suffix(1);
  std::string url;
  if (server_url.starts_with("https://")) {
    url = "wss://";
    url += server_url.substr(8);
  } else if (server_url.starts_with("http://")) {
    url = "ws://";
    url += server_url.substr(7);
  } else {
    url = server_url;
  }
  url += path;
  return url;
}

std::string relay_url(std::string_view server_url, std::string_view relay_path,
                      const std::optional<std::string>& given_relay_url) {
  if (given_relay_url) {
    const std::string_view trimmed = base::trim_unicode_space(*given_relay_url);
    if (trimmed.starts_with("wss://") || trimmed.starts_with("ws://")) return std::string(trimmed);
  }
  return websocket_url(server_url, relay_path);
}

}  // namespace zk::net
