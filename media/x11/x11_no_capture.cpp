#include "x11_no_capture.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <xcb/shape.h>

namespace zk::media::x11 {

namespace {

// A rectangle of the root window: [x0, x1) x [y0, y1).
struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  Box cut_to(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// What of `region` `hole` leaves, as rectangles that do not overlap.
std::vector<Box> minus(const std::vector<Box>& region, const Box& hole) {
  std::vector<Box> left;
  for (const Box& a : region) {
    const Box h = a.cut_to(hole);
    if (h.empty()) {
      left.push_back(a);
      continue;
    }
    const Box parts[] = {{a.x0, a.y0, a.x1, h.y0},
                         {a.x0, h.y1, a.x1, a.y1},
                         {a.x0, h.y0, h.x0, h.y1},
                         {h.x1, h.y0, a.x1, h.y1}};
    for (const Box& p : parts) {
      if (!p.empty()) left.push_back(p);
    }
  }
  return left;
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  return {kids, kids + xcb_query_tree_children_length(tree.get())};
}

xcb_atom_t existing_atom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, cookie, nullptr));
  return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_intern_atom_cookie_t ask_atom(xcb_connection_t* c, const char* name) {
  // A name nobody made yet: no window can carry it.
  return xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
}

bool carries(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  return reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply.get()) > 0;
}

// Less than fully opaque, as a compositor reads _NET_WM_WINDOW_OPACITY.
bool see_through(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4)
    return false;
  std::uint32_t opacity = 0;
  std::memcpy(&opacity, xcb_get_property_value(reply.get()), 4);
  return opacity != 0xFFFFFFFFU;
}

// Where a window at (x, y) of the root draws: its bounding shape's rectangles, or its whole
// extent with its border when the shape cannot be read.
std::vector<Box> drawn_area(xcb_connection_t* c,
                            std::optional<xcb_shape_get_rectangles_cookie_t> shape, std::int64_t x,
                            std::int64_t y, const xcb_get_geometry_reply_t& g) {
  const std::int64_t b = g.border_width;
  const Box whole{x - b, y - b, x + g.width + b, y + g.height + b};
  if (!shape) return {whole};
  Reply<xcb_shape_get_rectangles_reply_t> rects(xcb_shape_get_rectangles_reply(c, *shape, nullptr));
  if (!rects) return {whole};
  std::vector<Box> out;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
  const int n = xcb_shape_get_rectangles_rectangles_length(rects.get());
  for (int i = 0; i < n; ++i) {
    const Box box =
        Box{x + r[i].x, y + r[i].y, x + r[i].x + r[i].width, y + r[i].y + r[i].height}.cut_to(
            whole);
    if (!box.empty()) out.push_back(box);
  }
  return out;
}

void fill_black(const Rect& rect, const Box& m, CapturedFrame& frame) {
  const Box b = m.cut_to(
      Box{rect.x, rect.y, std::int64_t{rect.x} + rect.width, std::int64_t{rect.y} + rect.height});
  if (b.empty()) return;
  for (std::int64_t y = b.y0; y < b.y1; ++y) {
    std::uint8_t* row = frame.pixels.data() +
                        (static_cast<std::size_t>(y - rect.y) * frame.width + (b.x0 - rect.x)) * 4;
    for (std::int64_t x = b.x0; x < b.x1; ++x, row += 4) {
      row[0] = row[1] = row[2] = 0;
      row[3] = 255;
    }
  }
}

}  // namespace

void black_out_marked_windows(const Connection& conn, const Rect& rect, CapturedFrame& frame) {
  if (frame.pixels.size() < std::size_t{frame.width} * frame.height * 4) return;
  xcb_connection_t* c = conn.get();
  // Every request of a level goes out before its replies are read.
  const auto mark_cookie = ask_atom(c, kNoCaptureProperty);
  const auto opacity_cookie = ask_atom(c, "_NET_WM_WINDOW_OPACITY");
  const auto tree_cookie = xcb_query_tree(c, conn.root());
  const xcb_atom_t mark = existing_atom(c, mark_cookie);
  const xcb_atom_t opacity = existing_atom(c, opacity_cookie);
  const auto top = children(c, tree_cookie);
  if (mark == XCB_ATOM_NONE) return;

  // The root's children, bottom to top: what each is, where, and whether it carries the mark.
  struct TopLevel {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t mark, opacity;
    xcb_query_tree_cookie_t tree;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<TopLevel> asked;
  for (const xcb_window_t w : top) {
    asked.push_back({xcb_get_window_attributes(c, w),
                     xcb_get_property(c, 0, w, mark, XCB_ATOM_ANY, 0, 1),
                     xcb_get_property(c, 0, w, opacity, XCB_ATOM_CARDINAL, 0, 1),
                     xcb_query_tree(c, w), xcb_get_geometry(c, w)});
  }
  struct Shown {
    std::size_t level;  // its place in the stacking order
    xcb_window_t window;
    bool marked;
    bool covers;  // opaque: what lies below it does not show through
    Reply<xcb_get_geometry_reply_t> geometry;
  };
  std::vector<Shown> shown;
  std::vector<std::size_t> inner_level;
  std::vector<xcb_window_t> inner;
  std::vector<xcb_get_property_cookie_t> inner_marks;
  for (std::size_t i = 0; i < top.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, asked[i].attributes, nullptr));
    const bool marked = carries(c, asked[i].mark);
    const bool faded = opacity != XCB_ATOM_NONE && see_through(c, asked[i].opacity);
    auto kids = children(c, asked[i].tree);
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, asked[i].geometry, nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || !g) continue;
    // A window with an alpha channel may let what lies below show through it.
    const bool covers = a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && g->depth != 32 && !faded;
    shown.push_back({i, top[i], marked, covers, std::move(g)});
    if (marked) continue;
    // Under a window manager the mark sits on the program's window inside the frame.
    for (const xcb_window_t k : kids) {
      inner_level.push_back(shown.size() - 1);
      inner.push_back(k);
      inner_marks.push_back(xcb_get_property(c, 0, k, mark, XCB_ATOM_ANY, 0, 1));
    }
  }

  // The marked windows: where each is, and below which of the shown ones it lies.
  struct Marked {
    std::size_t below;  // the shown windows from this index up lie above it
    xcb_window_t window;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t place;
  };
  std::vector<Marked> marked;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].marked)
      marked.push_back({i + 1, shown[i].window, xcb_get_geometry(c, shown[i].window),
                        xcb_translate_coordinates(c, shown[i].window, conn.root(), 0, 0)});
  }
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (carries(c, inner_marks[i]))
      marked.push_back({inner_level[i] + 1, inner[i], xcb_get_geometry(c, inner[i]),
                        xcb_translate_coordinates(c, inner[i], conn.root(), 0, 0)});
  }
  if (marked.empty()) return;

  // The shapes of the marked windows and of the opaque ones above the lowest of them.
  const bool shapes = conn.has_extension(&xcb_shape_id);
  std::size_t lowest = shown.size();
  for (const Marked& m : marked)
    lowest = std::min(lowest, m.below);
  std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> cover_shapes(shown.size());
  for (std::size_t i = lowest; i < shown.size(); ++i) {
    if (shown[i].covers && shapes)
      cover_shapes[i] = xcb_shape_get_rectangles(c, shown[i].window, XCB_SHAPE_SK_BOUNDING);
  }
  std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> marked_shapes;
  for (const Marked& m : marked) {
    marked_shapes.push_back(
        shapes ? std::optional(xcb_shape_get_rectangles(c, m.window, XCB_SHAPE_SK_BOUNDING))
               : std::nullopt);
  }
  std::vector<std::vector<Box>> covering(shown.size());
  for (std::size_t i = lowest; i < shown.size(); ++i) {
    if (!shown[i].covers) continue;
    const xcb_get_geometry_reply_t& g = *shown[i].geometry;
    // A child of the root: its place is its place on the root, inside its border.
    covering[i] = drawn_area(c, cover_shapes[i], std::int64_t{g.x} + g.border_width,
                             std::int64_t{g.y} + g.border_width, g);
  }
  // Black goes only where a marked window shows: its shape, less what lies above it.
  for (std::size_t n = 0; n < marked.size(); ++n) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, marked[n].geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> p(
        xcb_translate_coordinates_reply(c, marked[n].place, nullptr));
    if (!g || !p) {
      if (marked_shapes[n])
        std::free(xcb_shape_get_rectangles_reply(c, *marked_shapes[n], nullptr));
      continue;
    }
    std::vector<Box> visible = drawn_area(c, marked_shapes[n], p->dst_x, p->dst_y, *g);
    for (std::size_t i = marked[n].below; i < shown.size() && !visible.empty(); ++i) {
      for (const Box& hole : covering[i])
        visible = minus(visible, hole);
    }
    for (const Box& b : visible)
      fill_black(rect, b, frame);
  }
}

}  // namespace zk::media::x11
