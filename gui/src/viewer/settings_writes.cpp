#include "zorvik/gui/viewer/settings_writes.hpp"

#include "zk/base/log.hpp"

namespace zorvik::gui::viewer {

namespace {
constexpr std::string_view kTarget = "zorvik::gui::viewer";
}  // namespace

void keep_macros(const ViewerContext& context, const std::vector<settings::MacroDef>& macros) {
  if (!context.settings_store) return;
  auto saved =
      context.settings_store->update([&](settings::Config& config) { config.macros = macros; });
  if (!saved)
    zk::log::warn(kTarget, "cannot save the macros in the settings: {}",
                  saved.error().chained_text());
}

void keep_key_modes(const ViewerContext& context) {
  if (!context.settings_store || !context.key_modes) return;
  const KeyboardOptions& modes = *context.key_modes;
  // Read under the store's lock: of two windows saving at once, the later save has the later
  // values.
  auto saved = context.settings_store->update([&](settings::Config& config) {
    config.single_key_presses = modes.single_key_presses;
    config.hold_long_presses = modes.hold_long_presses;
  });
  if (!saved)
    zk::log::warn(kTarget, "cannot save the keyboard modes in the settings: {}",
                  saved.error().chained_text());
}

}  // namespace zorvik::gui::viewer
