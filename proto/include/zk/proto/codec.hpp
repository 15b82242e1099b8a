// The compact binary encoding of records: fields in declaration order, no names, no tags, no
// lengths for fixed-size parts. Records and enumerations describe their fields once with
// Boost.Describe; this walker turns that list into bytes and back.
//
// Kinds: bool; std::uint8_t (raw byte); std::uint16_t, std::uint32_t, std::uint64_t (varints);
// std::int32_t, std::int64_t (zigzag varints); float (f32, little-endian); std::string (UTF-8
// text); std::vector<std::uint8_t> (byte string); std::array<std::uint8_t, N> (N raw bytes);
// std::array<T, N>, std::pair, std::tuple (their elements in order); std::optional (option);
// std::vector<T> (list); described structs (records); described enum classes (the underlying
// value is the variant index); std::variant of any of these (index, then the alternative).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "zk/base/described.hpp"
#include "zk/proto/codec_error.hpp"
#include "zk/proto/wire.hpp"

namespace zk::proto {

namespace detail {

using base::described::DescribedEnum;
using base::described::DescribedRecord;
using base::described::IsArray;
using base::described::IsOptional;
using base::described::IsTuple;
using base::described::IsVariant;
using base::described::IsVector;
template <class T>
using RecordMembers = base::described::Members<T>;

// A forged count may not make a reader reserve more than this before the input runs out.
inline constexpr std::size_t kListReserveBytes = 1024 * 1024;

template <class T>
inline constexpr bool kUnsupported = false;

template <class T>
void write_value(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    w.put_bool(value);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.put_u8(value);
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    w.put_varint(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.put_i32(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.put_i64(value);
  } else if constexpr (std::is_same_v<T, float>) {
    w.put_f32(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.put_text(value);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    w.put_bytes(value);
  } else if constexpr (IsArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      w.put_raw(value);
    } else {
      for (const auto& element : value)
        write_value(w, element);
    }
  } else if constexpr (IsOptional<T>::value) {
    w.put_bool(value.has_value());
    if (value) write_value(w, *value);
  } else if constexpr (IsVector<T>::value) {
    w.put_varint(value.size());
    for (const auto& element : value)
      write_value(w, element);
  } else if constexpr (IsVariant<T>::value) {
    w.put_varint(value.index());
    std::visit([&w](const auto& alternative) { write_value(w, alternative); }, value);
  } else if constexpr (IsTuple<T>::value) {
    std::apply([&w](const auto&... elements) { (write_value(w, elements), ...); }, value);
  } else if constexpr (DescribedEnum<T>) {
    w.put_varint(static_cast<std::uint32_t>(value));
  } else if constexpr (DescribedRecord<T>) {
    boost::mp11::mp_for_each<RecordMembers<T>>(
        [&](auto member) { write_value(w, value.*member.pointer); });
  } else {
    static_assert(kUnsupported<T>, "no wire kind for this type");
  }
}

template <class T>
bool read_value(Reader& r, T& out);

template <DescribedEnum E>
bool is_enumerator(std::underlying_type_t<E> raw) {
  bool found = false;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto enumerator) {
    if (static_cast<std::underlying_type_t<E>>(enumerator.value) == raw) found = true;
  });
  return found;
}

template <std::size_t I, class V>
bool read_alternative(Reader& r, V& out) {
  std::variant_alternative_t<I, V> alternative{};
  if (!read_value(r, alternative)) return false;
  out.template emplace<I>(std::move(alternative));
  return true;
}

template <class V, std::size_t... I>
bool read_variant(Reader& r, V& out, std::uint32_t index, std::index_sequence<I...>) {
  using ReadFn = bool (*)(Reader&, V&);
  static constexpr ReadFn kReaders[] = {&read_alternative<I, V>...};
  if (index >= sizeof...(I)) return r.fail(CodecError::DecodeFailed);
  return kReaders[index](r, out);
}

template <class T>
bool read_list(Reader& r, std::vector<T>& out) {
  static_assert(!std::is_empty_v<T>, "list elements must take bytes on the wire");
  std::uint64_t count;
  if (!r.get_u64(count)) return false;
  // Each element takes at least one byte, so no more elements than bytes left can be read; they
  // are paid for before any is made.
  const std::uint64_t possible = std::min<std::uint64_t>(count, r.remaining());
  if (!r.charge(static_cast<std::size_t>(possible) * sizeof(T))) return false;
  std::vector<T> list;
  // A count above the bytes left cannot be honest.
  if (count <= r.remaining()) {
    constexpr std::size_t kMostReserved = std::max<std::size_t>(1, kListReserveBytes / sizeof(T));
    list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMostReserved)));
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    T element{};
    if (!read_value(r, element)) return false;
    list.push_back(std::move(element));
  }
  out = std::move(list);
  return true;
}

template <class T>
bool read_value(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return r.get_bool(out);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return r.get_u8(out);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return r.get_u16(out);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.get_u32(out);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.get_u64(out);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return r.get_i32(out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return r.get_i64(out);
  } else if constexpr (std::is_same_v<T, float>) {
    return r.get_f32(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.get_text(out);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return r.get_bytes(out);
  } else if constexpr (IsArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      return r.get_raw(out.data(), out.size());
    } else {
      for (auto& element : out) {
        if (!read_value(r, element)) return false;
      }
      return true;
    }
  } else if constexpr (IsOptional<T>::value) {
    bool present;
    if (!r.get_option_tag(present)) return false;
    if (!present) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!read_value(r, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (IsVector<T>::value) {
    return read_list(r, out);
  } else if constexpr (IsVariant<T>::value) {
    std::uint32_t index;
    if (!r.get_u32(index)) return false;
    return read_variant(r, out, index, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (IsTuple<T>::value) {
    return std::apply([&r](auto&... elements) { return (read_value(r, elements) && ...); }, out);
  } else if constexpr (DescribedEnum<T>) {
    std::uint32_t index;
    if (!r.get_u32(index)) return false;
    using Raw = std::underlying_type_t<T>;
    if (!std::in_range<Raw>(index) || !is_enumerator<T>(static_cast<Raw>(index))) {
      return r.fail(CodecError::DecodeFailed);
    }
    out = static_cast<T>(index);
    return true;
  } else if constexpr (DescribedRecord<T>) {
    bool ok = true;
    boost::mp11::mp_for_each<RecordMembers<T>>([&](auto member) {
      if (ok) ok = read_value(r, out.*member.pointer);
    });
    return ok;
  } else {
    static_assert(kUnsupported<T>, "no wire kind for this type");
  }
}

}  // namespace detail

// A decoded value with the number of bytes it took, for readers of several values in a row.
template <class T>
struct Decoded {
  T value;
  std::size_t consumed = 0;
};

template <class T>
std::vector<std::uint8_t> encode(const T& value) {
  Writer w;
  detail::write_value(w, value);
  return w.take();
}

// Reads one value from the start of `bytes`; what follows it is left unread and is no error.
template <class T>
std::expected<Decoded<T>, CodecError> decode_prefix(std::span<const std::uint8_t> bytes,
                                                    std::size_t budget = Reader::kNoBudget) {
  Reader r(bytes, budget);
  Decoded<T> decoded{};
  if (!detail::read_value(r, decoded.value)) return std::unexpected(r.error());
  decoded.consumed = r.consumed();
  return decoded;
}

// `budget` bounds what the decoded value may allocate (see Reader).
template <class T>
std::expected<T, CodecError> decode(std::span<const std::uint8_t> bytes,
                                    std::size_t budget = Reader::kNoBudget) {
  Reader r(bytes, budget);
  T value{};
  if (!detail::read_value(r, value)) return std::unexpected(r.error());
  return value;
}

}  // namespace zk::proto
