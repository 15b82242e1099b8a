#include "zorvik/host/diag/lan_service.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "zk/base/base64.hpp"
#include "zorvik/host/version.hpp"

namespace zorvik::diag {
namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes in the UTF-8 sequence a lead byte starts; a stray byte counts as one character.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

zk::Status check_length(std::string_view what, std::string_view text, std::size_t limit,
                        std::string_view holder) {
  if (text.size() <= limit) return {};
  return zk::fail(zk::Error::format("the {} is {} bytes long, more than the {} bytes {} holds",
                                    what, text.size(), limit, holder));
}

}  // namespace

void sanitize_service_name(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ascii_alnum(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('-');
    std::size_t end = i + 1;
    const std::size_t want = std::min(text.size(), i + sequence_length(c));
    while (end < want && continuation(static_cast<unsigned char>(text[end])))
      ++end;
    i = end;
  }
}

std::string lan_host_label(std::string_view computer_name) {
  std::string label;
  sanitize_service_name(computer_name, label);
  if (label.empty()) label = "zorvik";
  return label;
}

std::string local_host_name() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return "unknown";
  std::string_view name(buffer.data());
  // The computer's own name is the first label; a configured domain is not part of it.
  name = name.substr(0, name.find('.'));
  return name.empty() ? std::string("unknown") : std::string(name);
}

std::string lan_instance_suffix(std::span<const std::uint8_t> random) {
  std::string text = zk::base::base64_encode(random);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  std::erase(text, '=');
  return text.substr(0, 4);
}

zk::Result<LanService> describe_lan_service(std::string_view name, std::uint16_t port,
                                            std::string_view os_text,
                                            std::string_view computer_name,
                                            std::span<const std::uint8_t> random) {
  LanService service;
  service.instance = fmt::format("{} {}", name, lan_instance_suffix(random));
  const std::string label = lan_host_label(computer_name);
  service.host_name = label + ".local.";
  service.port = port;
  service.txt = {fmt::format("name={}", name), fmt::format("os={}", os_text),
                 fmt::format("v={}", kVersion)};

  if (auto ok = check_length("service name", service.instance, kMaxDnsLabel, "a DNS label"); !ok) {
    return zk::fail(std::move(ok.error()));
  }
  if (auto ok = check_length("host label", label, kMaxDnsLabel, "a DNS label"); !ok) {
    return zk::fail(std::move(ok.error()));
  }
  for (const auto& entry : service.txt) {
    const std::string what = fmt::format("TXT entry \"{}\"", entry.substr(0, entry.find('=')));
    if (auto ok = check_length(what, entry, kMaxTxtString, "a TXT string"); !ok) {
      return zk::fail(std::move(ok.error()));
    }
  }
  return service;
}

}  // namespace zorvik::diag
