#include "zorvik/gui/viewer/macro_seam.hpp"

namespace zorvik::gui::viewer {

SpawnMacro keep_macro_texts(std::shared_ptr<KeptMacroTexts> kept) {
  return [kept = std::move(kept)](MacroRun run) {
    std::lock_guard lock(kept->mutex);
    kept->texts.push_back(std::move(run.text));
    return std::vector<std::string>{};
  };
}

}  // namespace zorvik::gui::viewer
