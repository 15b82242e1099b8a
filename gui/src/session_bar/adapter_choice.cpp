#include "zorvik/gui/session_bar/adapter_choice.hpp"

#include <algorithm>

#include "zk/base/log.hpp"

namespace zorvik::gui::session_bar {

namespace {
constexpr std::string_view kTarget = "zorvik::gui::session_bar";
}

zk::Result<Adapter> select_graphics_adapter(const std::vector<Adapter>& adapters,
                                            const std::optional<Surface>& surface) {
  if (adapters.empty()) return zk::fail(zk::Error::from_text("no graphics adapter"));
  auto first = [&](auto&& wanted) {
    return std::find_if(adapters.begin(), adapters.end(), wanted);
  };
  auto chosen = adapters.end();
  if (surface) {
    chosen = first([&](const Adapter& a) {
      return shell::see_through(a, surface) && a.backend == Backend::Dx12;
    });
    if (chosen == adapters.end())
      chosen = first([&](const Adapter& a) { return shell::see_through(a, surface); });
  }
  if (chosen == adapters.end())
    chosen = first([](const Adapter& a) { return a.backend == Backend::Dx12; });
  if (chosen == adapters.end()) chosen = adapters.begin();
  if (zk::log::enabled(zk::log::Level::Info, kTarget)) {
    zk::log::info(kTarget, "the session bar draws with {} on {} (see-through: {})",
                  shell::backend_name(chosen->backend), chosen->name,
                  shell::see_through(*chosen, surface));
  }
  return *chosen;
}

}  // namespace zorvik::gui::session_bar
