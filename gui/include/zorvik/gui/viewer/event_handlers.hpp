// A visitor of the session's events built of one handler a kind, and the check that it has one
// for every kind: a kind added to the events without a handler fails to compile.
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace zorvik::gui::viewer {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

template <class Visitor, class Variant>
struct HandlesEveryKind;
template <class Visitor, class... Kinds>
struct HandlesEveryKind<Visitor, std::variant<Kinds...>>
    : std::bool_constant<(std::is_invocable_v<const Visitor&, Kinds&> && ...)> {};

// Whether `Visitor` takes each alternative of `Variant` by reference.
template <class Visitor, class Variant>
inline constexpr bool handles_every_kind = HandlesEveryKind<Visitor, Variant>::value;

}  // namespace zorvik::gui::viewer
