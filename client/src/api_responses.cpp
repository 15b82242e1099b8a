#include "zk/client/api_responses.hpp"

namespace zk::client {

namespace {

// The member `key` of a body that is a JSON object; a key written twice keeps its later value.
std::optional<zk::base::JsonValue> member_of(std::span<const std::uint8_t> body,
                                             std::string_view key) {
  auto tree = zk::base::parse_json(body);
  if (!tree || !tree->is_object()) return std::nullopt;
  const zk::base::JsonValue* value = tree->find(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<std::string> api_error_message(std::span<const std::uint8_t> body) {
  auto error = member_of(body, "error");
  if (!error || error->kind() != zk::base::JsonValue::Kind::string) return std::nullopt;
  return error->as_string();
}

bool session_log_kept(std::span<const std::uint8_t> body) {
  auto kept = member_of(body, "kept");
  return kept && kept->kind() == zk::base::JsonValue::Kind::boolean && kept->as_bool();
}

}  // namespace zk::client
