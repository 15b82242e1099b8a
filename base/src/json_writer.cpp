#include <charconv>
#include <cmath>

#include "zk/base/json_writer.hpp"
#include "zk/base/utf8.hpp"

namespace zk::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool valid_utf8(std::string_view text) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  while (p < end) {
    std::size_t n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  const unsigned char* run = p;
  auto flush = [&](const unsigned char* upto) {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(p, end);
      if (n != 0) {
        p += n;
        continue;
      }
      flush(p);
      out += "\xEF\xBF\xBD";
      run = ++p;
      continue;
    }
    flush(p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++p;
  }
  flush(p);
  out += '"';
}

}  // namespace

JsonWriter::JsonWriter(JsonStyle style) : style_(style) {
  out_.reserve(256);
}

JsonWriter::JsonWriter(JsonTreeOutput) : style_(JsonStyle::compact), tree_(true) {}

void JsonWriter::tree_value(JsonValue value) {
  if (tree_open_.empty()) {
    tree_root_ = std::move(value);
  } else if (JsonValue& parent = tree_open_.back().second; parent.is_object()) {
    parent.set(std::move(tree_key_), std::move(value));
    tree_key_.clear();
  } else {
    parent.push_back(std::move(value));
  }
}

void JsonWriter::tree_open(JsonValue container) {
  tree_open_.emplace_back(std::move(tree_key_), std::move(container));
  tree_key_.clear();
}

void JsonWriter::tree_close() {
  auto [key, container] = std::move(tree_open_.back());
  tree_open_.pop_back();
  tree_key_ = std::move(key);
  tree_value(std::move(container));
}

JsonValue JsonWriter::take_tree() {
  return std::move(tree_root_);
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(has_members_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == JsonStyle::pretty) newline_indent();
}

void JsonWriter::null() {
  if (tree_) return tree_value(JsonValue());
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  if (tree_) return tree_value(JsonValue::boolean(value));
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t value) {
  if (tree_) return tree_value(JsonValue::unsigned_integer(value));
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void JsonWriter::i64(std::int64_t value) {
  if (tree_) {
    return tree_value(value < 0 ? JsonValue::negative_integer(value)
                                : JsonValue::unsigned_integer(static_cast<std::uint64_t>(value)));
  }
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void JsonWriter::f32(float value) {
  if (tree_) return f64(static_cast<double>(value));
  before_value();
  append_f32(out_, value);
}

void JsonWriter::f64(double value) {
  if (tree_) return tree_value(std::isfinite(value) ? JsonValue::floating(value) : JsonValue());
  before_value();
  append_f64(out_, value);
}

void JsonWriter::string(std::string_view text) {
  if (tree_) return tree_value(JsonValue::string(utf8_lossy(text)));
  before_value();
  append_escaped(out_, text);
}

void JsonWriter::path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (lossy_paths_) return string(text);
  if (!valid_utf8(text)) {
    fail("path contains invalid UTF-8 characters");
    null();
    return;
  }
  string(text);
}

void JsonWriter::begin_object() {
  if (tree_) return tree_open(JsonValue::object());
  before_value();
  out_ += '{';
  has_members_.push_back(false);
}

void JsonWriter::key(std::string_view key) {
  if (tree_) {
    tree_key_ = utf8_lossy(key);
    return;
  }
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == JsonStyle::pretty) newline_indent();
  append_escaped(out_, key);
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::end_object() {
  if (tree_) return tree_close();
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && style_ == JsonStyle::pretty) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  if (tree_) return tree_open(JsonValue::array());
  before_value();
  out_ += '[';
  has_members_.push_back(false);
}

void JsonWriter::end_array() {
  if (tree_) return tree_close();
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && style_ == JsonStyle::pretty) newline_indent();
  out_ += ']';
}

void JsonWriter::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(message);
}

std::string JsonWriter::take() {
  if (failed_) return {};
  return std::move(out_);
}

}  // namespace zk::base
