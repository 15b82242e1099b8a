#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_text.hpp"
#include "zk/base/json.hpp"
#include "zk/client/annotate/board.hpp"
#include "zk/testsupport/heap_usage.hpp"

namespace zk::client::annotate {
namespace {

using testing::fixture_text;
using zk::proto::Clear;
using zk::proto::Erase;
using zk::proto::Pointer;

Mark mark(std::uint64_t id, MarkTool tool, std::vector<PointF> points, float width = 0.0f,
          std::uint32_t display = 0, std::string author = "Ana") {
  Mark m;
  m.id = id;
  m.author = std::move(author);
  m.tool = tool;
  m.color = {255, 0, 0, 255};
  m.width = width;
  m.display = display;
  m.points = std::move(points);
  return m;
}

std::vector<std::uint64_t> ids_of(const Board& board) {
  std::vector<std::uint64_t> ids;
  for (const Mark& m : board.marks)
    ids.push_back(m.id);
  return ids;
}

using Ids = std::vector<std::uint64_t>;

TEST(Board, OperationsChangeMarksAndSeq) {
  Board board;
  EXPECT_EQ(board.seq, 0U);
  struct Step {
    const char* what;
    Annotate op;
    Ids marks;
    std::uint64_t seq;
  };
  Mark replaced = mark(1, MarkTool::Line, {{0, 0}, {1, 1}});
  replaced.author = "Bo";
  const std::vector<Step> steps = {
      {"erase on an empty board", Erase{{5}}, {}, 1},
      {"clear on an empty board", Clear{}, {}, 2},
      {"add 1", mark(1, MarkTool::Pen, {{0, 0}}), {1}, 3},
      {"add 2", mark(2, MarkTool::Pen, {{0, 0}}), {1, 2}, 4},
      {"add 3", mark(3, MarkTool::Pen, {{0, 0}}), {1, 2, 3}, 5},
      {"replace 1 in place", replaced, {1, 2, 3}, 6},
      {"pointer", Pointer{"Ana", true, 0, PointF{0.5f, 0.5f}, {}}, {1, 2, 3}, 6},
      {"pointer without position", Pointer{"Ana", false, 0, std::nullopt, {}}, {1, 2, 3}, 6},
      {"erase unknown ids", Erase{{9, 10}}, {1, 2, 3}, 7},
      {"erase an empty list", Erase{{}}, {1, 2, 3}, 8},
      {"erase 2 and an unknown id", Erase{{2, 42}}, {1, 3}, 9},
      {"clear", Clear{}, {}, 10},
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(board.apply(step.op)) << step.what;
    EXPECT_EQ(ids_of(board), step.marks) << step.what;
    EXPECT_EQ(board.seq, step.seq) << step.what;
  }
  Board again;
  (void)again.apply(mark(1, MarkTool::Pen, {{0, 0}}));
  (void)again.apply(replaced);
  ASSERT_EQ(again.marks.size(), 1U);
  EXPECT_EQ(again.marks[0], replaced);
}

TEST(Board, RefusedOperationsChangeNothing) {
  Board board;
  for (std::uint64_t id = 1; id <= Board::kMaxMarks; ++id)
    ASSERT_TRUE(board.apply(mark(id, MarkTool::Pen, {{0, 0}})));
  ASSERT_EQ(board.seq, 2000U);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Mark long_text = mark(1, MarkTool::Text, {{0, 0}});
  long_text.text.assign(4097, 'a');
  struct Case {
    const char* what;
    Annotate op;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"the 2,001st mark", mark(2001, MarkTool::Pen, {{0, 0}}),
       "The drawing board is full (2000 marks); the new mark was dropped."},
      {"10,001 points", mark(1, MarkTool::Pen, std::vector<PointF>(10001, {0.5f, 0.5f})),
       "A drawn mark may have at most 10000 points; this one has 10001."},
      {"4,097 bytes of text", long_text,
       "A drawn mark's text may be at most 4096 bytes; this one has 4097."},
      {"width not a number", mark(1, MarkTool::Pen, {{0, 0}}, nan),
       "A drawn mark with a number that is not finite was dropped."},
      {"infinite point", mark(1, MarkTool::Pen, {{0, 0}, {inf, 0}}),
       "A drawn mark with a number that is not finite was dropped."},
      {"pointer not a number", Pointer{"Ana", false, 0, PointF{0, nan}, {}},
       "A pointer at a position that is not finite was dropped."},
  };
  const Board before = board;
  for (const auto& c : cases) {
    auto applied = board.apply(c.op);
    ASSERT_FALSE(applied) << c.what;
    EXPECT_EQ(applied.error().chained_text(), c.error) << c.what;
    EXPECT_EQ(board, before) << c.what;
  }
  // At the limits, and replacing on a full board, is allowed.
  Mark most = mark(1, MarkTool::Pen, std::vector<PointF>(10000, {0.5f, 0.5f}));
  most.text.assign(4096, 'a');
  EXPECT_TRUE(board.apply(most));
  EXPECT_EQ(board.marks.size(), 2000U);
  EXPECT_EQ(board.seq, 2001U);
  EXPECT_TRUE(board.apply(Erase{{7}}));
  EXPECT_TRUE(board.apply(mark(2001, MarkTool::Pen, {{0, 0}})));
  EXPECT_EQ(board.marks.back().id, 2001U);
}

TEST(Board, MarksByAuthorCompareBytes) {
  Board board;
  (void)board.apply(mark(1, MarkTool::Pen, {{0, 0}}, 0, 0, "Ana"));
  (void)board.apply(mark(2, MarkTool::Pen, {{0, 0}}, 0, 0, "ana"));
  (void)board.apply(mark(3, MarkTool::Pen, {{0, 0}}, 0, 1, "Ana"));
  EXPECT_EQ(board.mark_ids_by_author("Ana"), (Ids{1, 3}));
  EXPECT_EQ(board.mark_ids_by_author("ana"), (Ids{2}));
  EXPECT_EQ(board.mark_ids_by_author("Bo"), Ids{});
}

TEST(Board, HitsIncludeTheirBounds) {
  const float just_past = std::nextafter(0.625f, 1.0f);
  struct Case {
    const char* what;
    Mark m;
    PointF point;
    float radius;
    float aspect;
    bool hit;
  };
  const std::vector<Case> cases = {
      // A stroke: distance to the segment against radius plus half the width.
      {"stroke at radius plus half width",
       mark(1, MarkTool::Pen, {{0.25f, 0.5f}, {0.75f, 0.5f}}, 0.125f),
       {0.5f, 0.625f},
       0.0625f,
       1.0f,
       true},
      {"stroke just beyond",
       mark(1, MarkTool::Pen, {{0.25f, 0.5f}, {0.75f, 0.5f}}, 0.125f),
       {0.5f, just_past},
       0.0625f,
       1.0f,
       false},
      {"stroke past its end",
       mark(1, MarkTool::Pen, {{0.25f, 0.5f}, {0.5f, 0.5f}}, 0.0f),
       {0.625f, 0.5f},
       0.125f,
       1.0f,
       true},
      // An area counts whole, bounds included.
      {"area inside",
       mark(1, MarkTool::Area, {{0.25f, 0.25f}, {0.5f, 0.5f}}),
       {0.375f, 0.375f},
       0.0f,
       1.0f,
       true},
      {"area at its edge plus radius",
       mark(1, MarkTool::Area, {{0.5f, 0.5f}, {0.25f, 0.25f}}),
       {0.625f, 0.375f},
       0.125f,
       1.0f,
       true},
      {"area just beyond",
       mark(1, MarkTool::Area, {{0.5f, 0.5f}, {0.25f, 0.25f}}),
       {just_past, 0.375f},
       0.125f,
       1.0f,
       false},
      {"area scaled by the aspect",
       mark(1, MarkTool::Area, {{0.25f, 0.25f}, {0.3125f, 0.5f}}),
       {0.3125f, 0.375f},
       0.0f,
       2.0f,
       true},
      // A rectangle only along its edge.
      {"rectangle middle",
       mark(1, MarkTool::Rectangle, {{0.25f, 0.25f}, {0.75f, 0.75f}}),
       {0.5f, 0.5f},
       0.0625f,
       1.0f,
       false},
      {"rectangle edge",
       mark(1, MarkTool::Rectangle, {{0.25f, 0.25f}, {0.75f, 0.75f}}),
       {0.8125f, 0.5f},
       0.0625f,
       1.0f,
       true},
      // One-point area: within radius plus half the width of its point.
      {"one-point area at the bound",
       mark(1, MarkTool::Area, {{0.5f, 0.5f}}, 0.25f),
       {0.75f, 0.5f},
       0.125f,
       1.0f,
       true},
      {"one-point area beyond",
       mark(1, MarkTool::Area, {{0.5f, 0.5f}}, 0.25f),
       {0.76f, 0.5f},
       0.125f,
       1.0f,
       false},
      {"one-point area inside its would-be box",
       mark(1, MarkTool::Area, {{0.5f, 0.5f}}, 0.0f),
       {0.55f, 0.55f},
       0.01f,
       1.0f,
       false},
      // Sticky notes are 0.16 square from their corner; without points nothing is hit.
      {"sticky inside",
       mark(1, MarkTool::Sticky, {{0.25f, 0.25f}}),
       {0.4f, 0.4f},
       0.0f,
       1.0f,
       true},
      {"sticky beyond",
       mark(1, MarkTool::Sticky, {{0.25f, 0.25f}}),
       {0.42f, 0.3f},
       0.0f,
       1.0f,
       false},
      {"sticky with the aspect",
       mark(1, MarkTool::Sticky, {{0.25f, 0.25f}}),
       {0.32f, 0.3f},
       0.0f,
       2.0f,
       true},
      {"sticky without points", mark(1, MarkTool::Sticky, {}), {0.0f, 0.0f}, 1.0f, 1.0f, false},
      {"ellipse of one point",
       mark(1, MarkTool::Ellipse, {{0.5f, 0.5f}}),
       {0.5f, 0.5f},
       0.0f,
       1.0f,
       true},
      {"triangle of two points is its segment",
       mark(1, MarkTool::Triangle, {{0.25f, 0.5f}, {0.75f, 0.5f}}),
       {0.5f, 0.5f},
       0.0f,
       1.0f,
       true},
      {"stroke without points", mark(1, MarkTool::Pen, {}), {0.0f, 0.0f}, 1.0f, 1.0f, false},
  };
  for (const auto& c : cases) {
    Board board;
    ASSERT_TRUE(board.apply(c.m)) << c.what;
    EXPECT_EQ(board.marks_hit(0, c.point, c.radius, c.aspect), c.hit ? Ids{1} : Ids{}) << c.what;
  }
}

// An eraser's test over a board of long strokes reads their points where they are.
TEST(Board, StrokesAreHitWithoutCopyingTheirPoints) {
  Board board;
  std::vector<PointF> line;
  for (int i = 0; i < 10000; ++i)
    line.emplace_back(0.1f + 0.00008f * static_cast<float>(i), 0.25f);
  // Nineteen: twenty would fill the board's points, leaving none for the rectangle.
  for (std::uint64_t id = 1; id <= 19; ++id)
    ASSERT_TRUE(board.apply(mark(id, MarkTool::Pen, line, 0.01f)));
  ASSERT_TRUE(board.apply(mark(21, MarkTool::Rectangle, {{0.1f, 0.7f}, {0.2f, 0.8f}}, 0.01f)));
  struct Case {
    const char* what;
    PointF point;
    Ids hit;
  };
  const Case cases[] = {
      {"on the strokes",
       {0.5f, 0.25f},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"beyond them", {0.5f, 0.5f}, {}},
      {"on the rectangle", {0.15f, 0.7f}, {21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = testsupport::allocations_on_this_thread();
    const Ids hit = board.marks_hit(0, c.point, 0.01f, 1.5f);
    const auto after = testsupport::allocations_on_this_thread();
    EXPECT_EQ(hit, c.hit);
    // The answer's own vector, grown a few times, and the rectangle's outline.
    if (before && after) {
      EXPECT_LE(*after - *before, 8u);
    }
  }
}

TEST(Board, TextBoxFollowsLinesAndCharacters) {
  // Font size g = min(0.08, max(0.015, width x 7)); 0.01 gives 0.07. Box 0.55 g per character of
  // the longest line, 1.2 g per line.
  const float g = 0.07f;
  auto text = [](std::string t) {
    Mark m = mark(1, MarkTool::Text, {{0.0f, 0.0f}}, 0.01f);
    m.text = std::move(t);
    return m;
  };
  const float three_and_a_half = 0.55f * g * 3.5f;
  const float two_and_a_half_lines = 1.2f * g * 2.5f;
  struct Case {
    std::string text;
    PointF point;
    bool hit;
  };
  const std::vector<Case> cases = {
      // Two lines (CR LF, then LF), the longest of three characters.
      {"ab\r\ncde\n", {0.55f * g * 2.9f, 0.01f}, true},
      {"ab\r\ncde\n", {three_and_a_half, 0.01f}, false},
      {"ab\r\ncde\n", {0.01f, 1.2f * g * 1.9f}, true},
      {"ab\r\ncde\n", {0.01f, two_and_a_half_lines}, false},
      {"abcd", {three_and_a_half, 0.01f}, true},
      {"a\nb\nc", {0.01f, two_and_a_half_lines}, true},
      // A carriage return alone is a character; "é" one character of two bytes.
      {"ab\rc", {three_and_a_half, 0.01f}, true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", {three_and_a_half, 0.01f}, false},
      // Empty text still has a box of one character and one line.
      {"", {0.55f * g * 0.9f, 1.2f * g * 0.9f}, true},
      {"", {0.55f * g * 1.1f, 0.01f}, false},
  };
  for (const auto& c : cases) {
    Board board;
    (void)board.apply(text(c.text));
    EXPECT_EQ(board.marks_hit(0, c.point, 0.0f, 1.0f), c.hit ? Ids{1} : Ids{}) << c.text;
  }
  // The font size is clamped: a wide pen gives 0.08, a thin one 0.015.
  Board wide;
  Mark big = text("a");
  big.width = 1.0f;
  (void)wide.apply(big);
  EXPECT_EQ(wide.marks_hit(0, {0.55f * 0.08f * 0.9f, 0.01f}, 0.0f, 1.0f), Ids{1});
  EXPECT_EQ(wide.marks_hit(0, {0.55f * 0.08f * 1.1f, 0.01f}, 0.0f, 1.0f), Ids{});
}

TEST(Board, HitsStayOnTheirDisplayAndKeepBoardOrder) {
  Board board;
  (void)board.apply(mark(5, MarkTool::Pen, {{0.5f, 0.5f}}, 0.0f, 1));
  (void)board.apply(mark(3, MarkTool::Pen, {{0.5f, 0.5f}}, 0.0f, 0));
  (void)board.apply(mark(9, MarkTool::Line, {{0.0f, 0.5f}, {1.0f, 0.5f}}, 0.0f, 0));
  EXPECT_EQ(board.marks_hit(0, {0.5f, 0.5f}, 0.012f, 1.0f), (Ids{3, 9}));
  EXPECT_EQ(board.marks_hit(1, {0.5f, 0.5f}, 0.012f, 1.0f), (Ids{5}));
  EXPECT_EQ(board.marks_hit(2, {0.5f, 0.5f}, 0.012f, 1.0f), Ids{});
}

TEST(Board, Outlines) {
  const std::vector<PointF> corners{{0.25f, 0.5f}, {0.75f, 0.125f}, {0.5f, 0.5f}};
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Rectangle, corners)),
            (std::vector<PointF>{
                {0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.125f}, {0.25f, 0.125f}, {0.25f, 0.5f}}));
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Area, corners)).size(), 5U);
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Triangle, corners)),
            (std::vector<PointF>{corners[0], corners[1], corners[2], corners[0]}));
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Pen, corners)), corners);
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Arrow, corners)), corners);
  const std::vector<PointF> one{{0.5f, 0.5f}};
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Rectangle, one)), one);
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Ellipse, one)), one);
  EXPECT_EQ(shape_outline(mark(1, MarkTool::Triangle, {corners[0], corners[1]})),
            (std::vector<PointF>{corners[0], corners[1]}));
}

// Ellipse end points against fixtures computed in Python one f32 rounding per step.
struct EllipseEnds {
  static constexpr std::string_view kName = "EllipseEnds";
  std::array<std::uint32_t, 4> corners{};
  std::array<std::uint32_t, 2> first{};
  std::array<std::uint32_t, 2> last{};
};
BOOST_DESCRIBE_STRUCT(EllipseEnds, (), (corners, first, last))

TEST(Board, EllipseEndPointsAreBitExact) {
  auto fixtures =
      zk::base::from_json<std::vector<EllipseEnds>>(fixture_text("ellipse_end_points.json"));
  ASSERT_TRUE(fixtures) << fixtures.error().chained_text();
  ASSERT_EQ(fixtures->size(), 4U);
  auto f = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
  auto bits = [](PointF p) {
    return std::array<std::uint32_t, 2>{std::bit_cast<std::uint32_t>(p.first),
                                        std::bit_cast<std::uint32_t>(p.second)};
  };
  for (const auto& e : *fixtures) {
    const auto outline = shape_outline(
        mark(1, MarkTool::Ellipse,
             {{f(e.corners[0]), f(e.corners[1])}, {f(e.corners[2]), f(e.corners[3])}}));
    ASSERT_EQ(outline.size(), 49U);
    EXPECT_EQ(bits(outline.front()), e.first);
    EXPECT_EQ(bits(outline.back()), e.last);
  }
}

TEST(Board, JsonForm) {
  Board board;
  Mark pen = mark(18446744073709551615ULL, MarkTool::Pen,
                  {{0.25f, 0.5f}, {0.375f, 0.625f}, {1.0f, 0.0f}}, 0.0078125f);
  Mark sticky = mark(7, MarkTool::Sticky, {{0.125f, 0.75f}}, 0.015625f, 1, "Bo \"b\"");
  sticky.color = {255, 230, 0, 128};
  sticky.text = "line 1\nZo\xC3\xAB";
  board.marks = {pen, sticky};
  board.seq = 12;
  const std::string expected = fixture_text("board_two_marks.json");
  ASSERT_FALSE(expected.empty());
  auto text = zk::base::to_json(board);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  auto back = zk::base::from_json<Board>(expected);
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(*back, board);

  auto empty = zk::base::from_json<Board>(*zk::base::to_json(Board{{}, 41}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*zk::base::to_json(*empty), R"({"marks":[],"seq":41})");

  auto outcome = [](std::string_view input) {
    auto read = zk::base::from_json<Board>(input);
    return read ? std::string("(read)") : read.error().chained_text();
  };
  EXPECT_EQ(outcome(R"([[],3])"), "(read)");
  EXPECT_EQ(outcome(R"([[]])"),
            "invalid length 1, expected struct Board with 2 elements at line 1 column 4");
  EXPECT_EQ(outcome(R"({"marks":[]})"), "missing field `seq` at line 1 column 12");
  EXPECT_EQ(outcome(R"({"marks":[],"seq":-1})"),
            "invalid value: integer `-1`, expected u64 at line 1 column 20");
  EXPECT_EQ(outcome(R"({"marks":null,"seq":1})"),
            "invalid type: null, expected a sequence at line 1 column 13");
}

}  // namespace
}  // namespace zk::client::annotate
