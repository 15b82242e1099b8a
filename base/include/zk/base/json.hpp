// Typed JSON: records and enumerations read and written by walking their Boost.Describe lists,
// the same lists the binary codec walks. A record declares its fields once.
//
// Records: a struct with BOOST_DESCRIBE_STRUCT, fields in declaration order, and
//   static constexpr std::string_view kName = "Config";   // "struct Config" in errors
// Keys are the field names; a trailing "_" is dropped (`default_` is "default"), and
//   static constexpr std::string_view json_key(std::string_view field)
// renames any field. Presence of each key:
//   static constexpr zk::base::JsonField json_field(std::string_view key)
// returns required, defaulted or optional. Without it, plain fields are required and
// std::optional fields optional. `defaulted`: an absent key (or an array form that ends before
// it) keeps the value that the record's member initialiser gives; a record whose default must
// be computed declares
//   static void json_fill_absent(Config& record, std::string_view key)
// which runs for each absent defaulted key once the record has been read whole. `optional`
// (std::optional only): null or an absent key give none, but the array form must hold the
// element. A std::optional field that is `defaulted` may also be left out of the array form.
//
// Enumerations without data: an enum class with BOOST_DESCRIBE_ENUM; a value is its enumerator
// name. Enumerations with data: a std::variant of described structs (variant order = wire
// order), each alternative with its declared name
//   static constexpr std::string_view kName = "Pointer";  // "struct variant Annotate::Pointer"
// and, when JSON spells it otherwise, `static constexpr std::string_view kJsonName`. An
// alternative without fields is a unit variant; one with `static constexpr bool kNewtype = true`
// and one field holds that value itself; `kTuple = true` writes its fields as an array; any
// other is a struct variant. A record that also stands alone (`Mark`) declares
// `static constexpr bool kOwnRecord = true`: as an alternative it is a newtype holding itself,
// named in errors as "struct Mark". Both kinds of enumeration may specialise
//   template <> struct zk::base::JsonEnum<Annotate> {
//     static constexpr std::string_view kName = "Annotate";   // required for a variant
//     static constexpr JsonRename kRename = JsonRename::snake_case;  // SessionOffer: session_offer
//     static constexpr std::string_view kTag = "t";  // internally tagged; empty: one-member object
//   };
// Internally tagged: the tag member comes first when written; when read, the tag may stand
// anywhere (the object is buffered first) and the alternative's fields are read from the buffer,
// whose errors carry no position. A newtype alternative of a record has that record's keys beside
// the tag. An alternative with `static constexpr bool kJsonOther = true` takes every unknown tag.
//
// A type with a JSON form of its own declares
//   static bool read_json(zk::base::JsonReader& r, T& out);
//   static void write_json(zk::base::JsonWriter& w, const T& value);
// Other kinds: bool; integers of 8 to 64 bits; float (f32); std::string; std::filesystem::path;
// std::optional; std::vector (std::vector<std::uint8_t> is a list of numbers 0..255);
// std::array<T, N> (exactly N elements); std::map / std::unordered_map keyed by std::string
// (objects; a repeated key keeps its later value); JsonValue (any value); std::pair (an array of
// exactly its two elements: a point).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "zk/base/described.hpp"
#include "zk/base/error.hpp"
#include "zk/base/json_error.hpp"
#include "zk/base/json_reader.hpp"
#include "zk/base/json_value.hpp"
#include "zk/base/json_writer.hpp"

namespace zk::base {

enum class JsonField : std::uint8_t { required, defaulted, optional };
enum class JsonRename : std::uint8_t { none, snake_case };

template <class E>
struct JsonEnum {
  static constexpr std::string_view kName = "";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};

namespace json_detail {

using ReadFn = bool (*)(JsonReader&, void*);
using WriteFn = void (*)(JsonWriter&, const void*);

struct FieldInfo {
  std::string_view key;
  JsonField rule;
  ReadFn read;
  WriteFn write;
};

struct RecordInfo {
  RecordInfo(std::string_view kind, std::string_view enum_name, std::string_view name,
             std::span<const FieldInfo> fields, void (*fill_absent)(void*, std::string_view));
  std::span<const FieldInfo> fields;
  void (*fill_absent)(void*, std::string_view);
  std::string expected;       // "struct Config"
  std::string with_elements;  // "struct Config with 36 elements"
};

bool read_record(JsonReader& r, const RecordInfo& info, void* record);
bool read_tuple(JsonReader& r, const RecordInfo& info, void* record);
void write_record(JsonWriter& w, const RecordInfo& info, const void* record);
void write_members(JsonWriter& w, const RecordInfo& info, const void* record);
void write_tuple(JsonWriter& w, const RecordInfo& info, const void* record);

std::string rename(std::string_view name, JsonRename rule);

struct UnitEnumInfo {
  std::vector<std::string> names;
  std::vector<std::string_view> views;
};
bool read_unit_enum(JsonReader& r, const UnitEnumInfo& info, std::size_t& index);

enum class Shape : std::uint8_t { unit, newtype, tuple, record, own_record };

struct AlternativeInfo {
  std::string name;
  Shape shape;
  bool other;
  // Reads the data into the variant (the reader stands at the data, or over the buffered rest
  // of a tagged object).
  bool (*read)(JsonReader&, void* variant);
  // The data as one value (one-member form), or as members beside the tag.
  void (*write_data)(JsonWriter&, const void* variant);
  void (*write_members)(JsonWriter&, const void* variant);
};

struct VariantInfo {
  std::string_view enum_name;
  std::string_view tag;
  std::vector<AlternativeInfo> alternatives;
  std::vector<std::string_view> names;
};
bool read_variant(JsonReader& r, const VariantInfo& info, void* variant);
void write_variant(JsonWriter& w, const VariantInfo& info, const void* variant, std::size_t index);

Error to_error(JsonError error);
Error writer_error(const JsonWriter& w);

using described::DescribedEnum;
using described::DescribedRecord;
using described::IsArray;
using described::IsOptional;
using described::IsVariant;
using described::IsVector;
using described::Members;

template <class T>
struct IsMap : std::false_type {};
template <class V, class C, class A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct IsMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

template <class T>
constexpr std::string_view key_of(std::string_view field) {
  if constexpr (requires { T::json_key(field); }) {
    return T::json_key(field);
  } else {
    if (!field.empty() && field.back() == '_') field.remove_suffix(1);
    return field;
  }
}

template <class T, class F>
constexpr JsonField rule_of(std::string_view key) {
  if constexpr (requires { T::json_field(key); }) {
    return T::json_field(key);
  } else {
    return IsOptional<F>::value ? JsonField::optional : JsonField::required;
  }
}

}  // namespace json_detail

template <class T>
bool json_read(JsonReader& r, T& out);
template <class T>
void json_write(JsonWriter& w, const T& value);

namespace json_detail {

template <class T, auto Member>
bool read_field(JsonReader& r, void* record) {
  return json_read(r, static_cast<T*>(record)->*Member);
}
template <class T, auto Member>
void write_field(JsonWriter& w, const void* record) {
  json_write(w, static_cast<const T*>(record)->*Member);
}

template <class T>
void fill_absent(void* record, std::string_view key) {
  if constexpr (requires(T & t) { T::json_fill_absent(t, key); }) {
    T::json_fill_absent(*static_cast<T*>(record), key);
  }
}

template <class T>
std::span<const FieldInfo> field_table() {
  static const auto table = []<template <class...> class L, class... D>(L<D...>) {
    return std::array<FieldInfo, sizeof...(D)>{
        FieldInfo{key_of<T>(D::name),
                  rule_of<T, std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>>(
                      key_of<T>(D::name)),
                  &read_field<T, D::pointer>, &write_field<T, D::pointer>}...};
  }(Members<T>{});
  static_assert(boost::mp11::mp_size<Members<T>>::value <= 64, "at most 64 fields per record");
  return table;
}

template <class T>
const RecordInfo& record_info() {
  static_assert(
      requires { T::kName; }, "a JSON record declares its name as kName");
  static const RecordInfo info("struct", "", T::kName, field_table<T>(), &fill_absent<T>);
  return info;
}

template <class A>
constexpr bool kIsTupleAlternative = [] {
  if constexpr (requires { A::kTuple; }) {
    return A::kTuple;
  } else {
    return false;
  }
}();

template <class V, class A>
const RecordInfo& variant_record_info() {
  static const RecordInfo info(kIsTupleAlternative<A> ? "tuple variant" : "struct variant",
                               JsonEnum<V>::kName, A::kName, field_table<A>(), &fill_absent<A>);
  return info;
}

template <class A>
constexpr Shape shape_of() {
  constexpr std::size_t kFields = boost::mp11::mp_size<Members<A>>::value;
  if constexpr (requires { A::kNewtype; }) {
    static_assert(kFields == 1, "a newtype variant holds one field");
    if constexpr (A::kNewtype) return Shape::newtype;
  }
  if constexpr (requires { A::kTuple; }) {
    if constexpr (A::kTuple) return Shape::tuple;
  }
  if constexpr (requires { A::kOwnRecord; }) {
    if constexpr (A::kOwnRecord) return Shape::own_record;
  }
  return kFields == 0 ? Shape::unit : Shape::record;
}

template <class A>
constexpr bool is_other() {
  if constexpr (requires { A::kJsonOther; }) {
    return A::kJsonOther;
  } else {
    return false;
  }
}

template <class V, std::size_t I>
bool read_alternative(JsonReader& r, void* variant) {
  using A = std::variant_alternative_t<I, V>;
  auto& v = *static_cast<V*>(variant);
  A& alternative = v.template emplace<I>();
  constexpr Shape kShape = shape_of<A>();
  if constexpr (kShape == Shape::unit) {
    return true;
  } else if constexpr (kShape == Shape::newtype) {
    using M = boost::mp11::mp_front<Members<A>>;
    return json_read(r, alternative.*M::pointer);
  } else if constexpr (kShape == Shape::tuple) {
    return read_tuple(r, variant_record_info<V, A>(), &alternative);
  } else if constexpr (kShape == Shape::own_record) {
    return read_record(r, record_info<A>(), &alternative);
  } else {
    return read_record(r, variant_record_info<V, A>(), &alternative);
  }
}

template <class V, std::size_t I>
void write_alternative(JsonWriter& w, const void* variant) {
  using A = std::variant_alternative_t<I, V>;
  const A& alternative = std::get<I>(*static_cast<const V*>(variant));
  constexpr Shape kShape = shape_of<A>();
  if constexpr (kShape == Shape::newtype) {
    using M = boost::mp11::mp_front<Members<A>>;
    json_write(w, alternative.*M::pointer);
  } else if constexpr (kShape == Shape::tuple) {
    write_tuple(w, variant_record_info<V, A>(), &alternative);
  } else if constexpr (kShape == Shape::record) {
    write_record(w, variant_record_info<V, A>(), &alternative);
  } else if constexpr (kShape == Shape::own_record) {
    write_record(w, record_info<A>(), &alternative);
  }
}

template <class V, std::size_t I>
void write_alternative_members(JsonWriter& w, const void* variant) {
  using A = std::variant_alternative_t<I, V>;
  const A& alternative = std::get<I>(*static_cast<const V*>(variant));
  constexpr Shape kShape = shape_of<A>();
  if constexpr (kShape == Shape::newtype) {
    using M = boost::mp11::mp_front<Members<A>>;
    using Inner = std::remove_cvref_t<decltype(alternative.*M::pointer)>;
    static_assert(DescribedRecord<Inner>, "a tagged newtype variant holds a record");
    write_members(w, record_info<Inner>(), &(alternative.*M::pointer));
  } else if constexpr (kShape == Shape::record) {
    write_members(w, variant_record_info<V, A>(), &alternative);
  } else if constexpr (kShape == Shape::own_record) {
    write_members(w, record_info<A>(), &alternative);
  } else {
    static_assert(kShape == Shape::unit, "a tagged variant holds fields, a record or nothing");
  }
}

template <class V, std::size_t I>
AlternativeInfo alternative_info() {
  using A = std::variant_alternative_t<I, V>;
  static_assert(
      requires { A::kName; }, "a variant alternative declares its name as kName");
  std::string name;
  if constexpr (requires { A::kJsonName; }) {
    name = A::kJsonName;
  } else {
    name = rename(A::kName, JsonEnum<V>::kRename);
  }
  AlternativeInfo info{
      std::move(name),          shape_of<A>(), is_other<A>(), &read_alternative<V, I>,
      &write_alternative<V, I>, nullptr};
  if constexpr (!JsonEnum<V>::kTag.empty()) info.write_members = &write_alternative_members<V, I>;
  return info;
}

template <class V>
const VariantInfo& variant_info() {
  static_assert(!JsonEnum<V>::kName.empty(), "a JSON variant specialises JsonEnum with its kName");
  static const VariantInfo info = []<std::size_t... I>(std::index_sequence<I...>) {
    VariantInfo result{JsonEnum<V>::kName, JsonEnum<V>::kTag, {alternative_info<V, I>()...}, {}};
    for (const auto& alternative : result.alternatives)
      result.names.push_back(alternative.name);
    return result;
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
  return info;
}

template <class E>
const UnitEnumInfo& unit_enum_info() {
  static const UnitEnumInfo info = [] {
    UnitEnumInfo result;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto enumerator) {
      result.names.push_back(rename(enumerator.name, JsonEnum<E>::kRename));
    });
    for (const auto& name : result.names)
      result.views.push_back(name);
    return result;
  }();
  return info;
}

template <class E>
E enumerator_at(std::size_t index) {
  E value{};
  std::size_t i = 0;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto enumerator) {
    if (i++ == index) value = enumerator.value;
  });
  return value;
}

template <class E>
std::size_t enumerator_index(E value) {
  std::size_t i = 0, found = 0;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto enumerator) {
    if (enumerator.value == value) found = i;
    ++i;
  });
  return found;
}

template <class T, std::size_t N>
bool read_fixed_array(JsonReader& r, std::array<T, N>& out) {
  static const std::string kExpected = "an array of length " + std::to_string(N);
  if (!r.begin_sequence(kExpected)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) return r.fail(json_text::invalid_length(i, kExpected));
    if (!json_read(r, out[i])) return false;
  }
  return r.end_sequence(N);
}

template <class A, class B>
bool read_pair(JsonReader& r, std::pair<A, B>& out) {
  static const std::string kExpected = "an array of length 2";
  if (!r.begin_sequence(kExpected)) return false;
  bool more = false;
  if (!r.next_element(more)) return false;
  if (!more) return r.fail(json_text::invalid_length(0, kExpected));
  if (!json_read(r, out.first)) return false;
  if (!r.next_element(more)) return false;
  if (!more) return r.fail(json_text::invalid_length(1, kExpected));
  if (!json_read(r, out.second)) return false;
  return r.end_sequence(2);
}

}  // namespace json_detail

template <class T>
bool json_read(JsonReader& r, T& out) {
  using namespace json_detail;
  if constexpr (requires { T::read_json(r, out); }) {
    return T::read_json(r, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    std::uint64_t value = 0;
    if (!r.read_unsigned(value, std::numeric_limits<T>::max(), integer_name<T>())) return false;
    out = static_cast<T>(value);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t value = 0;
    if (!r.read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                       integer_name<T>())) {
      return false;
    }
    out = static_cast<T>(value);
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    return r.read_f32(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_string(out, "a string");
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    std::string text;
    if (!r.read_string(text, "path string")) return false;
    out = std::filesystem::path(std::move(text));
    return true;
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return r.read_tree(out);
  } else if constexpr (IsOptional<T>::value) {
    bool was_null = false;
    if (!r.take_null(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    return json_read(r, out.emplace());
  } else if constexpr (IsArray<T>::value) {
    return read_fixed_array(r, out);
  } else if constexpr (IsPair<T>::value) {
    return read_pair(r, out);
  } else if constexpr (IsVector<T>::value) {
    if (!r.begin_sequence("a sequence")) return false;
    out.clear();
    for (;;) {
      bool more = false;
      if (!r.next_element(more)) return false;
      if (!more) return true;
      if (!json_read(r, out.emplace_back())) return false;
    }
  } else if constexpr (IsMap<T>::value) {
    if (!r.begin_map("a map")) return false;
    out.clear();
    std::string key;
    for (;;) {
      bool more = false;
      if (!r.next_key(key, more)) return false;
      if (!more) return true;
      typename T::mapped_type value{};
      if (!json_read(r, value)) return false;
      out.insert_or_assign(key, std::move(value));
    }
  } else if constexpr (DescribedEnum<T>) {
    std::size_t index = 0;
    if (!read_unit_enum(r, unit_enum_info<T>(), index)) return false;
    out = enumerator_at<T>(index);
    return true;
  } else if constexpr (IsVariant<T>::value) {
    return read_variant(r, variant_info<T>(), &out);
  } else if constexpr (DescribedRecord<T>) {
    out = T{};
    return read_record(r, record_info<T>(), &out);
  } else {
    static_assert(kUnsupported<T>, "no JSON form for this type");
  }
}

template <class T>
void json_write(JsonWriter& w, const T& value) {
  using namespace json_detail;
  if constexpr (requires { T::write_json(w, value); }) {
    T::write_json(w, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.u64(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.i64(value);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.path(value);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    write_json_value(w, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      json_write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (IsArray<T>::value || IsVector<T>::value) {
    w.begin_array();
    for (const auto& element : value)
      json_write(w, element);
    w.end_array();
  } else if constexpr (IsPair<T>::value) {
    w.begin_array();
    json_write(w, value.first);
    json_write(w, value.second);
    w.end_array();
  } else if constexpr (IsMap<T>::value) {
    w.begin_object();
    for (const auto& [key, element] : value) {
      w.key(key);
      json_write(w, element);
    }
    w.end_object();
  } else if constexpr (DescribedEnum<T>) {
    w.string(unit_enum_info<T>().names[enumerator_index(value)]);
  } else if constexpr (IsVariant<T>::value) {
    write_variant(w, variant_info<T>(), &value, value.index());
  } else if constexpr (DescribedRecord<T>) {
    write_record(w, record_info<T>(), &value);
  } else {
    static_assert(kUnsupported<T>, "no JSON form for this type");
  }
}

// The JSON text of a value; fails only for a path without a UTF-8 form.
template <class T>
Result<std::string> to_json(const T& value, JsonStyle style = JsonStyle::compact) {
  JsonWriter w(style);
  json_write(w, value);
  if (w.failed()) return fail(json_detail::writer_error(w));
  return w.take();
}

// The compact text of a value that one odd file name must not make unwritable: a path without a
// UTF-8 form is written with U+FFFD for its bad bytes. Cannot fail.
template <class T>
std::string to_json_lossy_paths(const T& value) {
  JsonWriter w(JsonStyle::compact);
  w.replace_bad_path_bytes();
  json_write(w, value);
  return w.take();
}

// Reads a whole document: one value, then only white space.
template <class T>
Result<T> from_json(std::string_view text) {
  auto reader = make_json_text_reader(text);
  T value{};
  if (!json_read(*reader, value) || !reader->finish()) {
    return fail(json_detail::to_error(reader->take_error()));
  }
  return value;
}

template <class T>
Result<T> from_json(std::span<const std::uint8_t> bytes) {
  return from_json<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads from a parsed document; errors carry no position.
template <class T>
Result<T> from_json_value(const JsonValue& root,
                          JsonTreeFlavour flavour = JsonTreeFlavour::document) {
  auto reader = make_json_tree_reader(root, flavour);
  T value{};
  if (!json_read(*reader, value)) return fail(json_detail::to_error(reader->take_error()));
  return value;
}

// The tree of a value, as the document reader would parse its text.
template <class T>
Result<JsonValue> to_json_value(const T& value) {
  auto text = to_json(value);
  if (!text) return fail(std::move(text.error()));
  return parse_json(*text);
}

// The tree of a value written without a text between (see JsonTreeOutput): never fails; a path
// without a UTF-8 form is written as null.
template <class T>
JsonValue to_json_tree(const T& value) {
  JsonWriter w{JsonTreeOutput{}};
  json_write(w, value);
  return w.take_tree();
}

}  // namespace zk::base
