// The process's UI tweaks and the lookups every window makes on them: labels as the document
// tweaks them, placeholders filled, and the merge that lays a document over the defaults.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zk/base/json_value.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui {

// Merges `overlay` into `target`: objects key by key, recursively; anything else (arrays, null,
// an object over a non-object and the reverse) replaces the target whole.
void merge_json(zk::base::JsonValue& target, zk::base::JsonValue overlay);

// A document built once, by whichever caller comes first; later and concurrent callers get the
// same shared, never changing document.
class TweaksCell {
 public:
  explicit TweaksCell(std::function<Tweaks()> load) : load_(std::move(load)) {}
  std::shared_ptr<const Tweaks> get();

 private:
  std::function<Tweaks()> load_;
  std::once_flag once_;
  std::shared_ptr<const Tweaks> value_;
};

// Fills each "{}" with the next argument; without arguments left a "{}" vanishes, arguments
// left over are ignored. There is no escape.
std::string fill_placeholders(std::string_view templ, std::span<const std::string> args);

template <class... Args>
requires(sizeof...(Args) > 0) std::string
    fill_placeholders(std::string_view templ, const Args&... args) {
  const std::string texts[] = {fmt::format("{}", args)...};
  return fill_placeholders(templ, std::span<const std::string>(texts));
}

namespace tweaks {

// The process's document, built from the built-in text on the first call.
std::shared_ptr<const Tweaks> current();

// The label as `doc` tweaks it: a whole-label entry of `texts` first, then every `icons` key in
// byte order replaced wherever it occurs, each seeing the earlier ones' output.
std::string text(std::string_view label, const Tweaks& doc);
// As above, with the process's document.
std::string text(std::string_view label);

}  // namespace tweaks
}  // namespace zorvik::gui
