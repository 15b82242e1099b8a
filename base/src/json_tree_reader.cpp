// The reader over a parsed tree: the same operations as the text reader, with the wording of
// documents read by key and of buffered message parts, and no positions.
#include <charconv>
#include <cmath>
#include <limits>

#include "zk/base/json_reader.hpp"
#include "zk/base/json_writer.hpp"

namespace zk::base {

namespace {

std::string shown_float(double value) {
  std::string text;
  append_f64(text, value);
  return text;
}

std::string found_of(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return json_text::found_bool(v.as_bool());
    case JsonValue::Kind::unsigned_integer:
      return json_text::found_integer(std::to_string(v.as_u64()));
    case JsonValue::Kind::negative_integer:
      return json_text::found_integer(std::to_string(v.as_i64()));
    case JsonValue::Kind::floating:
      return json_text::found_float(shown_float(v.as_f64()));
    case JsonValue::Kind::string:
      return json_text::found_string(v.as_string());
    case JsonValue::Kind::array:
      return "sequence";
    case JsonValue::Kind::object:
      return "map";
  }
  return "null";
}

class TreeReader final : public JsonReader {
 public:
  TreeReader(const JsonValue& root, JsonTreeFlavour flavour) : next_(&root), flavour_(flavour) {}

  bool take_null(bool& was_null) override {
    was_null = next_->is_null();
    return true;
  }

  bool read_bool(bool& out) override {
    if (next_->kind() != JsonValue::Kind::boolean) return fail_invalid_type("a boolean");
    out = next_->as_bool();
    return true;
  }

  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override {
    const JsonValue& v = *next_;
    if (v.kind() == JsonValue::Kind::unsigned_integer && v.as_u64() <= max) {
      out = v.as_u64();
      return true;
    }
    if (v.kind() == JsonValue::Kind::unsigned_integer ||
        v.kind() == JsonValue::Kind::negative_integer) {
      return fail(json_text::invalid_value(found_of(v), expected));
    }
    return fail_invalid_type(expected);
  }

  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view expected) override {
    const JsonValue& v = *next_;
    std::int64_t value = 0;
    if (v.kind() == JsonValue::Kind::negative_integer) {
      value = v.as_i64();
    } else if (v.kind() == JsonValue::Kind::unsigned_integer) {
      if (v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(json_text::invalid_value(found_of(v), expected));
      }
      value = static_cast<std::int64_t>(v.as_u64());
    } else {
      return fail_invalid_type(expected);
    }
    if (value < min || value > max) return fail(json_text::invalid_value(found_of(v), expected));
    out = value;
    return true;
  }

  bool read_f32(float& out) override {
    const JsonValue& v = *next_;
    double wide;
    switch (v.kind()) {
      case JsonValue::Kind::unsigned_integer:
        wide = static_cast<double>(v.as_u64());
        break;
      case JsonValue::Kind::negative_integer:
        wide = static_cast<double>(v.as_i64());
        break;
      case JsonValue::Kind::floating:
        wide = v.as_f64();
        break;
      default:
        return fail_invalid_type("f32");
    }
    if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
      // Only values that round to infinity are out of range.
      auto narrowed = static_cast<float>(wide);
      if (std::isinf(narrowed)) return fail(json_text::invalid_value(found_of(v), "f32"));
    }
    out = static_cast<float>(wide);
    return true;
  }

  bool read_string(std::string& out, std::string_view expected) override {
    if (next_->kind() != JsonValue::Kind::string) return fail_invalid_type(expected);
    out = next_->as_string();
    return true;
  }

  bool begin_record(JsonForm& form, std::string_view expected) override {
    if (next_->is_object()) {
      form = JsonForm::object;
    } else if (next_->is_array()) {
      form = JsonForm::array;
    } else {
      return fail_invalid_type(expected);
    }
    frames_.push_back({next_, 0});
    return true;
  }

  bool begin_sequence(std::string_view expected) override {
    if (!next_->is_array()) return fail_invalid_type(expected);
    frames_.push_back({next_, 0});
    return true;
  }

  bool begin_map(std::string_view expected) override {
    if (!next_->is_object()) return fail_invalid_type(expected);
    frames_.push_back({next_, 0});
    return true;
  }

  bool next_key(std::string& key, bool& more) override {
    Frame& f = frames_.back();
    if (f.index >= f.value->size()) {
      frames_.pop_back();
      more = false;
      return true;
    }
    key = f.value->keys()[f.index];
    next_ = &f.value->items()[f.index];
    ++f.index;
    more = true;
    return true;
  }

  bool next_element(bool& more) override {
    Frame& f = frames_.back();
    if (f.index >= f.value->size()) {
      frames_.pop_back();
      more = false;
      return true;
    }
    next_ = &f.value->items()[f.index];
    ++f.index;
    more = true;
    return true;
  }

  bool end_sequence(std::size_t count) override {
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.value->size() <= count) return true;
    if (flavour_ == JsonTreeFlavour::document) {
      return fail(json_text::invalid_length(f.value->size(), "fewer elements in array"));
    }
    return fail(json_text::invalid_length(
        f.value->size(),
        std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence")));
  }

  bool skip_value() override { return true; }

  bool begin_enum(std::string& name, JsonEnumForm& form) override {
    const JsonValue& v = *next_;
    if (v.kind() == JsonValue::Kind::string) {
      name = v.as_string();
      form = JsonEnumForm::name;
      return true;
    }
    if (v.is_object()) {
      if (v.size() != 1) return fail(json_text::invalid_value("map", "map with a single key"));
      name = v.keys()[0];
      form = JsonEnumForm::member;
      frames_.push_back({&v, 1});
      next_ = &v.items()[0];
      return true;
    }
    return fail_invalid_type("string or map");
  }

  bool read_unit() override {
    if (next_->is_null()) return true;
    if (flavour_ == JsonTreeFlavour::content && next_->is_object() && next_->size() == 0) {
      return true;
    }
    return fail_invalid_type("unit");
  }

  bool end_enum() override {
    frames_.pop_back();
    return true;
  }

  bool read_tagged(std::string_view tag_key, std::string_view expected, std::string& tag,
                   JsonValue& rest) override {
    const JsonValue& v = *next_;
    bool have_tag = false;
    if (v.is_object()) {
      rest = JsonValue::object();
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (v.keys()[i] == tag_key) {
          if (have_tag) return fail(json_text::duplicate_field(tag_key));
          next_ = &v.items()[i];
          if (!read_string(tag, "variant identifier")) return false;
          have_tag = true;
        } else {
          rest.append(v.keys()[i], v.items()[i]);
        }
      }
    } else if (v.is_array()) {
      rest = JsonValue::array();
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i == 0) {
          next_ = &v.items()[0];
          if (!read_string(tag, "variant identifier")) return false;
          have_tag = true;
        } else {
          rest.push_back(v.items()[i]);
        }
      }
    } else {
      return fail_invalid_type(expected);
    }
    if (!have_tag) return fail(json_text::missing_field(tag_key));
    return true;
  }

  bool read_tree(JsonValue& out) override {
    out = *next_;
    return true;
  }

  bool fail(std::string message) override {
    error_ = JsonError{std::move(message), 0, 0};
    return false;
  }

  bool fail_invalid_type(std::string_view expected) override {
    return fail(json_text::invalid_type(found_of(*next_), expected));
  }

  bool finish() override { return true; }

 private:
  struct Frame {
    const JsonValue* value;
    std::size_t index;
  };
  const JsonValue* next_;
  JsonTreeFlavour flavour_;
  std::vector<Frame> frames_;
};

}  // namespace

std::unique_ptr<JsonReader> make_json_tree_reader(const JsonValue& root, JsonTreeFlavour flavour) {
  return std::make_unique<TreeReader>(root, flavour);
}

}  // namespace zk::base
