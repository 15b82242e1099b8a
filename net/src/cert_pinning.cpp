#include "zk/net/cert_pinning.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace zk::net {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Trusted {
  std::shared_mutex lock;
  std::map<std::string, std::string, std::less<>> by_host;
};

struct Pending {
  std::mutex lock;
  std::map<std::string, std::string, std::less<>> by_host;
};

Trusted& trusted() {
  static Trusted record;
  return record;
}

Pending& pending() {
  static Pending record;
  return record;
}

}  // namespace

std::optional<std::string> pending_certificate(std::string_view host) {
  const std::string key = ascii_lower(host);
  Pending& p = pending();
  std::lock_guard guard(p.lock);
  if (auto it = p.by_host.find(key); it != p.by_host.end()) return it->second;
  return std::nullopt;
}

void trust_certificate(std::string_view host, std::string_view fingerprint) {
  std::string key = ascii_lower(host);
  {
    Pending& p = pending();
    std::lock_guard guard(p.lock);
    p.by_host.erase(key);
  }
  Trusted& t = trusted();
  std::unique_lock guard(t.lock);
  t.by_host.insert_or_assign(std::move(key), ascii_upper(fingerprint));
}

std::string url_host(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
    rest.remove_prefix(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host;
  if (rest.starts_with('[')) {
    rest.remove_prefix(1);
    host = rest.substr(0, rest.find(']'));
  } else {
    host = rest.substr(0, rest.rfind(':'));
  }
  return ascii_lower(host);
}

namespace pinning {

bool is_trusted(const std::string& host_key, const std::string& fingerprint) {
  Trusted& t = trusted();
  std::shared_lock guard(t.lock);
  auto it = t.by_host.find(host_key);
  return it != t.by_host.end() && it->second == fingerprint;
}

void note_pending(const std::string& host_key, std::string fingerprint) {
  Pending& p = pending();
  std::lock_guard guard(p.lock);
  p.by_host.insert_or_assign(host_key, std::move(fingerprint));
}

}  // namespace pinning

}  // namespace zk::net
