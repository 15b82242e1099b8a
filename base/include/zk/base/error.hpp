// Error values: a chain of message, context and component layers, with the short, chained and
// report forms every log line, message and exit report is written in.
#pragma once

#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zk {

// A component's own error as a layer sees it: its text and the causes it reports itself.
class ComponentError {
 public:
  virtual ~ComponentError() = default;
  virtual std::string text() const = 0;
  virtual std::vector<std::string> causes() const { return {}; }
};

template <class E>
concept ComponentErrorType = std::copy_constructible<E> && requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
};

template <ComponentErrorType E>
class ComponentHolder final : public ComponentError {
 public:
  explicit ComponentHolder(E e) : value_(std::move(e)) {}
  std::string text() const override { return value_.message(); }
  std::vector<std::string> causes() const override {
    if constexpr (requires { value_.causes(); }) {
      return value_.causes();
    } else {
      return {};
    }
  }
  const E& value() const { return value_; }

 private:
  E value_;
};

class Error {
 public:
  Error(Error&&) noexcept;
  Error& operator=(Error&&) noexcept;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error();

  static Error from_text(std::string text);

  template <class... Args>
  static Error format(fmt::format_string<Args...> templ, Args&&... args) {
    return from_text(fmt::format(templ, std::forward<Args>(args)...));
  }

  template <ComponentErrorType E>
  static Error from_component(E e) {
    return from_component_holder(std::make_shared<const ComponentHolder<E>>(std::move(e)));
  }

  // Puts `text` in front of this error; the earlier chain becomes its cause. Records no stack.
  Error context(std::string text) &&;

  // The component error of kind E when it is the outermost layer or lies beneath context layers
  // only; texts written into message layers are never searched.
  template <ComponentErrorType E>
  const E* find_component() const {
    const ComponentError* found = first_below_contexts();
    if (auto* holder = dynamic_cast<const ComponentHolder<E>*>(found)) return &holder->value();
    return nullptr;
  }

  std::string short_text() const;
  std::string chained_text() const;
  std::string report_text() const;

  // The stack recorded where the chain began, or empty when recording is off.
  const std::string& backtrace() const;

  // Test hook: switches stack recording on or off for the whole process (normally set once from
  // the ZORVIK_ERROR_BACKTRACE environment variable).
  static void set_backtrace_recording(bool on);

 private:
  struct Impl;
  explicit Error(std::unique_ptr<Impl> impl);
  static Error from_component_holder(std::shared_ptr<const ComponentError> component);
  const ComponentError* first_below_contexts() const;

  std::unique_ptr<Impl> impl_;
};

static_assert(sizeof(Error) == sizeof(void*), "a result able to carry an error must stay small");

// A value, or the error that kept it from being made. A result dropped unlooked-at is a failure
// lost, so the compiler refuses it; where a failure truly changes nothing, `(void)` says so.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
  // A plain expected converts, as it did when this was its alias.
  Result(std::expected<T, Error> plain) : std::expected<T, Error>(std::move(plain)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

// An operating-system failure of a file, socket, pipe, process or thread operation.
struct OsError {
  int code = 0;
  std::string message() const;
};

Error os_error(int errno_value);

// A time-out of an awaited operation.
struct DeadlineElapsed {
  std::string message() const { return "deadline has elapsed"; }
};

namespace detail {

inline Error to_error(Error e) {
  return e;
}
template <ComponentErrorType E>
Error to_error(E e) {
  return Error::from_component(std::move(e));
}

}  // namespace detail

// A failed result gets `text` as its outermost layer; a successful one passes through.
template <class T, class E>
Result<T> add_context(std::expected<T, E> result, std::string_view text) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return fail(detail::to_error(std::move(result.error())).context(std::string(text)));
}

// As add_context, but the text is made only when the result is a failure.
template <class T, class E, class MakeText>
requires std::invocable<MakeText&> Result<T> add_context_on_failure(std::expected<T, E> result,
                                                                    MakeText&& make_text) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return fail(detail::to_error(std::move(result.error())).context(std::string(make_text())));
}

template <class T>
Result<T> error_if_absent(std::optional<T> value, std::string_view text) {
  if (value) return std::move(*value);
  return fail(Error::from_text(std::string(text)));
}

}  // namespace zk

// "{}" and "{:#}" both write the chained form.
template <>
struct fmt::formatter<zk::Error> {
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') ++it;
    return it;
  }
  template <class Ctx>
  auto format(const zk::Error& e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", e.chained_text());
  }
};
