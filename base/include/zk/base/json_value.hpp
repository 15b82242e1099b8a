// A parsed JSON document: the tree that documents read by key (the UI tweaks) and the buffered
// copy of a tagged message are read from. Numbers keep the kind they were written in, so an
// integer-typed key can tell 12 from 12.0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::base {

class JsonWriter;

class JsonValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // 0 ..= 2^64-1
    negative_integer,  // -2^63 ..= -1
    floating,          // written with a fraction or an exponent, or beyond 64 bits
    string,
    array,
    object,
  };

  JsonValue() = default;
  static JsonValue boolean(bool value);
  static JsonValue unsigned_integer(std::uint64_t value);
  static JsonValue negative_integer(std::int64_t value);
  static JsonValue floating(double value);
  static JsonValue string(std::string text);
  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_object() const { return kind_ == Kind::object; }
  bool is_array() const { return kind_ == Kind::array; }

  bool as_bool() const { return scalar_.boolean; }
  std::uint64_t as_u64() const { return scalar_.u; }
  std::int64_t as_i64() const { return scalar_.i; }
  double as_f64() const { return scalar_.f; }
  const std::string& as_string() const { return text_; }

  // Arrays and objects: their elements (an object's values pair with keys() by index).
  std::size_t size() const { return items_.size(); }
  std::span<const JsonValue> items() const { return items_; }
  std::span<JsonValue> items() { return items_; }
  std::span<const std::string> keys() const { return keys_; }

  // Objects: the value of the first entry under `key`, or null when there is none.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Objects: adds an entry at the end, whatever keys it already holds.
  void append(std::string key, JsonValue value);
  // Objects: replaces the value of `key`, or inserts it where the keys stay sorted.
  void set(std::string key, JsonValue value);
  // Objects: orders the entries by key (byte-wise); of a key given more than once, the last
  // entry stays.
  void sort_keys_last_wins();
  // Arrays: adds an element.
  void push_back(JsonValue value);

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::null;
  union Scalar {
    bool boolean;
    std::uint64_t u;
    std::int64_t i;
    double f;
  } scalar_{.u = 0};
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<JsonValue> items_;
};

// How a parsed object keeps its entries.
enum class JsonObjects : std::uint8_t {
  // Ordered by key (byte-wise); a key written twice keeps its later value. Documents read by key.
  sorted_last_wins,
  // In document order, repeated keys kept, so a record read from it still sees duplicates.
  as_written,
};

// Parses a whole document: one value, white space around it, nothing else. Errors carry their
// line and column.
Result<JsonValue> parse_json(std::string_view text,
                             JsonObjects objects = JsonObjects::sorted_last_wins);
Result<JsonValue> parse_json(std::span<const std::uint8_t> bytes,
                             JsonObjects objects = JsonObjects::sorted_last_wins);

void write_json_value(JsonWriter& writer, const JsonValue& value);

}  // namespace zk::base
