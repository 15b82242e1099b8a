#include "zk/proto/enroll_blob.hpp"

#include <span>

#include "zk/base/base64.hpp"

namespace zk::proto {

Result<EnrollBlob> parse_enroll_blob(std::string_view text) {
  auto bytes = add_context(base::decode_base64(text), "enrollment blob is not valid base64");
  if (!bytes) return fail(std::move(bytes.error()));
  return add_context(base::from_json<EnrollBlob>(std::span<const std::uint8_t>(*bytes)),
                     "enrollment blob is not valid JSON");
}

}  // namespace zk::proto
