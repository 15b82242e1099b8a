// The JSON writer: compact (no white space) or pretty (two spaces per level, LF, no final line
// break). Integers are exact over 64 bits; an f32 takes its shortest round-trip digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zk::base {

enum class JsonStyle : std::uint8_t { compact, pretty };

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::compact);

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

 private:
  void before_value();
  void newline_indent();

  JsonStyle style_;
  bool failed_ = false;
  bool after_key_ = false;
  bool lossy_paths_ = false;
  std::string out_;
  std::string failure_;
  // One entry per open container: whether it already holds a member.
  std::vector<bool> has_members_;
};

// The text an f32 is written as: shortest round-trip digits, plain notation for decimal exponents
// -6 ..= 12 (integral values end in ".0"), "1e+13" style otherwise; "null" when not finite.
std::string format_f32(float value);
// Appends the same text to `out`.
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);

}  // namespace zk::base
