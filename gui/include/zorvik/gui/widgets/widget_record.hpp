// What the widgets of a frame leave behind: one record per widget drawn, with its label or value,
// its rectangles and its layer. The hover texts of the UI tweaks and the window tests read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::widgets {

// Layers in the order they are painted.
enum class Layer : std::uint8_t { Background, Middle, Foreground, Tooltip, Debug };

struct Box {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  // Width x height, a negative extent counting as 0.
  float area() const;
  // Edges included.
  bool contains(float x, float y) const {
    return min_x <= x && x <= max_x && min_y <= y && y <= max_y;
  }
  friend bool operator==(const Box&, const Box&) = default;
};

struct WidgetRecord {
  std::string id;
  // The text as given (before symbol glyphs replace emoji); empty for a widget without one.
  std::string label;
  std::string value;
  Box rect;
  Box interact;
  Layer layer = Layer::Middle;
  // The ImGui window the widget sits in.
  std::string layer_id;
  bool enabled = true;
  bool selected = false;
  // "button", "checkbox", "selectable", "menu", "label", "spinner", "field".
  std::string kind;
  std::string hover;
  // The corner radius and text colour (straight RGBA as ImGui packs it) it was drawn with.
  float rounding = 0.0F;
  std::uint32_t text_colour = 0;
  friend bool operator==(const WidgetRecord&, const WidgetRecord&) = default;
};

// Collects the widgets drawn while it lives (one per UI thread at a time; nesting restores the
// outer one).
class FrameRecord {
 public:
  FrameRecord();
  ~FrameRecord();
  FrameRecord(const FrameRecord&) = delete;
  FrameRecord& operator=(const FrameRecord&) = delete;

  const std::vector<WidgetRecord>& widgets() const { return widgets_; }
  std::vector<WidgetRecord> take() { return std::move(widgets_); }

  // The record collecting now, if any.
  static FrameRecord* current();
  void add(WidgetRecord record) { widgets_.push_back(std::move(record)); }
  WidgetRecord* last() { return widgets_.empty() ? nullptr : &widgets_.back(); }

 private:
  std::vector<WidgetRecord> widgets_;
  FrameRecord* outer_;
};

// Records the last item ImGui laid out, in the current window's layer.
void record_last_item(std::string kind, std::string label, std::string value = {},
                      bool selected = false, std::string hover = {});

// A hover text beside the pointer, its lines wrapped at a width a person reads at a glance and
// never wider than the window, so that a long one is never cut off at the window's edge.
void tooltip(const std::string& text);

// Gives the last widget drawn its hover text: shown while the pointer is over it (also when it
// is disabled) and kept in its record.
void hover_last(const std::string& hover);

// Whether hover texts open as pop-ups in the window being drawn: the one switch (the GUI
// context's) that every widget's hover text obeys.
bool hover_popups_shown();
// `text` as the hover pop-up of this frame, unless the window has them off.
void tooltip(const std::string& text);

// The widgets whose interaction rectangle holds (x, y), in record order, tooltips left out.
std::vector<WidgetRecord> hovered_widgets(std::span<const WidgetRecord> widgets, float x, float y);

// The text whose hover text is looked up: the smallest widget under the pointer (by its
// rectangle, stable) whose label, else value, is not blank; none without one.
std::optional<std::string> hover_subject(std::span<const WidgetRecord> widgets, float x, float y);
// The `texts` key whose replacement is exactly `text` (first in key order), else `text`.
std::string hover_key(const std::string& text, const Tweaks& doc);
// The `hovers` text for the widget under (x, y); none when `hovers` is empty or has no entry.
std::optional<std::string> hover_text(std::span<const WidgetRecord> widgets, float x, float y,
                                      const Tweaks& doc);

}  // namespace zorvik::gui::widgets

namespace zorvik::gui::tweaks {
// After a frame's drawing: the tooltip the UI tweaks' `hovers` give the widget under the pointer.
void show_hovers(shell::GuiContext& ctx, std::span<const widgets::WidgetRecord> widgets);
void show_hovers(std::span<const widgets::WidgetRecord> widgets, const Tweaks& doc);
}  // namespace zorvik::gui::tweaks
