// The enrolment blob: the one text that joins a computer to an organisation's server, base64
// over the JSON form of EnrollBlob. It carries the enrolment token, a secret: never log a blob.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"

namespace zk::proto {

struct EnrollBlob {
  static constexpr std::string_view kName = "EnrollBlob";
  // Carried along; nothing compares it.
  std::uint32_t v = 0;
  std::string server_url;
  std::string server_key;
  std::string token;
  std::optional<std::string> group;

  static constexpr base::JsonField json_field(std::string_view key) {
    return key == "group" ? base::JsonField::defaulted : base::JsonField::required;
  }
};
BOOST_DESCRIBE_STRUCT(EnrollBlob, (), (v, server_url, server_key, token, group))

// Fails with "enrollment blob is not valid base64" or "enrollment blob is not valid JSON", the
// decoder's or reader's error as the cause.
Result<EnrollBlob> parse_enroll_blob(std::string_view text);

}  // namespace zk::proto
