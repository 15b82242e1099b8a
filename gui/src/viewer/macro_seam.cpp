#include "zorvik/gui/viewer/macro_seam.hpp"

#include "zk/client/clock.hpp"

namespace zorvik::gui::viewer {

SpawnMacro play_macros() {
  return [](MacroRun run) {
    return zk::client::macros::spawn_macro(std::move(run.runtime), std::move(run.outgoing),
                                           std::move(run.text), zk::client::system_clock(),
                                           std::move(run.gate));
  };
}

SpawnMacro keep_macro_texts(std::shared_ptr<KeptMacroTexts> kept) {
  return [kept = std::move(kept)](MacroRun run) {
    std::lock_guard lock(kept->mutex);
    kept->texts.push_back(std::move(run.text));
    return std::vector<std::string>{};
  };
}

}  // namespace zorvik::gui::viewer
