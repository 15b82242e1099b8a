#include "zk/base/error.hpp"

#include "zk/base/backtrace.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zk {
namespace {

enum class LayerKind { Message, Context, Component, ComponentCause };

std::atomic<int>& recording_flag() {
  // -1: not read from the environment yet.
  static std::atomic<int> flag{-1};
  return flag;
}

bool recording_on() {
  int v = recording_flag().load(std::memory_order_relaxed);
  if (v < 0) {
    const char* env = std::getenv("ZORVIK_ERROR_BACKTRACE");
    v = (env != nullptr && env[0] != '\0' && std::strcmp(env, "0") != 0) ? 1 : 0;
    recording_flag().store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

std::string trim_end(std::string s) {
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.pop_back();
  return s;
}

// Writes a cause line; continuation lines of a multi-line text get `indent` spaces.
void append_cause(std::string& out, std::string_view prefix, std::string_view text,
                  std::size_t indent) {
  out += prefix;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? text.size() - start : nl - start);
    if (!first) {
      out += '\n';
      out.append(indent, ' ');
    }
    out += line;
    first = false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

}  // namespace

struct Error::Impl {
  struct Layer {
    LayerKind kind;
    std::string text;
    std::shared_ptr<const ComponentError> component;
  };
  // Innermost first, so that adding a context layer is a push_back.
  std::vector<Layer> layers;
  std::string stack;
};

Error::Error(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error Error::from_text(std::string text) {
  auto impl = std::make_unique<Impl>();
  impl->layers.push_back({LayerKind::Message, std::move(text), nullptr});
  if (recording_on()) impl->stack = base::capture_backtrace();
  return Error(std::move(impl));
}

Error Error::from_component_holder(std::shared_ptr<const ComponentError> component) {
  auto impl = std::make_unique<Impl>();
  std::vector<std::string> causes = component->causes();
  for (auto it = causes.rbegin(); it != causes.rend(); ++it) {
    impl->layers.push_back({LayerKind::ComponentCause, std::move(*it), nullptr});
  }
  std::string text = component->text();
  impl->layers.push_back({LayerKind::Component, std::move(text), std::move(component)});
  if (recording_on()) impl->stack = base::capture_backtrace();
  return Error(std::move(impl));
}

Error Error::context(std::string text) && {
  impl_->layers.push_back({LayerKind::Context, std::move(text), nullptr});
  return std::move(*this);
}

const ComponentError* Error::first_below_contexts() const {
  for (auto it = impl_->layers.rbegin(); it != impl_->layers.rend(); ++it) {
    if (it->kind == LayerKind::Context) continue;
    return it->kind == LayerKind::Component ? it->component.get() : nullptr;
  }
  return nullptr;
}

std::string Error::short_text() const {
  return impl_->layers.back().text;
}

std::string Error::chained_text() const {
  std::string out;
  for (auto it = impl_->layers.rbegin(); it != impl_->layers.rend(); ++it) {
    if (it != impl_->layers.rbegin()) out += ": ";
    out += it->text;
  }
  return out;
}

std::string Error::report_text() const {
  const auto& layers = impl_->layers;
  std::string out = layers.back().text;
  std::size_t causes = layers.size() - 1;
  if (causes > 0) {
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < causes; ++i) {
      const std::string& text = layers[causes - 1 - i].text;
      out += '\n';
      if (causes == 1) {
        append_cause(out, "    ", text, 4);
      } else {
        append_cause(out, fmt::format("{:>5}: ", i), text, 7);
      }
    }
  }
  if (!impl_->stack.empty()) {
    out += "\n\nStack backtrace:\n";
    out += trim_end(impl_->stack);
  }
  return out;
}

const std::string& Error::backtrace() const {
  return impl_->stack;
}

void Error::set_backtrace_recording(bool on) {
  recording_flag().store(on ? 1 : 0, std::memory_order_relaxed);
}

std::string OsError::message() const {
  return std::system_category().message(code);
}

Error os_error(int errno_value) {
  return Error::from_component(OsError{errno_value});
}

}  // namespace zk
