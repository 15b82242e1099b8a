#include "x11_no_capture.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zk::media::x11 {

namespace {

struct Marked {
  std::int32_t x, y;
  std::uint32_t width, height;
};

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  return {kids, kids + xcb_query_tree_children_length(tree.get())};
}

bool carries(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  return reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply.get()) > 0;
}

void fill_black(const Rect& rect, const Marked& m, CapturedFrame& frame) {
  const std::int64_t x0 = std::max<std::int64_t>(m.x, rect.x);
  const std::int64_t y0 = std::max<std::int64_t>(m.y, rect.y);
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{m.x} + m.width, std::int64_t{rect.x} + rect.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{m.y} + m.height, std::int64_t{rect.y} + rect.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = frame.pixels.data() +
                        (static_cast<std::size_t>(y - rect.y) * frame.width + (x0 - rect.x)) * 4;
    for (std::int64_t x = x0; x < x1; ++x, row += 4) {
      row[0] = row[1] = row[2] = 0;
      row[3] = 255;
    }
  }
}

}  // namespace

void black_out_marked_windows(const Connection& conn, const Rect& rect, CapturedFrame& frame) {
  if (frame.pixels.size() < std::size_t{frame.width} * frame.height * 4) return;
  xcb_connection_t* c = conn.get();
  // A name nobody made yet: no window can carry it, and nothing more is asked.
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c,
      xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(kNoCaptureProperty)),
                      kNoCaptureProperty),
      nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return;

  // Every request of a level goes out before its replies are read.
  const auto top = children(c, xcb_query_tree(c, conn.root()));
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_property_cookie_t> marks;
  std::vector<xcb_query_tree_cookie_t> trees;
  for (const xcb_window_t w : top) {
    attributes.push_back(xcb_get_window_attributes(c, w));
    marks.push_back(xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_ANY, 0, 1));
    trees.push_back(xcb_query_tree(c, w));
  }
  std::vector<xcb_window_t> marked, inner;
  std::vector<xcb_get_property_cookie_t> inner_marks;
  for (std::size_t i = 0; i < top.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, attributes[i], nullptr));
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool mark = carries(c, marks[i]);
    auto kids = children(c, trees[i]);
    if (!viewable) continue;
    if (mark) {
      marked.push_back(top[i]);
      continue;
    }
    for (const xcb_window_t k : kids) {
      inner.push_back(k);
      inner_marks.push_back(xcb_get_property(c, 0, k, atom->atom, XCB_ATOM_ANY, 0, 1));
    }
  }
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (carries(c, inner_marks[i])) marked.push_back(inner[i]);
  }
  std::vector<xcb_get_geometry_cookie_t> geometry;
  std::vector<xcb_translate_coordinates_cookie_t> places;
  for (const xcb_window_t w : marked) {
    geometry.push_back(xcb_get_geometry(c, w));
    places.push_back(xcb_translate_coordinates(c, w, conn.root(), 0, 0));
  }
  for (std::size_t i = 0; i < marked.size(); ++i) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry[i], nullptr));
    Reply<xcb_translate_coordinates_reply_t> p(
        xcb_translate_coordinates_reply(c, places[i], nullptr));
    if (!g || !p) continue;
    fill_black(rect, Marked{p->dst_x, p->dst_y, g->width, g->height}, frame);
  }
}

}  // namespace zk::media::x11
