// The reader over a document's text: a recursive-descent tokenizer with the fixed messages and
// positions. Positions follow one rule: errors about the next byte stand at it, errors about
// what was read stand at the last byte read.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "zk/base/json_reader.hpp"
#include "zk/base/utf8.hpp"

namespace zk::base {

namespace {

// Levels of arrays and objects that may be open at once; opening one more fails.
constexpr int kDepthLimit = 128;

enum class NumberKind : std::uint8_t { unsigned_integer, negative_integer, big_integer, floating };

struct Number {
  NumberKind kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class TextReader final : public JsonReader {
 public:
  explicit TextReader(std::string_view text)
      : data_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  bool take_null(bool& was_null) override {
    int c = skip_ws();
    was_null = false;
    if (c != 'n') return true;
    ++pos_;
    if (!ident("ull")) return false;
    was_null = true;
    return true;
  }

  bool read_bool(bool& out) override {
    int c = skip_ws();
    if (c == 't') {
      ++pos_;
      out = true;
      return ident("rue");
    }
    if (c == 'f') {
      ++pos_;
      out = false;
      return ident("alse");
    }
    return fail_invalid_type("a boolean");
  }

  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override {
    int c = skip_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) return fail_invalid_type(expected);
    Number n;
    if (!scan_number(n)) return false;
    if (n.kind == NumberKind::floating) {
      return fail(json_text::invalid_type(json_text::found_float(token(n)), expected));
    }
    if (n.kind != NumberKind::unsigned_integer || n.u > max) {
      return fail(json_text::invalid_value(json_text::found_integer(token(n)), expected));
    }
    out = n.u;
    return true;
  }

  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view expected) override {
    int c = skip_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) return fail_invalid_type(expected);
    Number n;
    if (!scan_number(n)) return false;
    if (n.kind == NumberKind::floating) {
      return fail(json_text::invalid_type(json_text::found_float(token(n)), expected));
    }
    bool fits = false;
    std::int64_t value = 0;
    if (n.kind == NumberKind::unsigned_integer &&
        n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      value = static_cast<std::int64_t>(n.u);
      fits = true;
    } else if (n.kind == NumberKind::negative_integer) {
      value = n.i;
      fits = true;
    }
    if (!fits || value < min || value > max) {
      return fail(json_text::invalid_value(json_text::found_integer(token(n)), expected));
    }
    out = value;
    return true;
  }

  bool read_f32(float& out) override {
    int c = skip_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) return fail_invalid_type("f32");
    Number n;
    if (!scan_number(n)) return false;
    std::string_view text = token(n);
    double wide = 0;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    float value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
      // Too large for an f32 is refused, even when it is too large for a double as well (an
      // integer of hundreds of digits, which no double holds); too small reads as the nearest.
      if (overflows(text)) {
        std::string found = n.kind == NumberKind::floating ? json_text::found_float(text)
                                                           : json_text::found_integer(text);
        return fail(json_text::invalid_value(found, "f32"));
      }
      value = static_cast<float>(wide);
    }
    out = value;
    return true;
  }

  bool read_string(std::string& out, std::string_view expected) override {
    int c = skip_ws();
    if (c != '"') return fail_invalid_type(expected);
    ++pos_;
    out.clear();
    return scan_string(out);
  }

  bool begin_record(JsonForm& form, std::string_view expected) override {
    int c = skip_ws();
    if (c == '{' || c == '[') {
      if (!enter()) return false;
      form = c == '{' ? JsonForm::object : JsonForm::array;
      return true;
    }
    return fail_invalid_type(expected);
  }

  bool begin_sequence(std::string_view expected) override {
    if (skip_ws() != '[') return fail_invalid_type(expected);
    return enter();
  }

  bool begin_map(std::string_view expected) override {
    if (skip_ws() != '{') return fail_invalid_type(expected);
    return enter();
  }

  bool next_key(std::string& key, bool& more) override {
    int c = skip_ws();
    if (c == '}') {
      ++pos_;
      leave();
      more = false;
      return true;
    }
    if (!first_[depth_]) {
      if (c == ',') {
        ++pos_;
        c = skip_ws();
      } else if (c < 0) {
        return fail_peek("EOF while parsing an object");
      } else {
        return fail_peek("expected `,` or `}`");
      }
    }
    first_[depth_] = false;
    if (c == '"') {
      ++pos_;
      key.clear();
      if (!scan_string(key)) return false;
      if (!colon()) return false;
      more = true;
      return true;
    }
    if (c == '}') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing a value");
    return fail_peek("key must be a string");
  }

  bool next_element(bool& more) override {
    int c = skip_ws();
    if (c == ']') {
      ++pos_;
      leave();
      more = false;
      return true;
    }
    if (!first_[depth_]) {
      if (c == ',') {
        ++pos_;
        c = skip_ws();
      } else if (c < 0) {
        return fail_peek("EOF while parsing a list");
      } else {
        return fail_peek("expected `,` or `]`");
      }
    }
    first_[depth_] = false;
    if (c == ']') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing a value");
    more = true;
    return true;
  }

  bool end_sequence(std::size_t) override {
    int c = skip_ws();
    if (c == ']') {
      ++pos_;
      leave();
      return true;
    }
    if (c == ',') {
      ++pos_;
      if (skip_ws() == ']') return fail_peek("trailing comma");
      return fail_peek("trailing characters");
    }
    if (c < 0) return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
  }

  bool skip_value() override {
    int c = skip_ws();
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        return ident("ull");
      case 't':
        ++pos_;
        return ident("rue");
      case 'f':
        ++pos_;
        return ident("alse");
      case '"':
        ++pos_;
        return scan_string(nullptr);
      case '[': {
        if (!enter()) return false;
        for (;;) {
          bool more = false;
          if (!next_element(more)) return false;
          if (!more) return true;
          if (!skip_value()) return false;
        }
      }
      case '{': {
        if (!enter()) return false;
        for (;;) {
          bool more = false;
          if (!next_key(scratch_key_, more)) return false;
          if (!more) return true;
          if (!skip_value()) return false;
        }
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          return scan_number(n);
        }
        return fail_peek("expected value");
    }
  }

  bool begin_enum(std::string& name, JsonEnumForm& form) override {
    int c = skip_ws();
    if (c == '"') {
      ++pos_;
      name.clear();
      form = JsonEnumForm::name;
      return scan_string(name);
    }
    if (c == '{') {
      if (!enter()) return false;
      first_[depth_] = false;
      c = skip_ws();
      if (c == '"') {
        ++pos_;
        name.clear();
        if (!scan_string(name)) return false;
        form = JsonEnumForm::member;
        return colon();
      }
      if (c == '}') return fail_peek("expected value");
      if (c < 0) return fail_peek("EOF while parsing a value");
      return fail_peek("key must be a string");
    }
    if (c < 0) return fail_peek("EOF while parsing a value");
    return fail_peek("expected value");
  }

  bool read_unit() override {
    bool was_null = false;
    if (skip_ws() == 'n') return take_null(was_null);
    return fail_invalid_type("unit");
  }

  bool end_enum() override {
    int c = skip_ws();
    if (c == '}') {
      ++pos_;
      leave();
      return true;
    }
    if (c < 0) return fail("EOF while parsing an object");
    return fail("expected value");
  }

  bool read_tagged(std::string_view tag_key, std::string_view expected, std::string& tag,
                   JsonValue& rest) override {
    int c = skip_ws();
    if (c != '{' && c != '[') return fail_invalid_type(expected);
    if (!enter()) return false;
    bool have_tag = false;
    if (c == '{') {
      rest = JsonValue::object();
      std::string key;
      for (;;) {
        bool more = false;
        if (!next_key(key, more)) return false;
        if (!more) break;
        if (key == tag_key) {
          if (have_tag) return fail(json_text::duplicate_field(tag_key));
          if (!read_string(tag, "variant identifier")) return false;
          have_tag = true;
          continue;
        }
        JsonValue value;
        if (!parse_tree(value, JsonObjects::as_written)) return false;
        rest.append(key, std::move(value));
      }
      if (!have_tag) return fail(json_text::missing_field(tag_key));
      return true;
    }
    rest = JsonValue::array();
    for (;;) {
      bool more = false;
      if (!next_element(more)) return false;
      if (!more) break;
      if (!have_tag) {
        if (!read_string(tag, "variant identifier")) return false;
        have_tag = true;
        continue;
      }
      JsonValue value;
      if (!parse_tree(value, JsonObjects::as_written)) return false;
      rest.push_back(std::move(value));
    }
    if (!have_tag) return fail(json_text::missing_field(tag_key));
    return true;
  }

  bool read_tree(JsonValue& out) override { return parse_tree(out, JsonObjects::as_written); }

  bool fail(std::string message) override { return fail_at(std::move(message), pos_); }

  bool fail_invalid_type(std::string_view expected) override {
    int c = skip_ws();
    std::string found;
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        if (!ident("ull")) return false;
        found = "null";
        break;
      case 't':
        ++pos_;
        if (!ident("rue")) return false;
        found = json_text::found_bool(true);
        break;
      case 'f':
        ++pos_;
        if (!ident("alse")) return false;
        found = json_text::found_bool(false);
        break;
      case '"': {
        ++pos_;
        std::string text;
        if (!scan_string(text)) return false;
        found = json_text::found_string(text);
        break;
      }
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          if (!scan_number(n)) return false;
          found = n.kind == NumberKind::floating ? json_text::found_float(token(n))
                                                 : json_text::found_integer(token(n));
          break;
        }
        return fail_peek("expected value");
    }
    return fail(json_text::invalid_type(found, expected));
  }

  bool finish() override {
    if (skip_ws() >= 0) return fail_peek("trailing characters");
    return true;
  }

  // Parses the next value into a tree; used for whole documents and buffered members.
  bool parse_tree(JsonValue& out, JsonObjects objects) {
    int c = skip_ws();
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        out = JsonValue();
        return ident("ull");
      case 't':
        ++pos_;
        out = JsonValue::boolean(true);
        return ident("rue");
      case 'f':
        ++pos_;
        out = JsonValue::boolean(false);
        return ident("alse");
      case '"': {
        ++pos_;
        std::string text;
        if (!scan_string(text)) return false;
        out = JsonValue::string(std::move(text));
        return true;
      }
      case '[': {
        if (!enter()) return false;
        out = JsonValue::array();
        for (;;) {
          bool more = false;
          if (!next_element(more)) return false;
          if (!more) return true;
          JsonValue element;
          if (!parse_tree(element, objects)) return false;
          out.push_back(std::move(element));
        }
      }
      case '{': {
        if (!enter()) return false;
        out = JsonValue::object();
        std::string key;
        for (;;) {
          bool more = false;
          if (!next_key(key, more)) return false;
          if (!more) {
            // Sorted once the object is whole: inserting each key in its place would cost time
            // in the square of the object's size.
            if (objects == JsonObjects::sorted_last_wins) out.sort_keys_last_wins();
            return true;
          }
          JsonValue value;
          if (!parse_tree(value, objects)) return false;
          out.append(key, std::move(value));
        }
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          if (!scan_number(n)) return false;
          switch (n.kind) {
            case NumberKind::unsigned_integer:
              out = JsonValue::unsigned_integer(n.u);
              break;
            case NumberKind::negative_integer:
              out = JsonValue::negative_integer(n.i);
              break;
            default: {
              std::string_view text = token(n);
              double value = 0;
              auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
              (void)ptr;
              // An integer beyond what a double holds, as a float written that way would be.
              if (ec == std::errc::result_out_of_range && overflows(text)) {
                return fail("number out of range");
              }
              out = JsonValue::floating(value);
            }
          }
          return true;
        }
        return fail_peek("expected value");
    }
  }

 private:
  int skip_ws() {
    while (pos_ < size_) {
      unsigned char c = data_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++pos_;
        continue;
      }
      return c;
    }
    return -1;
  }

  std::string_view token(const Number& n) const {
    return {reinterpret_cast<const char*>(data_) + n.begin, n.end - n.begin};
  }

  // Opens the array or object at the next byte.
  bool enter() {
    if (depth_ + 1 >= kDepthLimit) return fail_peek("recursion limit exceeded");
    ++pos_;
    ++depth_;
    first_[depth_] = true;
    return true;
  }
  void leave() { --depth_; }

  bool colon() {
    int c = skip_ws();
    if (c == ':') {
      ++pos_;
      return true;
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
  }

  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (pos_ >= size_) return fail("EOF while parsing a value");
      if (data_[pos_++] != static_cast<unsigned char>(*rest)) return fail("expected ident");
    }
    return true;
  }

  // A number starting at the next byte ("-" or a digit).
  bool scan_number(Number& n) {
    n.begin = pos_;
    bool negative = false;
    if (data_[pos_] == '-') {
      negative = true;
      ++pos_;
      if (pos_ >= size_) return fail("EOF while parsing a value");
      unsigned char c = data_[pos_++];
      if (c < '0' || c > '9') return fail("invalid number");
      --pos_;
    }
    bool overflow = false;
    std::uint64_t value = 0;
    if (data_[pos_] == '0') {
      ++pos_;
      if (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
        return fail_peek("invalid number");
      }
    } else {
      while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
        unsigned digit = data_[pos_] - '0';
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
        ++pos_;
      }
    }
    bool floating = false;
    if (pos_ < size_ && data_[pos_] == '.') {
      ++pos_;
      floating = true;
      if (pos_ >= size_) return fail_peek("EOF while parsing a value");
      if (data_[pos_] < '0' || data_[pos_] > '9') return fail_peek("invalid number");
      while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9')
        ++pos_;
    }
    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
      ++pos_;
      floating = true;
      if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
      if (pos_ >= size_) return fail("EOF while parsing a value");
      unsigned char c = data_[pos_++];
      if (c < '0' || c > '9') return fail("invalid number");
      while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9')
        ++pos_;
    }
    n.end = pos_;
    if (floating) {
      n.kind = NumberKind::floating;
      std::string_view text = token(n);
      double wide = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
      (void)ptr;
      if (ec == std::errc::result_out_of_range && overflows(text)) {
        return fail("number out of range");
      }
      return true;
    }
    if (overflow) {
      n.kind = NumberKind::big_integer;
    } else if (!negative) {
      n.kind = NumberKind::unsigned_integer;
      n.u = value;
    } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      n.kind = value == 0 ? NumberKind::unsigned_integer : NumberKind::negative_integer;
      n.i = static_cast<std::int64_t>(0 - value);
      n.u = 0;
    } else {
      n.kind = NumberKind::big_integer;
    }
    return true;
  }

  // An out-of-range decimal is too large rather than too small when its decimal exponent is
  // positive.
  static bool overflows(std::string_view text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    long magnitude = 0;
    bool leading = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (leading && text[i] == '0') continue;
      leading = false;
      ++magnitude;
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!leading) continue;
        if (text[i] != '0') {
          leading = false;
          break;
        }
        --magnitude;
      }
      while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    }
    if (leading) return false;  // zero
    long exponent = 0;
    if (i < text.size()) {
      ++i;
      bool minus = false;
      if (text[i] == '+' || text[i] == '-') minus = text[i++] == '-';
      for (; i < text.size(); ++i) {
        if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      }
      if (minus) exponent = -exponent;
    }
    return magnitude + exponent > 0;
  }

  // A string after its opening quote; `out` null only checks it.
  bool scan_string(std::string* out) {
    std::size_t run = pos_;
    for (;;) {
      // Plain bytes need neither unescaping nor a UTF-8 check.
      while (pos_ < size_) {
        unsigned char c = data_[pos_];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      if (pos_ >= size_) return fail_at("EOF while parsing a string", size_);
      unsigned char c = data_[pos_];
      if (c >= 0x80) {
        std::size_t n = utf8_sequence_length(data_ + pos_, data_ + size_);
        if (n == 0) {
          ++pos_;
          return fail("invalid unicode code point");
        }
        pos_ += n;
        continue;
      }
      if (out) out->append(reinterpret_cast<const char*>(data_) + run, pos_ - run);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) {
        ++pos_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      ++pos_;  // the backslash
      if (pos_ >= size_) return fail_at("EOF while parsing a string", size_);
      unsigned char e = data_[pos_++];
      switch (e) {
        case '"':
          if (out) *out += '"';
          break;
        case '\\':
          if (out) *out += '\\';
          break;
        case '/':
          if (out) *out += '/';
          break;
        case 'b':
          if (out) *out += '\b';
          break;
        case 'f':
          if (out) *out += '\f';
          break;
        case 'n':
          if (out) *out += '\n';
          break;
        case 'r':
          if (out) *out += '\r';
          break;
        case 't':
          if (out) *out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ >= size_) return fail_at("EOF while parsing a string", size_);
            if (data_[pos_++] != '\\') return fail("unexpected end of hex escape");
            if (pos_ >= size_) return fail_at("EOF while parsing a string", size_);
            if (data_[pos_++] != 'u') return fail("unexpected end of hex escape");
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) append_utf8(*out, cp);
          break;
        }
        default:
          return fail("invalid escape");
      }
      run = pos_;
    }
  }

  bool scan_string(std::string& out) { return scan_string(&out); }

  bool hex4(std::uint32_t& cp) {
    if (size_ - pos_ < 4) return fail_at("EOF while parsing a string", size_);
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      int d = hex_digit(data_[pos_++]);
      if (d < 0) return fail("invalid escape");
      cp = (cp << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // Error at the next byte (or the last one, at the end of the text).
  bool fail_peek(std::string message) { return fail_at(std::move(message), pos_ + 1); }

  // Error whose position counts `index` bytes: the column of byte index-1 within its line.
  bool fail_at(std::string message, std::size_t index) {
    if (index > size_) index = size_;
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t k = 0; k < index; ++k) {
      if (data_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    // A line break itself belongs to the line it ends.
    if (line_start == index && index > 0 && data_[index - 1] == '\n') {
      std::size_t prev = index - 1;
      std::size_t start = prev;
      while (start > 0 && data_[start - 1] != '\n')
        --start;
      line -= 1;
      line_start = start;
    }
    error_ = JsonError{std::move(message), line, index - line_start};
    return false;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool first_[kDepthLimit + 1] = {};
  std::string scratch_key_;
};

}  // namespace

std::unique_ptr<JsonReader> make_json_text_reader(std::string_view text) {
  return std::make_unique<TextReader>(text);
}

namespace json_detail_text {

bool parse_document(std::string_view text, JsonObjects objects, JsonValue& out, JsonError& error) {
  TextReader reader(text);
  if (!reader.parse_tree(out, objects) || !reader.finish()) {
    error = reader.take_error();
    return false;
  }
  return true;
}

}  // namespace json_detail_text

}  // namespace zk::base
