#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui {

namespace {

void replace_all(std::string& text, std::string_view key, std::string_view value) {
  if (key.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + key.size();
  }
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

std::string fill_placeholders(std::string_view templ, std::span<const std::string> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t at = templ.find("{}"); at != std::string_view::npos; at = templ.find("{}")) {
    out.append(templ.substr(0, at));
    if (next < args.size()) out.append(args[next++]);
    templ.remove_prefix(at + 2);
  }
  out.append(templ);
  return out;
}

namespace tweaks {

std::string text(std::string_view label, const Tweaks& doc) {
  auto whole = doc.texts.find(std::string(label));
  std::string out = whole != doc.texts.end() ? whole->second : std::string(label);
  for (const auto& [key, value] : doc.icons)
    replace_all(out, key, value);
  return out;
}

std::string text(std::string_view label) {
  return text(label, *current());
}

}  // namespace tweaks
}  // namespace zorvik::gui
