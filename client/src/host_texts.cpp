#include "zk/client/host_texts.hpp"

#include "zk/base/utf8.hpp"
#include "zk/net/handshake_peer_name.hpp"

namespace zk::client {

std::string host_notice_text(std::string_view text) {
  return net::shown_peer_text(text, kMaxHostNoticeChars);
}

std::string cut_chat_line(std::string text) {
  return base::cut_utf8_chars(std::move(text), kMaxChatChars);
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
