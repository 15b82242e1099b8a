#include "zorvik/gui/widgets/widget_record.hpp"

#include "zorvik/gui/tweaks_lookup.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace zorvik::gui::widgets {

namespace {

thread_local FrameRecord* g_current = nullptr;

// A hover text's lines: about 28 characters' heights wide, some 50 characters of the text.
constexpr float kTooltipEms = 28.0F;

Layer layer_of(const ImGuiWindow* window) {
  if (!window) return Layer::Middle;
  const ImGuiWindow* root = window->RootWindow ? window->RootWindow : window;
  if (root->Flags & ImGuiWindowFlags_Tooltip) return Layer::Tooltip;
  if (root->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)) return Layer::Foreground;
  if (root->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) return Layer::Background;
  return Layer::Middle;
}

bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

float Box::area() const {
  return std::max(max_x - min_x, 0.0F) * std::max(max_y - min_y, 0.0F);
}

FrameRecord::FrameRecord() : outer_(g_current) {
  g_current = this;
}

FrameRecord::~FrameRecord() {
  g_current = outer_;
}

FrameRecord* FrameRecord::current() {
  return g_current;
}

void record_last_item(std::string kind, std::string label, std::string value, bool selected,
                      std::string hover) {
  FrameRecord* record = FrameRecord::current();
  if (!record) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* window = g.CurrentWindow;
  const ImRect r = g.LastItemData.Rect;
  WidgetRecord w;
  w.id = std::to_string(g.LastItemData.ID);
  w.label = std::move(label);
  w.value = std::move(value);
  w.rect = Box{r.Min.x, r.Min.y, r.Max.x, r.Max.y};
  // The toolkit reacts to the pointer over the item's rectangle, clipped to its window.
  ImRect clipped = r;
  if (window) clipped.ClipWithFull(window->ClipRect);
  w.interact = Box{clipped.Min.x, clipped.Min.y, clipped.Max.x, clipped.Max.y};
  w.layer = layer_of(window);
  w.layer_id = window ? window->Name : "";
  w.enabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  w.selected = selected;
  w.kind = std::move(kind);
  w.hover = std::move(hover);
  w.rounding = g.Style.FrameRounding;
  w.text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  record->add(std::move(w));
}

bool hover_popups_shown() {
  const shell::GuiContext* ctx = shell::GuiContext::current();
  return ctx == nullptr || ctx->hover_popups();
}

void tooltip(const std::string& text) {
  if (!hover_popups_shown()) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room = ImGui::GetMainViewport()->WorkSize.x - 2.0F * style.WindowPadding.x -
                     2.0F * style.DisplaySafeAreaPadding.x;
  const float wrap =
      std::max(std::min(ImGui::GetFontSize() * kTooltipEms, room), ImGui::GetFontSize() * 8.0F);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void hover_last(const std::string& hover) {
  if (hover.empty()) return;
  if (FrameRecord* record = FrameRecord::current()) {
    if (WidgetRecord* last = record->last()) last->hover = hover;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(hover);
}

std::vector<WidgetRecord> hovered_widgets(std::span<const WidgetRecord> widgets, float x, float y) {
  std::vector<WidgetRecord> out;
  for (const auto& w : widgets) {
    if (w.layer == Layer::Tooltip) continue;
    if (w.interact.contains(x, y)) out.push_back(w);
  }
  return out;
}

std::optional<std::string> hover_subject(std::span<const WidgetRecord> widgets, float x, float y) {
  std::vector<WidgetRecord> under = hovered_widgets(widgets, x, y);
  std::stable_sort(under.begin(), under.end(), [](const WidgetRecord& a, const WidgetRecord& b) {
    return a.rect.area() < b.rect.area();
  });
  for (const auto& w : under) {
    const std::string& text = w.label.empty() ? w.value : w.label;
    if (!blank(text)) return text;
  }
  return std::nullopt;
}

std::string hover_key(const std::string& text, const Tweaks& doc) {
  for (const auto& [key, replacement] : doc.texts) {
    if (replacement == text) return key;
  }
  return text;
}

std::optional<std::string> hover_text(std::span<const WidgetRecord> widgets, float x, float y,
                                      const Tweaks& doc) {
  if (doc.hovers.empty()) return std::nullopt;
  const auto subject = hover_subject(widgets, x, y);
  if (!subject) return std::nullopt;
  const auto it = doc.hovers.find(hover_key(*subject, doc));
  if (it == doc.hovers.end()) return std::nullopt;
  return it->second;
}

}  // namespace zorvik::gui::widgets

namespace zorvik::gui::tweaks {

void show_hovers(shell::GuiContext& /*ctx*/, std::span<const widgets::WidgetRecord> widgets) {
  show_hovers(widgets, *current());
}

void show_hovers(std::span<const widgets::WidgetRecord> widgets, const Tweaks& doc) {
  if (doc.hovers.empty()) return;
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMousePosValid(&io.MousePos)) return;
  const auto text = widgets::hover_text(widgets, io.MousePos.x, io.MousePos.y, doc);
  if (text) widgets::tooltip(*text);
}

}  // namespace zorvik::gui::tweaks
