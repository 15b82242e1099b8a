// Whether every float inside a decoded value is finite. Walks the same kinds as the codec.
#pragma once

#include <cmath>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "zk/proto/codec.hpp"

namespace zk::proto::detail {

template <class T>
bool all_finite(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(value);
  } else if constexpr (IsOptional<T>::value) {
    return !value || all_finite(*value);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& alternative) { return all_finite(alternative); }, value);
  } else if constexpr (IsTuple<T>::value) {
    return std::apply([](const auto&... elements) { return (all_finite(elements) && ...); }, value);
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    if constexpr (std::is_arithmetic_v<typename T::value_type> &&
                  !std::is_same_v<typename T::value_type, float>) {
      return true;
    } else {
      for (const auto& element : value) {
        if (!all_finite(element)) return false;
      }
      return true;
    }
  } else if constexpr (DescribedRecord<T>) {
    bool finite = true;
    boost::mp11::mp_for_each<RecordMembers<T>>([&](auto member) {
      if (finite) finite = all_finite(value.*member.pointer);
    });
    return finite;
  } else {
    return true;  // no float inside
  }
}

}  // namespace zk::proto::detail
