// The inside of the unfolded session bar: the people row, the notice of a command the host did
// not carry out, and one prompt row per pending question.
#pragma once

#include <cstddef>

#include "zk/client/annotate/board.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/tweaks.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::gui::session_bar {

class SessionBarApp;

// The fill and text of the bar's toggle buttons ("📋 Clipboard shared", "💬 Chat"): the look's
// own button while not selected, the accent with white text while selected.
struct ToggleLook {
  shell::Colour fill;
  shell::Colour text;
  shell::Colour frame;
};
ToggleLook toggle_look(const Tweaks& doc, const shell::Visuals& visuals, bool selected);

void session_bar_body(shell::GuiContext& ctx, const host::HostStatus& status, SessionBarApp& bar,
                      const zk::client::annotate::Board& board, std::size_t unread);
void bar_people_row(shell::GuiContext& ctx, const host::HostStatus& status, SessionBarApp& bar,
                    const zk::client::annotate::Board& board, std::size_t unread);
// The drawing toggle and the Draw menu, whose operations go to the host.
void bar_drawing_items(shell::GuiContext& ctx, SessionBarApp& bar,
                       const zk::client::annotate::Board& board);
void bar_question_row(shell::GuiContext& ctx, const host::ControlQuestion& question,
                      SessionBarApp& bar);

}  // namespace zorvik::gui::session_bar
