// The JSON writer: compact (no white space) or pretty (two spaces per level, LF, no final line
// break). Integers are exact over 64 bits; an f32 takes its shortest round-trip digits.
// It can also build a tree instead of text (see JsonTreeOutput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/base/json_value.hpp"

namespace zk::base {

enum class JsonStyle : std::uint8_t { compact, pretty };

// Selects the tree form: every value goes straight into a JsonValue. Objects keep their keys in
// byte order (a repeated key keeps its later value), a float is its f32 or f64 widened exactly
// (17.333334f stays 17.33333396911621, where a text between would give 17.333334), a non-finite
// number is null, integers keep their kind (unsigned from 0, negative below 0).
struct JsonTreeOutput {};

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::compact);
  explicit JsonWriter(JsonTreeOutput);

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f32(float value);
  // A double in the same notation (trees hold their floats as doubles).
  void f64(double value);
  // Bytes that are not UTF-8 are written as U+FFFD, so the output stays a valid document.
  void string(std::string_view text);
  // A path without a UTF-8 form fails the whole text, unless bad path bytes are replaced.
  void path(const std::filesystem::path& path);
  // From now on a path without a UTF-8 form is written with U+FFFD for its bad bytes.
  void replace_bad_path_bytes() { lossy_paths_ = true; }

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  // Makes the whole text fail with `message`; the first failure is kept.
  void fail(std::string message);
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

  // The text written; empty after a failure.
  std::string take();
  // Tree form: the value written (null when nothing was), a failure notwithstanding.
  JsonValue take_tree();

 private:
  void before_value();
  void newline_indent();
  void tree_value(JsonValue value);
  void tree_open(JsonValue container);
  void tree_close();

  JsonStyle style_;
  bool failed_ = false;
  bool after_key_ = false;
  bool lossy_paths_ = false;
  std::string out_;
  std::string failure_;
  // One entry per open container: whether it already holds a member.
  std::vector<bool> has_members_;
  // Tree form: the open containers, each with the key it goes under in its parent.
  bool tree_ = false;
  JsonValue tree_root_;
  std::vector<std::pair<std::string, JsonValue>> tree_open_;
  std::string tree_key_;
};

// The text an f32 is written as: shortest round-trip digits, plain notation for decimal exponents
// -6 ..= 12 (integral values end in ".0"), "1e+13" style otherwise; "null" when not finite.
std::string format_f32(float value);
// Appends the same text to `out`.
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);

}  // namespace zk::base
