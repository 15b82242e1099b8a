#include "zorvik/host/enroll/server_address.hpp"

#include <boost/asio/ip/address.hpp>

#include "zk/net/websocket.hpp"

namespace zorvik::enroll {

namespace {

struct Parts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool split(std::string_view url, Parts& out) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  out.scheme = lower(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  out.path = path_start == std::string_view::npos ? "" : std::string(rest.substr(path_start));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      out.port = std::string(authority.substr(close + 2));
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    out.port = std::string(authority.substr(colon + 1));
  }
  out.host = lower(host);
  if (out.host.empty()) return false;
  while (!out.path.empty() && out.path.back() == '/')
    out.path.pop_back();
  return true;
}

bool default_port(const Parts& p) {
  if (p.port.empty()) return true;
  return ((p.scheme == "https" || p.scheme == "wss") && p.port == "443") ||
         ((p.scheme == "http" || p.scheme == "ws") && p.port == "80");
}

bool names_this_computer(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

}  // namespace

std::string server_origin(std::string_view url) {
  Parts p;
  if (!split(url, p)) return std::string(url);
  const bool v6 = p.host.find(':') != std::string::npos;
  std::string out = p.scheme + "://" + (v6 ? "[" + p.host + "]" : p.host);
  if (!default_port(p)) out += ":" + p.port;
  return out + p.path;
}

bool same_server(std::string_view a, std::string_view b) {
  return server_origin(a) == server_origin(b);
}

zk::Status require_secure_server(std::string_view url) {
  Parts p;
  if (!split(url, p)) return {};
  if ((p.scheme == "http" || p.scheme == "ws") && !names_this_computer(p.host)) {
    return zk::fail(zk::Error::format(
        "refusing the unencrypted address {}: a server is reached over https (plain http only "
        "on this computer)",
        zk::net::loggable_url(url)));
  }
  return {};
}

}  // namespace zorvik::enroll
