#include "zk/net/one_time_code.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace zk::net {
namespace {

RandomByte bytes_in_order(std::vector<std::uint8_t> bytes) {
  auto next = std::make_shared<std::size_t>(0);
  return [bytes, next] { return bytes.at((*next)++); };
}

TEST(OneTimeCode, DrawsWithoutBias) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string code;
  };
  const std::vector<Case> cases = {
      {{0}, "a"},
      {{31}, "a"},                                         // 31 mod 31 is the first symbol
      {{30}, "9"},                                         // the last symbol
      {{247}, "9"},                                        // the largest byte kept
      {{248, 249, 250, 251, 252, 253, 254, 255, 1}, "b"},  // every byte above 247 is discarded
      {{255, 30, 248, 31, 247}, "9a9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(random_code(c.code.size(), bytes_in_order(c.bytes)), c.code);
  }
  EXPECT_EQ(random_code(0, bytes_in_order({})), "");
}

TEST(OneTimeCode, OsCodesUseTheAlphabet) {
  const std::string code = random_code(kOneTimePasswordLen);
  ASSERT_EQ(code.size(), 9u);
  for (char c : code)
    EXPECT_NE(kCodeAlphabet.find(c), std::string_view::npos) << c;
  EXPECT_EQ(kCodeAlphabet.size(), 31u);
}

TEST(OneTimeCode, FormatsInGroupsOfThree) {
  EXPECT_EQ(format_code("abcdefghj"), "ABC DEF GHJ");
  EXPECT_EQ(format_code("ab2d"), "AB2 D");
  EXPECT_EQ(format_code("abc"), "ABC");
  EXPECT_EQ(format_code(""), "");
}

TEST(OneTimeCode, NormalizesTypedPasswords) {
  struct Case {
    std::string typed;
    std::string hashed;
  };
  const std::vector<Case> cases = {
      {"ABC DEF GHJ", "abcdefghj"},
      {"  ABC DEF GHJ \n", "abcdefghj"},         // stray spaces at both ends
      {"abc def ghj", "abcdefghj"},              // lower case in three groups
      {"ABCDEFGHJ", "abcdefghj"},                // upper case without spaces
      {"ABC\u00A0DEF\u3000GHJ", "abcdefghj"},    // wide spaces between the groups
      {"ABCDEF GHJ", "ABCDEF GHJ"},              // two groups: as typed
      {" ABCDEF GHJ ", "ABCDEF GHJ"},            // ...but trimmed
      {"AbcDefGhj", "AbcDefGhj"},                // one mixed-case word
      {"abcdefghj", "abcdefghj"},                // one lower-case word passes as typed
      {"ABC DEF GH1", "ABC DEF GH1"},            // "1" is not in the alphabet
      {"ABC DEO GHJ", "ABC DEO GHJ"},            // nor is "O"
      {"AB CD EF GHJ", "AB CD EF GHJ"},          // four words
      {"ABC DEF GHJK", "ABC DEF GHJK"},          // ten characters
      {"  My Secret Pass  ", "My Secret Pass"},  // an unattended password keeps its case
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_password(c.typed), c.hashed) << c.typed;
}

}  // namespace
}  // namespace zk::net
