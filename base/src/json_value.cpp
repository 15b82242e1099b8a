#include <algorithm>

#include "zk/base/json.hpp"
#include "zk/base/json_value.hpp"
#include "zk/base/json_writer.hpp"

namespace zk::base {

namespace json_detail_text {
bool parse_document(std::string_view text, JsonObjects objects, JsonValue& out, JsonError& error);
}

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = Kind::boolean;
  v.scalar_.boolean = value;
  return v;
}

JsonValue JsonValue::unsigned_integer(std::uint64_t value) {
  JsonValue v;
  v.kind_ = Kind::unsigned_integer;
  v.scalar_.u = value;
  return v;
}

JsonValue JsonValue::negative_integer(std::int64_t value) {
  JsonValue v;
  v.kind_ = Kind::negative_integer;
  v.scalar_.i = value;
  return v;
}

JsonValue JsonValue::floating(double value) {
  JsonValue v;
  v.kind_ = Kind::floating;
  v.scalar_.f = value;
  return v;
}

JsonValue JsonValue::string(std::string text) {
  JsonValue v;
  v.kind_ = Kind::string;
  v.text_ = std::move(text);
  return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind_ = Kind::object;
  return v;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

void JsonValue::append(std::string key, JsonValue value) {
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
}

void JsonValue::set(std::string key, JsonValue value) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  auto index = static_cast<std::size_t>(at - keys_.begin());
  if (at != keys_.end() && *at == key) {
    items_[index] = std::move(value);
    return;
  }
  keys_.insert(at, std::move(key));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

void JsonValue::sort_keys_last_wins() {
  std::vector<std::size_t> order(keys_.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Equal keys keep their written order (std::stable_sort would do, but warns with clang).
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const int order_of_keys = keys_[a].compare(keys_[b]);
    return order_of_keys != 0 ? order_of_keys < 0 : a < b;
  });
  std::vector<std::string> keys;
  std::vector<JsonValue> items;
  keys.reserve(order.size());
  items.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Of equal keys, which stand together in their written order, the last one is kept.
    if (i + 1 < order.size() && keys_[order[i + 1]] == keys_[order[i]]) continue;
    keys.push_back(std::move(keys_[order[i]]));
    items.push_back(std::move(items_[order[i]]));
  }
  keys_ = std::move(keys);
  items_ = std::move(items);
}

void JsonValue::push_back(JsonValue value) {
  items_.push_back(std::move(value));
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::null:
      return true;
    case JsonValue::Kind::boolean:
      return a.scalar_.boolean == b.scalar_.boolean;
    case JsonValue::Kind::unsigned_integer:
      return a.scalar_.u == b.scalar_.u;
    case JsonValue::Kind::negative_integer:
      return a.scalar_.i == b.scalar_.i;
    case JsonValue::Kind::floating:
      return a.scalar_.f == b.scalar_.f;
    case JsonValue::Kind::string:
      return a.text_ == b.text_;
    case JsonValue::Kind::array:
    case JsonValue::Kind::object:
      return a.keys_ == b.keys_ && a.items_ == b.items_;
  }
  return false;
}

Result<JsonValue> parse_json(std::string_view text, JsonObjects objects) {
  JsonValue value;
  JsonError error;
  if (!json_detail_text::parse_document(text, objects, value, error)) {
    return fail(json_detail::to_error(std::move(error)));
  }
  return value;
}

Result<JsonValue> parse_json(std::span<const std::uint8_t> bytes, JsonObjects objects) {
  return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    objects);
}

void write_json_value(JsonWriter& w, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::null:
      w.null();
      return;
    case JsonValue::Kind::boolean:
      w.boolean(value.as_bool());
      return;
    case JsonValue::Kind::unsigned_integer:
      w.u64(value.as_u64());
      return;
    case JsonValue::Kind::negative_integer:
      w.i64(value.as_i64());
      return;
    case JsonValue::Kind::floating:
      w.f64(value.as_f64());
      return;
    case JsonValue::Kind::string:
      w.string(value.as_string());
      return;
    case JsonValue::Kind::array:
      w.begin_array();
      for (const auto& item : value.items())
        write_json_value(w, item);
      w.end_array();
      return;
    case JsonValue::Kind::object:
      w.begin_object();
      for (std::size_t i = 0; i < value.size(); ++i) {
        w.key(value.keys()[i]);
        write_json_value(w, value.items()[i]);
      }
      w.end_object();
      return;
  }
}

}  // namespace zk::base
