#include "zk/net/signature.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/digest.hpp"
#include "zk/net/labels.hpp"

namespace zk::net {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::to_hex;

struct Rfc8032Vector {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Signature, Rfc8032KnownAnswersThroughBase64) {
  for (const auto& v : kVectors) {
    const std::string secret = base::base64_encode(hex(v.seed));
    const auto message = hex(v.message);
    auto signature = sign_base64(secret, message);
    ASSERT_TRUE(signature) << signature.error().chained_text();
    EXPECT_EQ(to_hex(base::decode_base64(*signature).value()), v.signature);
    EXPECT_EQ(signature->size(), 88u);

    auto key = verifying_key_from_base64(base::base64_encode(hex(v.public_key)));
    ASSERT_TRUE(key);
    EXPECT_EQ(to_hex(signing_key_from_base64(secret).value().verifying_key().bytes()),
              v.public_key);
    EXPECT_TRUE(verify_signature_base64(*key, message, *signature));

    auto tampered = message;
    tampered.push_back(0);
    auto refused = verify_signature_base64(*key, tampered, *signature);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().short_text(), "signature verification failed");
  }
}

TEST(Signature, ReportsEachKindOfBadInput) {
  const std::string seed31 = base::base64_encode(std::vector<std::uint8_t>(31, 1));
  const std::string seed33 = base::base64_encode(std::vector<std::uint8_t>(33, 1));
  EXPECT_EQ(signing_key_from_base64(seed31).error().short_text(), "bad identity key length");
  EXPECT_EQ(sign_base64(seed33, {}).error().short_text(), "bad identity key length");
  EXPECT_TRUE(sign_base64("*", {}).error().short_text().starts_with("invalid base64: "));

  EXPECT_EQ(verifying_key_from_base64(seed31).error().short_text(), "bad public key length");
  // y = 2 decodes to no point of the curve.
  std::vector<std::uint8_t> not_a_point(32, 0);
  not_a_point[0] = 2;
  EXPECT_EQ(verifying_key_from_base64(base::base64_encode(not_a_point)).error().short_text(),
            "signature error");

  const SigningKey signer(std::span<const std::uint8_t, 32>(hex(kVectors[0].seed).data(), 32));
  const VerifyingKey key = signer.verifying_key();
  auto signature = signer.sign(bytes_of("m"));
  const auto short_signature = std::vector<std::uint8_t>(signature.begin(), signature.end() - 1);
  EXPECT_EQ(verify_signature_base64(key, bytes_of("m"), base::base64_encode(short_signature))
                .error()
                .short_text(),
            "bad signature length");
  // The lenient reader takes the URL-safe form of the signature too.
  std::string url_safe = base::base64_encode(signature);
  for (char& c : url_safe)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  EXPECT_TRUE(verify_signature_base64(key, bytes_of("m"), url_safe + "\n"));
  // S at or above the group order is refused (RFC 8032 5.1.7).
  auto high_s = signature;
  high_s[63] |= 0xF0;
  EXPECT_FALSE(verify_signature_base64(key, bytes_of("m"), base::base64_encode(high_s)));
}

TEST(Signature, ChallengeMessageLayout) {
  const auto message = challenge_message("device-7", std::vector<std::uint8_t>{0x00, 0xFF});
  std::vector<std::uint8_t> expected(kChallengeLabel.begin(), kChallengeLabel.end());
  for (char c : std::string_view("device-7:"))
    expected.push_back(static_cast<std::uint8_t>(c));
  expected.push_back(0x00);
  expected.push_back(0xFF);
  EXPECT_EQ(message, expected);
  EXPECT_EQ(challenge_message("", {}).size(), 21u);
}

TEST(Digest, Sha256AndShortFingerprint) {
  // FIPS 180-4 example.
  EXPECT_EQ(to_hex(sha256(bytes_of("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_of_parts({bytes_of("a"), bytes_of("bc")}), sha256(bytes_of("abc")));
  // First 8 bytes of SHA-256("abc"), four groups of four lower-case digits.
  EXPECT_EQ(short_fingerprint(bytes_of("abc")), "ba78 16bf 8f01 cfea");
  // SHA-256 of the empty string starts e3b0c442 98fc1c14: leading zeros are kept in each group.
  EXPECT_EQ(short_fingerprint({}), "e3b0 c442 98fc 1c14");
  EXPECT_EQ(short_fingerprint(bytes_of("abc")).size(), 19u);
}

}  // namespace
}  // namespace zk::net
