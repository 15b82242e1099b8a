#include "zk/client/host_texts.hpp"

#include "zk/net/handshake_peer_name.hpp"

namespace zk::client {

namespace {

// Where the character after the first `chars` characters of `text` starts.
std::size_t after_chars(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}

}  // namespace

std::string host_notice_text(std::string_view text) {
  return net::shown_peer_text(text, kMaxHostNoticeChars);
}

std::string cut_chat_line(std::string text) {
  const std::size_t cut = after_chars(text, kMaxChatChars);
  if (cut == text.size()) return text;
  std::string kept;
  kept.reserve(cut + 3);
  kept.append(text, 0, cut);
  kept += "…";
  return kept;
}

void bound_displays(std::vector<proto::DisplayInfo>& displays) {
  for (proto::DisplayInfo& d : displays)
    d.name = net::sanitize_peer_text(d.name, kMaxHostLabelChars);
}

void bound_system_summary(proto::SystemSummary& facts) {
  for (std::string* text : {&facts.hostname, &facts.os_name, &facts.os_version, &facts.kernel,
                            &facts.arch, &facts.cpu, &facts.username})
    *text = net::sanitize_peer_text(*text, kMaxHostLabelChars);
}

}  // namespace zk::client
