#include "zk/base/json.hpp"
#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui {

namespace {
constexpr std::string_view kTarget = "zorvik::gui::tweaks";
}

void merge_json(zk::base::JsonValue& target, zk::base::JsonValue overlay) {
  if (!target.is_object() || !overlay.is_object()) {
    target = std::move(overlay);
    return;
  }
  auto keys = overlay.keys();
  auto values = overlay.items();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto* existing = target.find(keys[i])) {
      merge_json(*existing, std::move(values[i]));
    } else {
      target.set(keys[i], std::move(values[i]));
    }
  }
}

Tweaks Tweaks::load() {
  return load_document(builtin_tweaks_document());
}

Tweaks Tweaks::load_document(std::string_view text) {
  const Tweaks defaults;
  zk::base::JsonValue tree = to_json_value(defaults);
  auto document = zk::base::parse_json(text);
  if (document) {
    merge_json(tree, std::move(*document));
  } else {
    zk::log::warn(kTarget, "ui-tweaks.json is not valid: {}", document.error());
  }
  return read_or_default(tree);
}

std::shared_ptr<const Tweaks> TweaksCell::get() {
  std::call_once(once_, [this] { value_ = std::make_shared<const Tweaks>(load_()); });
  return value_;
}

namespace tweaks {

std::shared_ptr<const Tweaks> current() {
  static TweaksCell cell(&Tweaks::load);
  return cell.get();
}

}  // namespace tweaks
}  // namespace zorvik::gui
