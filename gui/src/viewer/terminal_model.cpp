#include "zorvik/gui/viewer/terminal_model.hpp"

#include <vterm.h>

#include <algorithm>
#include <optional>

#include "zorvik/gui/viewer/terminal_guard.hpp"

namespace zorvik::gui::viewer {

namespace {

int clamp_cells(int n) {
  return std::clamp<int>(n, kTerminalMinCells, kTerminalMaxCells);
}

// libvterm marks the second half of a wide character with this in its first code point.
constexpr std::uint32_t kWideTail = 0xFFFFFFFF;

TerminalColour from_vterm(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColour::index(c.indexed.idx);
  return TerminalColour::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

TerminalCell from_vterm(const VTermScreenCell& c) {
  TerminalCell out;
  if (c.chars[0] == kWideTail) {
    out.wide_tail = true;
  } else {
    for (std::size_t i = 0; i < out.chars.size() && c.chars[i] != 0; ++i)
      out.chars[i] = c.chars[i];
  }
  out.fg = from_vterm(c.fg, false);
  out.bg = from_vterm(c.bg, true);
  out.bold = c.attrs.bold != 0;
  out.italic = c.attrs.italic != 0;
  out.underline = c.attrs.underline != 0;
  out.inverse = c.attrs.reverse != 0;
  return out;
}

// What a glyph damages: one cell, two for a wide character. Erases and moves are wider.
bool glyph_sized(const VTermRect& r) {
  return r.end_row - r.start_row == 1 && r.end_col - r.start_col <= 2;
}

struct VTermFree {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

}  // namespace

struct TerminalModel::Impl {
  std::unique_ptr<VTerm, VTermFree> vt;
  VTermScreen* screen = nullptr;
  TerminalScrollback scrollback;
  std::size_t offset = 0;
  bool cursor_visible = true;
  bool alternate = false;
  std::string answers;
  TerminalGuard guard;
  // What the guard passed on of one feed, kept for its buffer.
  std::string guarded;
  // While set, the model's output is a probe's, not an answer for the shell.
  std::string* probe = nullptr;
  // Per row of the active screen: its text wrapped at the right margin into the next row. This
  // libvterm keeps no such mark, so it is seen happen: a glyph at the start of a row right after
  // one at the end of the row above, with no cursor move between, is a wrap. The other screen's
  // marks wait in `other_wrapped`.
  std::vector<bool> wrapped;
  std::vector<bool> other_wrapped;
  // The row whose last column took the latest glyph, while the cursor stayed there.
  std::optional<int> at_edge;
  // Rows pushed to the scrollback since the last move: the screen pushes its top rows in order,
  // then moves the rest up.
  std::size_t pushed_since_move = 0;
  // The mark of the row taken back from the scrollback, for the top row the next move frees.
  std::optional<bool> popped;
  // Resizing damages whole rows that keep their marks.
  bool resizing = false;

  Impl(TerminalSize size, std::size_t scrollback_rows)
      : vt(vterm_new(clamp_cells(size.rows), clamp_cells(size.cols))), scrollback(scrollback_rows) {
    vterm_set_utf8(vt.get(), 1);
    vterm_output_set_callback(vt.get(), &Impl::on_output, this);
    screen = vterm_obtain_screen(vt.get());
    wrapped.assign(static_cast<std::size_t>(clamp_cells(size.rows)), false);
    static const VTermScreenCallbacks kCallbacks = {
        .damage = &Impl::on_damage,
        .moverect = &Impl::on_moverect,
        .movecursor = &Impl::on_movecursor,
        .settermprop = &Impl::on_termprop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = &Impl::on_push,
        .sb_popline = &Impl::on_pop,
    };
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }

  static void on_output(const char* bytes, std::size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    // Queries answered faster than the window sends them: keep a bounded backlog.
    constexpr std::size_t kMostAnswerBytes = 64 * 1024;
    if (self->probe) {
      self->probe->append(bytes, len);
    } else if (self->answers.size() + len <= kMostAnswerBytes) {
      self->answers.append(bytes, len);
    }
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      const bool alternate = value->boolean != 0;
      if (alternate != self->alternate) {
        std::swap(self->wrapped, self->other_wrapped);
        self->wrapped.resize(self->other_wrapped.size(), false);
        // The alternate screen starts empty each time.
        if (alternate) std::fill(self->wrapped.begin(), self->wrapped.end(), false);
        self->at_edge.reset();
      }
      self->alternate = alternate;
      self->offset = 0;
    }
    return 1;
  }

  int cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt.get(), &rows, &cols);
    return cols;
  }

  void ensure_rows(int rows) {
    if (rows > 0 && wrapped.size() < static_cast<std::size_t>(rows))
      wrapped.resize(static_cast<std::size_t>(rows), false);
  }

  static int on_damage(VTermRect rect, void* user) {
    auto* self = static_cast<Impl*>(user);
    const int cols = self->cols();
    self->ensure_rows(rect.end_row);
    if (glyph_sized(rect)) {
      if (self->at_edge && rect.start_col == 0 && rect.start_row == *self->at_edge + 1)
        self->wrapped[static_cast<std::size_t>(*self->at_edge)] = true;
      if (rect.end_col >= cols) {
        self->at_edge = rect.start_row;
      } else {
        self->at_edge.reset();
      }
      return 1;
    }
    // Erased to the right margin: nothing of these rows runs on any more.
    if (!self->resizing && rect.end_col >= cols) {
      for (int row = std::max(rect.start_row, 0); row < rect.end_row; ++row)
        self->wrapped[static_cast<std::size_t>(row)] = false;
    }
    return 1;
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->pushed_since_move = 0;
    const int cols = self->cols();
    // Only whole rows carry their marks; a move within rows leaves them.
    if (src.start_col != 0 || src.end_col < cols || dest.start_col != 0 || dest.end_col < cols) {
      self->popped.reset();
      return 1;
    }
    self->ensure_rows(std::max(dest.end_row, src.end_row));
    const std::vector<bool> before = self->wrapped;
    const int shift = dest.start_row - src.start_row;
    for (int row = src.start_row; row < src.end_row; ++row) {
      if (row < dest.start_row || row >= dest.end_row)
        self->wrapped[static_cast<std::size_t>(row)] = false;
    }
    for (int row = src.start_row; row < src.end_row; ++row) {
      const int to = row + shift;
      if (to >= 0)
        self->wrapped[static_cast<std::size_t>(to)] = before[static_cast<std::size_t>(row)];
    }
    if (self->at_edge) {
      if (*self->at_edge >= src.start_row && *self->at_edge < src.end_row) {
        self->at_edge = *self->at_edge + shift;
      } else if (*self->at_edge >= dest.start_row && *self->at_edge < dest.end_row) {
        self->at_edge.reset();
      }
    }
    // A row taken back from the scrollback lands on the top row this move freed.
    if (self->popped && shift > 0 && src.start_row == 0) self->wrapped[0] = *self->popped;
    self->popped.reset();
    return 1;
  }

  static int on_movecursor(VTermPos pos, VTermPos /*old*/, int /*visible*/, void* user) {
    auto* self = static_cast<Impl*>(user);
    // The cursor may only stay where the last glyph left it, on the last column.
    if (self->at_edge && (pos.row != *self->at_edge || pos.col != self->cols() - 1))
      self->at_edge.reset();
    return 1;
  }

  static int on_push(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::vector<TerminalCell> row;
    row.reserve(static_cast<std::size_t>(std::max(cols, 0)));
    for (int i = 0; i < cols; ++i)
      row.push_back(from_vterm(cells[i]));
    const std::size_t top = self->pushed_since_move++;
    self->scrollback.push(row, top < self->wrapped.size() && self->wrapped[top]);
    return 1;
  }

  static int on_pop(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    const bool continues =
        self->scrollback.size() > 0 && self->scrollback.continues(self->scrollback.size() - 1);
    auto row = self->scrollback.pop(static_cast<std::size_t>(std::max(cols, 0)));
    if (!row) return 0;
    self->popped = continues;
    self->offset = std::min(self->offset, self->scrollback.size());
    for (int i = 0; i < cols; ++i)
      cells[i] = self->to_vterm((*row)[static_cast<std::size_t>(i)]);
    return 1;
  }

  VTermScreenCell to_vterm(const TerminalCell& c) const {
    VTermScreenCell out{};
    VTermState* state = vterm_obtain_state(vt.get());
    VTermColor default_fg, default_bg;
    vterm_state_get_default_colors(state, &default_fg, &default_bg);
    auto colour = [](const TerminalColour& t, const VTermColor& fallback) {
      VTermColor v = fallback;
      if (t.kind == TerminalColour::Kind::Index) vterm_color_indexed(&v, t.a);
      if (t.kind == TerminalColour::Kind::Rgb) vterm_color_rgb(&v, t.a, t.g, t.b);
      return v;
    };
    if (c.wide_tail) {
      out.chars[0] = kWideTail;
    } else {
      std::copy(c.chars.begin(), c.chars.end(), out.chars);
    }
    out.width = 1;
    out.fg = colour(c.fg, default_fg);
    out.bg = colour(c.bg, default_bg);
    out.attrs.bold = c.bold ? 1 : 0;
    out.attrs.italic = c.italic ? 1 : 0;
    out.attrs.underline = c.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
    out.attrs.reverse = c.inverse ? 1 : 0;
    return out;
  }

  // What the model would send for a key or a paste start: it shows the modes it is in.
  std::string probe_output(void (*ask)(VTerm*)) {
    std::string out;
    probe = &out;
    ask(vt.get());
    probe = nullptr;
    return out;
  }

  std::size_t rows_to_show() const { return alternate ? 0 : scrollback.size(); }
};

TerminalModel::TerminalModel(TerminalSize size, std::size_t scrollback_rows)
    : impl_(std::make_unique<Impl>(size, scrollback_rows)) {}
TerminalModel::~TerminalModel() = default;
TerminalModel::TerminalModel(TerminalModel&&) noexcept = default;
TerminalModel& TerminalModel::operator=(TerminalModel&&) noexcept = default;

void TerminalModel::feed(std::span<const std::uint8_t> bytes) {
  feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TerminalModel::feed(std::string_view bytes) {
  impl_->guarded.clear();
  impl_->guard.filter(bytes, impl_->guarded);
  if (!impl_->guarded.empty())
    vterm_input_write(impl_->vt.get(), impl_->guarded.data(), impl_->guarded.size());
}

std::size_t TerminalModel::feed_some(std::span<const std::uint8_t> bytes, std::size_t most_cells) {
  const TerminalSize now = size();
  const TerminalGuard::Budget budget{
      .per_operation = std::size_t{now.rows} * now.cols,
      .per_character = now.rows,
      .total = most_cells,
  };
  impl_->guarded.clear();
  const std::size_t used = impl_->guard.filter(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), impl_->guarded,
      budget);
  if (!impl_->guarded.empty())
    vterm_input_write(impl_->vt.get(), impl_->guarded.data(), impl_->guarded.size());
  return used;
}

void TerminalModel::restart_after_gap() {
  impl_->guarded.clear();
  impl_->guard.restart(impl_->guarded);
  if (!impl_->guarded.empty())
    vterm_input_write(impl_->vt.get(), impl_->guarded.data(), impl_->guarded.size());
}

std::string TerminalModel::take_answers() {
  return std::exchange(impl_->answers, {});
}

TerminalSize TerminalModel::size() const {
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt.get(), &rows, &cols);
  return {static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows)};
}

void TerminalModel::resize(TerminalSize size) {
  const TerminalSize before = this->size();
  impl_->resizing = true;
  impl_->at_edge.reset();
  vterm_set_size(impl_->vt.get(), clamp_cells(size.rows), clamp_cells(size.cols));
  impl_->resizing = false;
  impl_->pushed_since_move = 0;
  impl_->popped.reset();
  const auto rows = static_cast<std::size_t>(clamp_cells(size.rows));
  impl_->wrapped.resize(rows, false);
  impl_->other_wrapped.resize(rows, false);
  if (this->size() == before) return;
  // libvterm keeps a scrolling region that now ends past the last row, and then moves rows by a
  // negative count: the region is reset, as terminals do on a resize, the cursor kept. What was
  // cut off in the middle of a sequence ends here first.
  impl_->guarded.clear();
  impl_->guard.restart(impl_->guarded);
  impl_->guarded +=
      "\x1b"
      "7\x1b[r\x1b"
      "8";
  vterm_input_write(impl_->vt.get(), impl_->guarded.data(), impl_->guarded.size());
}

std::vector<TerminalCell> TerminalModel::visible_row(std::size_t row) const {
  const TerminalSize now = size();
  const std::size_t offset = scroll_offset();
  if (row < offset) return impl_->scrollback.row(impl_->scrollback.size() - offset + row, now.cols);
  std::vector<TerminalCell> out;
  out.reserve(now.cols);
  const int screen_row = static_cast<int>(row - offset);
  for (int col = 0; col < now.cols; ++col) {
    VTermScreenCell cell{};
    if (screen_row < now.rows && vterm_screen_get_cell(impl_->screen, {screen_row, col}, &cell)) {
      out.push_back(from_vterm(cell));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

bool TerminalModel::visible_row_continues(std::size_t row) const {
  const TerminalSize now = size();
  const std::size_t offset = scroll_offset();
  if (row < offset) return impl_->scrollback.continues(impl_->scrollback.size() - offset + row);
  const std::size_t screen_row = row - offset;
  if (screen_row + 1 >= now.rows) return false;
  return screen_row < impl_->wrapped.size() && impl_->wrapped[screen_row];
}

std::string TerminalModel::screen_text() const {
  const TerminalSize now = size();
  std::string out;
  for (std::size_t row = 0; row < now.rows; ++row) {
    std::string line;
    for (const TerminalCell& cell : visible_row(row)) {
      if (cell.wide_tail) continue;
      const std::string text = cell.text();
      line += text.empty() ? std::string(" ") : text;
    }
    if (visible_row_continues(row)) {
      out += line;
      continue;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  out.erase(out.find_last_not_of('\n') + 1);
  return out;
}

TerminalPos TerminalModel::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt.get()), &pos);
  return {static_cast<std::size_t>(std::max(pos.row, 0)),
          static_cast<std::size_t>(std::max(pos.col, 0))};
}

bool TerminalModel::cursor_visible() const {
  return impl_->cursor_visible;
}

bool TerminalModel::alternate_screen() const {
  return impl_->alternate;
}

bool TerminalModel::application_cursor() {
  return impl_->probe_output(
             [](VTerm* vt) { vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

bool TerminalModel::bracketed_paste() {
  return !impl_
              ->probe_output([](VTerm* vt) {
                vterm_keyboard_start_paste(vt);
                vterm_keyboard_end_paste(vt);
              })
              .empty();
}

std::size_t TerminalModel::scroll_offset() const {
  return std::min(impl_->offset, impl_->rows_to_show());
}

std::size_t TerminalModel::scrollback_rows() const {
  return impl_->rows_to_show();
}

void TerminalModel::set_scroll_offset(std::size_t offset) {
  impl_->offset = std::min(offset, impl_->rows_to_show());
}

}  // namespace zorvik::gui::viewer
