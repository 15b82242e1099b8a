#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/annotate_json.hpp"

namespace zk::proto {
namespace {

template <class T>
std::string outcome(std::string_view text) {
  auto read = zk::base::from_json<T>(text);
  return read ? std::string("(read)") : read.error().chained_text();
}

template <class T>
std::string written(const T& value) {
  return zk::base::to_json(value).value();
}

Mark sample() {
  Mark m;
  m.id = 18446744073709551615ULL;
  m.author = "Ana";
  m.tool = MarkTool::Arrow;
  m.color = {1, 2, 3, 255};
  m.width = 0.004f;
  m.display = 2;
  m.points = {{0.1f, 0.2f}, {1.0f, 0.0f}};
  m.text = "";
  return m;
}

constexpr const char* kSampleText =
    R"({"id":18446744073709551615,"author":"Ana","tool":"Arrow","color":[1,2,3,255],)"
    R"("width":0.004,"display":2,"points":[[0.1,0.2],[1.0,0.0]],"text":""})";

TEST(AnnotateJson, WrittenForms) {
  EXPECT_EQ(written(sample()), kSampleText);
  EXPECT_EQ(written(Annotate{sample()}), std::string(R"({"Mark":)") + kSampleText + "}");
  EXPECT_EQ(written(Annotate{Erase{{1, 18446744073709551615ULL}}}),
            R"({"Erase":[1,18446744073709551615]})");
  EXPECT_EQ(written(Annotate{Clear{}}), R"("Clear")");
  EXPECT_EQ(written(Annotate{Pointer{"Bo", true, 1, std::nullopt, {0, 0, 0, 128}}}),
            R"({"Pointer":{"author":"Bo","spotlight":true,"display":1,"at":null,)"
            R"("color":[0,0,0,128]}})");
  EXPECT_EQ(written(Annotate{Pointer{"Bo", false, 0, PointF{0.5f, 0.25f}, {}}}),
            R"({"Pointer":{"author":"Bo","spotlight":false,"display":0,"at":[0.5,0.25],)"
            R"("color":[0,0,0,0]}})");
  // Not finite: written as null, which no reader takes back.
  Mark odd = sample();
  odd.width = std::numeric_limits<float>::quiet_NaN();
  const std::string odd_text = written(odd);
  EXPECT_NE(odd_text.find(R"("width":null)"), std::string::npos);
  EXPECT_EQ(outcome<Mark>(odd_text), "invalid type: null, expected f32 at line 1 column 89");
}

TEST(AnnotateJson, ReadsBackWhatItWrites) {
  const std::vector<Annotate> ops = {
      sample(),
      Erase{{}},
      Erase{{0, 5, 18446744073709551615ULL}},
      Clear{},
      Pointer{"Bo \"x\"", true, 4294967295U, PointF{0.125f, 1.0f}, {9, 8, 7, 6}},
  };
  for (const auto& op : ops) {
    auto back = zk::base::from_json<Annotate>(written(op));
    ASSERT_TRUE(back) << written(op);
    EXPECT_EQ(*back, op) << written(op);
  }
  auto id = zk::base::from_json<Mark>(kSampleText);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->id, 18446744073709551615ULL);
}

TEST(AnnotateJson, ReadingTable) {
  const std::string eight = R"([1,"a","Pen",[0,0,0,0],1,0,[[0,1]],"t"])";
  const std::string seven = R"([1,"a","Pen",[0,0,0,0],1,0,[[0,1]]])";
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {outcome<Annotate>(R"("Clear")"), "(read)"},
      {outcome<Annotate>(R"({"Clear":null})"), "(read)"},
      {outcome<Annotate>(R"( { "Clear" : null } )"), "(read)"},
      {outcome<Annotate>(R"("Mark")"),
       "invalid type: unit variant, expected newtype variant at line 1 column 6"},
      {outcome<Annotate>(R"("Erase")"),
       "invalid type: unit variant, expected newtype variant at line 1 column 7"},
      {outcome<Annotate>(R"("Pointer")"),
       "invalid type: unit variant, expected struct variant at line 1 column 9"},
      {outcome<Annotate>(R"("Wipe")"),
       "unknown variant `Wipe`, expected one of `Mark`, `Erase`, `Clear`, `Pointer` at line 1 "
       "column 6"},
      {outcome<Annotate>(R"({"Clear":null,"Erase":[]})"), "expected value at line 1 column 13"},
      {outcome<Annotate>(R"({"Clear":1})"),
       "invalid type: integer `1`, expected unit at line 1 column 10"},
      {outcome<Annotate>(R"({"Erase":[1,-1]})"),
       "invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {outcome<Annotate>(R"({"Erase":[1.5]})"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 13"},
      {outcome<Annotate>(R"({"Mark":)" + eight + "}"), "(read)"},
      {outcome<Annotate>(R"({"Mark":)" + seven + "}"),
       "invalid length 7, expected struct Mark with 8 elements at line 1 column 43"},
      {outcome<Mark>(eight), "(read)"},
      {outcome<Mark>(seven),
       "invalid length 7, expected struct Mark with 8 elements at line 1 column 35"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,0],1,0,[[0,1]],"t",0])"),
       "trailing characters at line 1 column 40"},
      {outcome<Mark>(R"({"id":1,"author":"a","tool":"Pen","color":[0,0,0,0],"width":1,)"
                     R"("display":0,"points":[],"text":"","zoom":3})"),
       "(read)"},
      {outcome<Mark>(R"({"id":1,"author":"a","tool":"Pen","color":[0,0,0,0],"width":1,)"
                     R"("display":0,"points":[]})"),
       "missing field `text` at line 1 column 86"},
      {outcome<Mark>(R"({"tool":"Pen","color":[0,0,0,0],"width":1,"display":0,"points":[],)"
                     R"("text":""})"),
       "missing field `id` at line 1 column 76"},
      {outcome<Mark>(R"({"id":1,"id":1})"), "duplicate field `id` at line 1 column 13"},
      {outcome<Mark>(R"({"tool":"pen"})"),
       "unknown variant `pen`, expected one of `Pen`, `Highlighter`, `Line`, `Arrow`, "
       "`Rectangle`, `Ellipse`, `Triangle`, `Text`, `Sticky`, `Area` at line 1 column 13"},
      {outcome<Mark>(R"([1,"a",{"Area":null},[0,0,0,0],1,0,[],""])"), "(read)"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0],1,0,[],""])"),
       "invalid length 3, expected an array of length 4 at line 1 column 20"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,256],1,0,[],""])"),
       "invalid value: integer `256`, expected u8 at line 1 column 23"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,0],null,0,[],""])"),
       "invalid type: null, expected f32 at line 1 column 27"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,0],1e40,0,[],""])"),
       "invalid value: floating point `1e40`, expected f32 at line 1 column 27"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,0],1,4294967296,[],""])"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
      {outcome<Mark>(R"([1,"a","Pen",[0,0,0,0],1,0,[[0]],""])"),
       "invalid length 1, expected an array of length 2 at line 1 column 31"},
      // A pointer's position may be left out of the object form.
      {outcome<Annotate>(R"({"Pointer":{"author":"a","spotlight":false,"display":0,)"
                         R"("color":[0,0,0,0]}})"),
       "(read)"},
      {outcome<Annotate>(R"({"Pointer":["a",false,0,null]})"),
       "invalid length 4, expected struct variant Annotate::Pointer with 5 elements at line 1 "
       "column 29"},
      {outcome<Annotate>(R"({"Pointer":{"author":"a","spotlight":0,"display":0,)"
                         R"("color":[0,0,0,0]}})"),
       "invalid type: integer `0`, expected a boolean at line 1 column 38"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);

  auto pointer = zk::base::from_json<Annotate>(
      R"({"Pointer":{"author":"a","spotlight":false,"display":0,"color":[0,0,0,0]}})");
  ASSERT_TRUE(pointer);
  EXPECT_EQ(std::get<Pointer>(*pointer).at, std::nullopt);
  EXPECT_NE(written(*pointer).find(R"("at":null)"), std::string::npos);
}

}  // namespace
}  // namespace zk::proto
