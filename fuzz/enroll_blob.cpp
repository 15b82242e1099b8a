// Any bytes as the enrolment blob a person pastes to join an organisation's server: it reads or
// says why not, and a blob that reads holds the fields the enrolment needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zk/base/base64.hpp"
#include "zk/base/json.hpp"
#include "zk/proto/enroll_blob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto blob = zk::proto::parse_enroll_blob(text);
  if (!blob) {
    const std::string why = blob.error().chained_text();
    if (!why.starts_with("enrollment blob is not valid")) std::abort();
    return 0;
  }
  // The same blob written again reads to the same fields.
  auto json = zk::base::to_json(*blob);
  if (!json) std::abort();
  auto again = zk::proto::parse_enroll_blob(zk::base::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(json->data()), json->size())));
  if (!again || again->server_url != blob->server_url || again->server_key != blob->server_key ||
      again->token != blob->token || again->group != blob->group || again->v != blob->v)
    std::abort();
  return 0;
}
