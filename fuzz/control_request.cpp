// Any bytes as a request line of the local control service: the line and every reading its
// arguments get must hold their rules, and each record that reads writes back to a text that
// reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zk/base/base64.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/proto/annotate_json.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/control/request_line.hpp"

namespace {

using namespace zorvik::host::control;

template <class T>
void round_trip(std::string_view text) {
  auto read = T::deserialize(text);
  if (!read) {
    if (read.error().chained_text().empty()) std::abort();
    return;
  }
  auto again = T::deserialize(T::serialize(*read));
  if (!again || !(*again == *read)) std::abort();
}

void arguments(std::string_view argument) {
  round_trip<HostSettings>(argument);
  round_trip<BarChat>(argument);
  round_trip<Reply>(argument);
  if (auto picture = BarPicture::deserialize(argument)) {
    auto again = BarPicture::deserialize(BarPicture::serialize(*picture));
    if (!again || !(*again == *picture)) std::abort();
    if (auto bytes = zk::base::decode_base64_standard(picture->data)) {
      if (zk::base::base64_encode(*bytes) != picture->data) std::abort();
    }
  }
  (void)AddToAccount::deserialize(argument);
  if (auto op = zk::base::from_json<zk::proto::Annotate>(argument)) {
    if (!zk::base::to_json(*op)) std::abort();
  }
  if (auto bytes = zk::base::decode_base64_standard(argument)) {
    if (zk::base::base64_encode(*bytes) != argument) std::abort();
  }
  if (auto number = parse_u64(zk::base::trim_unicode_space(argument))) {
    (void)parse_u32(std::to_string(*number));
  }
  if (auto parts = split_at_space(argument)) {
    if (parts->first.size() + 1 + parts->second.size() != argument.size()) std::abort();
    if (parts->first.find(' ') != std::string_view::npos) std::abort();
    (void)parse_u64(parts->first);
  }
  (void)zk::base::split_unicode_space(argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (bool ended : {true, false}) {
    const auto request = parse_request_line(line, ended);
    if (!request) continue;
    if (request->command.find(' ') != std::string_view::npos) std::abort();
    if (zk::base::trim_unicode_space(request->command).size() != request->command.size() &&
        request->argument.empty()) {
      std::abort();
    }
    arguments(request->argument);
  }
  return 0;
}
