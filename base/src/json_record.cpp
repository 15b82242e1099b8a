// The rules of records, enums and tagged values, once for every declared type; the templates in
// json.hpp only hand over field tables.
#include <cstdint>

#include "zk/base/json.hpp"

namespace zk::base::json_detail {

namespace {

std::string join_name(std::string_view kind, std::string_view enum_name, std::string_view name) {
  std::string text(kind);
  text += ' ';
  if (!enum_name.empty()) {
    text += enum_name;
    text += "::";
  }
  text += name;
  return text;
}

const FieldInfo* find_field(const RecordInfo& info, std::string_view key, std::size_t& index) {
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].key == key) {
      index = i;
      return &info.fields[i];
    }
  }
  return nullptr;
}

std::string_view unit_mismatch(Shape shape) {
  switch (shape) {
    case Shape::newtype:
    case Shape::own_record:
      return "newtype variant";
    case Shape::tuple:
      return "tuple variant";
    default:
      return "struct variant";
  }
}

}  // namespace

RecordInfo::RecordInfo(std::string_view kind, std::string_view enum_name, std::string_view name,
                       std::span<const FieldInfo> table, void (*fill)(void*, std::string_view))
    : fields(table),
      fill_absent(fill),
      expected(join_name(kind, enum_name, name)),
      with_elements(json_text::with_elements(expected, table.size())) {}

bool read_record(JsonReader& r, const RecordInfo& info, void* record) {
  JsonForm form;
  if (!r.begin_record(form, info.expected)) return false;
  std::uint64_t seen = 0;
  const std::size_t count = info.fields.size();
  if (form == JsonForm::object) {
    std::string key;
    for (;;) {
      bool more = false;
      if (!r.next_key(key, more)) return false;
      if (!more) break;
      std::size_t index = 0;
      const FieldInfo* field = find_field(info, key, index);
      if (field == nullptr) {
        if (!r.skip_value()) return false;
        continue;
      }
      if (seen & (std::uint64_t{1} << index)) return r.fail(json_text::duplicate_field(key));
      seen |= std::uint64_t{1} << index;
      if (!field->read(r, record)) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if ((seen & (std::uint64_t{1} << i)) || info.fields[i].rule != JsonField::required) continue;
      return r.fail(json_text::missing_field(info.fields[i].key));
    }
  } else {
    std::size_t given = 0;
    bool closed = false;
    while (given < count) {
      bool more = false;
      if (!r.next_element(more)) return false;
      if (!more) {
        closed = true;
        break;
      }
      if (!info.fields[given].read(r, record)) return false;
      seen |= std::uint64_t{1} << given;
      ++given;
    }
    if (closed) {
      for (std::size_t i = given; i < count; ++i) {
        if (info.fields[i].rule != JsonField::defaulted) {
          return r.fail(json_text::invalid_length(i, info.with_elements));
        }
      }
    } else if (!r.end_sequence(count)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!(seen & (std::uint64_t{1} << i)) && info.fields[i].rule == JsonField::defaulted) {
      info.fill_absent(record, info.fields[i].key);
    }
  }
  return true;
}

bool read_tuple(JsonReader& r, const RecordInfo& info, void* record) {
  if (!r.begin_sequence(info.with_elements)) return false;
  const std::size_t count = info.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) return r.fail(json_text::invalid_length(i, info.with_elements));
    if (!info.fields[i].read(r, record)) return false;
  }
  return r.end_sequence(count);
}

void write_members(JsonWriter& w, const RecordInfo& info, const void* record) {
  for (const FieldInfo& field : info.fields) {
    w.key(field.key);
    field.write(w, record);
  }
}

void write_record(JsonWriter& w, const RecordInfo& info, const void* record) {
  w.begin_object();
  write_members(w, info, record);
  w.end_object();
}

void write_tuple(JsonWriter& w, const RecordInfo& info, const void* record) {
  w.begin_array();
  for (const FieldInfo& field : info.fields)
    field.write(w, record);
  w.end_array();
}

std::string rename(std::string_view name, JsonRename rule) {
  if (rule == JsonRename::none) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

bool read_unit_enum(JsonReader& r, const UnitEnumInfo& info, std::size_t& index) {
  std::string name;
  JsonEnumForm form;
  if (!r.begin_enum(name, form)) return false;
  bool found = false;
  for (std::size_t i = 0; i < info.names.size(); ++i) {
    if (info.names[i] == name) {
      index = i;
      found = true;
      break;
    }
  }
  if (!found) return r.fail(json_text::unknown_variant(name, info.views));
  if (form == JsonEnumForm::name) return true;
  return r.read_unit() && r.end_enum();
}

namespace {

const AlternativeInfo* find_alternative(const VariantInfo& info, std::string_view name) {
  for (const auto& alternative : info.alternatives) {
    if (alternative.name == name) return &alternative;
  }
  return nullptr;
}

bool read_tagged_variant(JsonReader& r, const VariantInfo& info, void* variant) {
  std::string tag;
  JsonValue rest;
  std::string expected = "internally tagged enum " + std::string(info.enum_name);
  if (!r.read_tagged(info.tag, expected, tag, rest)) return false;
  const AlternativeInfo* alternative = find_alternative(info, tag);
  if (alternative == nullptr) {
    for (const auto& candidate : info.alternatives) {
      if (candidate.other) alternative = &candidate;
    }
    if (alternative == nullptr) return r.fail(json_text::unknown_variant(tag, info.names));
  }
  auto content = make_json_tree_reader(rest, JsonTreeFlavour::content);
  if (alternative->shape == Shape::unit) {
    // Nothing of a unit variant is looked at, but an array form may not carry values.
    if (rest.is_array() && rest.size() > 0) {
      return r.adopt_error(
          JsonError{json_text::invalid_length(rest.size(), "0 elements in sequence"), 0, 0});
    }
    alternative->read(*content, variant);
    return true;
  }
  if (!alternative->read(*content, variant)) return r.adopt_error(content->take_error());
  return true;
}

}  // namespace

bool read_variant(JsonReader& r, const VariantInfo& info, void* variant) {
  if (!info.tag.empty()) return read_tagged_variant(r, info, variant);
  std::string name;
  JsonEnumForm form;
  if (!r.begin_enum(name, form)) return false;
  const AlternativeInfo* alternative = find_alternative(info, name);
  if (alternative == nullptr) return r.fail(json_text::unknown_variant(name, info.names));
  if (form == JsonEnumForm::name) {
    if (alternative->shape != Shape::unit) {
      return r.fail(json_text::invalid_type("unit variant", unit_mismatch(alternative->shape)));
    }
    return alternative->read(r, variant);
  }
  if (alternative->shape == Shape::unit) {
    if (!r.read_unit()) return false;
    alternative->read(r, variant);
  } else if (!alternative->read(r, variant)) {
    return false;
  }
  return r.end_enum();
}

void write_variant(JsonWriter& w, const VariantInfo& info, const void* variant, std::size_t index) {
  const AlternativeInfo& alternative = info.alternatives[index];
  if (!info.tag.empty()) {
    w.begin_object();
    w.key(info.tag);
    w.string(alternative.name);
    alternative.write_members(w, variant);
    w.end_object();
    return;
  }
  if (alternative.shape == Shape::unit) {
    w.string(alternative.name);
    return;
  }
  w.begin_object();
  w.key(alternative.name);
  alternative.write_data(w, variant);
  w.end_object();
}

Error to_error(JsonError error) {
  return Error::from_component(std::move(error));
}

Error writer_error(const JsonWriter& w) {
  return Error::from_text(w.failure());
}

}  // namespace zk::base::json_detail
