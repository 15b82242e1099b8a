// Any bytes as a body the server's web API answers with, read as each reply this computer asks
// for: a reply that reads writes back to a text that reads to the same reply, and the error and
// session-log readers take any body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "zk/base/json.hpp"
#include "zk/client/api_responses.hpp"

namespace {

template <class Reply>
void round_trip(std::span<const std::uint8_t> body) {
  auto reply = zk::base::from_json<Reply>(body);
  if (!reply) {
    if (reply.error().chained_text().empty()) std::abort();
    return;
  }
  auto written = zk::base::to_json(*reply);
  if (!written) std::abort();
  auto again = zk::base::from_json<Reply>(*written);
  if (!again || !(*again == *reply)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> body(data, size);
  round_trip<zk::client::ServerInfo>(body);
  round_trip<zk::client::EnrollResponse>(body);
  round_trip<zk::client::SessionCreateResponse>(body);
  round_trip<zk::client::PromoResponse>(body);
  if (auto message = zk::client::api_error_message(body)) {
    if (message->size() > size) std::abort();
  }
  (void)zk::client::session_log_kept(body);
  return 0;
}
