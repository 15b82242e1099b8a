// The reading side of the JSON layer: one interface over two sources, a text (errors carry line
// and column) and a parsed tree (errors carry none). The typed walker in json.hpp reads every
// record through it, so the rules of records, enums and their error texts live in the .cpp
// files once.
//
// Every operation returns false after recording the first error; the reader is then spent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zk/base/json_error.hpp"
#include "zk/base/json_value.hpp"

namespace zk::base {

enum class JsonForm : std::uint8_t { object, array };
// An enum value as its bare name, or as a one-member object whose key is the name.
enum class JsonEnumForm : std::uint8_t { name, member };

class JsonReader {
 public:
  virtual ~JsonReader() = default;

  // Consumes a null and sets `was_null`, or leaves any other value in place.
  virtual bool take_null(bool& was_null) = 0;
  virtual bool read_bool(bool& out) = 0;
  // An integer in 0 ..= max; `expected` names the type ("u16").
  virtual bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) = 0;
  virtual bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                           std::string_view expected) = 0;
  // Any number, to the nearest f32; one beyond the f32 range is refused.
  virtual bool read_f32(float& out) = 0;
  virtual bool read_string(std::string& out, std::string_view expected) = 0;

  // Opens a record (object or array form), a sequence or a map; each enters one nesting level.
  virtual bool begin_record(JsonForm& form, std::string_view expected) = 0;
  virtual bool begin_sequence(std::string_view expected) = 0;
  virtual bool begin_map(std::string_view expected) = 0;
  // Object: the next key (its value comes next), or `more` false once the object is closed.
  virtual bool next_key(std::string& key, bool& more) = 0;
  // Array: whether another element comes; false once the array is closed.
  virtual bool next_element(bool& more) = 0;
  // Array: `count` elements were taken and no more are wanted; the array must end here.
  virtual bool end_sequence(std::size_t count) = 0;
  // Skips the next value whole (still well-formed, still inside the nesting limit).
  virtual bool skip_value() = 0;

  // Enum values. A member-form value is followed by its data, then end_enum.
  virtual bool begin_enum(std::string& name, JsonEnumForm& form) = 0;
  virtual bool read_unit() = 0;
  virtual bool end_enum() = 0;

  // Internally tagged values: reads the whole object (or array, tag first), takes the tag's text
  // and buffers every other member (element) in document order.
  virtual bool read_tagged(std::string_view tag_key, std::string_view expected, std::string& tag,
                           JsonValue& rest) = 0;
  // The next value as a tree (objects as written), for readers that need to look ahead.
  virtual bool read_tree(JsonValue& out) = 0;

  // Records `message` as the error, placed at the last byte read; returns false.
  virtual bool fail(std::string message) = 0;
  // "invalid type: {found}, expected {expected}", the found part naming the next value.
  virtual bool fail_invalid_type(std::string_view expected) = 0;

  // Text sources: after the value only white space may follow.
  virtual bool finish() = 0;

  // Takes an error found elsewhere (a buffered part read by another reader); returns false.
  bool adopt_error(JsonError error) {
    error_ = std::move(error);
    return false;
  }

  const JsonError& error() const { return error_; }
  JsonError take_error() { return std::move(error_); }

 protected:
  JsonError error_;
};

// Reads from a document's text (UTF-8).
std::unique_ptr<JsonReader> make_json_text_reader(std::string_view text);

// How a tree reader words what a text reader would call trailing input, and which enum forms it
// also takes.
enum class JsonTreeFlavour : std::uint8_t {
  // A parsed document (UI tweaks): extra array elements give "expected fewer elements in array".
  document,
  // A buffered part of a message: "expected N elements in sequence"; a unit variant may hold {}.
  content,
};

// Reads from `root`, which must outlive the reader.
std::unique_ptr<JsonReader> make_json_tree_reader(const JsonValue& root, JsonTreeFlavour flavour);

}  // namespace zk::base
