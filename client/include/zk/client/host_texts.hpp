// The texts a host sends, bounded in the controller library before any window, log or transcript
// sees them: a host may send any length and any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zk/proto/host_records.hpp"

namespace zk::client {

// A notice, an access change's text, a transfer's or a listing's error: a few lines at most.
inline constexpr std::size_t kMaxHostNoticeChars = 300;
// A chat line: the host cuts its own there too.
inline constexpr std::size_t kMaxChatChars = 4000;
// A display's name, a system fact.
inline constexpr std::size_t kMaxHostLabelChars = 128;

// A notice or error as it is shown: cut, its control characters escaped.
std::string host_notice_text(std::string_view text);

// `text` cut to kMaxChatChars characters of UTF-8, "…" in place of the rest; a new string, so
// the long one's buffer goes.
std::string cut_chat_line(std::string text);

// Each name and fact cut to a label's length, control characters dropped.
void bound_displays(std::vector<proto::DisplayInfo>& displays);
void bound_system_summary(proto::SystemSummary& facts);

}  // namespace zk::client
