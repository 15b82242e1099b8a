#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zk/client/record/ebml.hpp"

namespace zk::client::record {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EbmlSize, TakesTheFewestBytesAndNeverTheAllOnesValue) {
  struct Case {
    std::uint64_t size;
    Bytes field;
  };
  const Case cases[] = {
      {0, {0x80}},
      {126, {0xFE}},
      {127, {0x40, 0x7F}},
      {16'382, {0x7F, 0xFE}},
      {16'383, {0x20, 0x3F, 0xFF}},
      {2'097'150, {0x3F, 0xFF, 0xFE}},
      {2'097'151, {0x10, 0x1F, 0xFF, 0xFF}},
      {(std::uint64_t{1} << 56) - 2, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
  };
  for (const Case& c : cases) {
    Bytes out;
    append_ebml_size(out, c.size);
    EXPECT_EQ(out, c.field) << c.size;
    EXPECT_EQ(ebml_size_length(c.size), c.field.size()) << c.size;
  }
}

TEST(EbmlSizeDeathTest, ASizeOf2To56MinusOneIsABrokenInvariant) {
  Bytes out;
  EXPECT_DEATH(append_ebml_size(out, (std::uint64_t{1} << 56) - 1), "an EBML size below 2\\^56");
}

TEST(EbmlElement, IdsDropLeadingZerosAndIntegersTheirLeadingZeroBytes) {
  Bytes out;
  write_uint_element(out, 0xD7, 0);
  write_uint_element(out, 0xB0, 320);
  write_uint_element(out, 0x2AD7B1, 1'000'000);
  write_float_element(out, 0xB5, 48000.0);
  write_text_element(out, 0x86, "A_OPUS");
  const Bytes expected = {0xD7, 0x81, 0x00,                                    //
                          0xB0, 0x82, 0x01, 0x40,                              //
                          0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40,            //
                          0xB5, 0x88, 0x40, 0xE7, 0x70, 0,    0,    0,  0, 0,  //
                          0x86, 0x86, 'A',  '_',  'O',  'P',  'U',  'S'};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace zk::client::record
