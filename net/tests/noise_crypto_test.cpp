#include "zk/net/noise_crypto.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"

namespace zk::net {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::to_hex;

template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const std::vector<std::uint8_t>& v) {
  return std::span<const std::uint8_t, N>(v.data(), N);
}

TEST(NoiseCrypto, Blake2sKnownAnswers) {
  // RFC 7693 appendix B.
  EXPECT_EQ(to_hex(blake2s({bytes_of("abc")})),
            "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
  // Parts hash as their concatenation.
  EXPECT_EQ(blake2s({bytes_of("a"), bytes_of(""), bytes_of("bc")}), blake2s({bytes_of("abc")}));
  // HMAC over a key longer than the 64-byte block hashes the key first (RFC 2104).
  const std::vector<std::uint8_t> long_key(100, 0x42);
  EXPECT_EQ(hmac_blake2s(long_key, {bytes_of("m")}),
            hmac_blake2s(blake2s({long_key}), {bytes_of("m")}));
  EXPECT_NE(hmac_blake2s(bytes_of("k1"), {bytes_of("m")}),
            hmac_blake2s(bytes_of("k2"), {bytes_of("m")}));
}

TEST(NoiseCrypto, X25519KnownAnswers) {
  // RFC 7748 section 5.2, first vector.
  auto shared =
      x25519(fixed<32>(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4")),
             fixed<32>(hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")));
  ASSERT_TRUE(shared);
  EXPECT_EQ(to_hex(shared->span()),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

  // RFC 7748 section 6.1.
  const auto alice_secret = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob_secret = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const X25519KeyPair alice = x25519_keypair_from_secret(fixed<32>(alice_secret));
  const X25519KeyPair bob = x25519_keypair_from_secret(fixed<32>(bob_secret));
  EXPECT_EQ(to_hex(alice.public_key),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob.public_key),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  auto k1 = x25519(alice.secret.span(), bob.public_key);
  auto k2 = x25519(bob.secret.span(), alice.public_key);
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(to_hex(k1->span()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(to_hex(k2->span()), to_hex(k1->span()));
}

TEST(NoiseCrypto, X25519RefusesLowOrderPoints) {
  const auto secret = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  // The zero point and the point of order 8 from the usual blacklist both give all zeros.
  for (const char* point : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000000",
                            "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    EXPECT_FALSE(x25519(fixed<32>(secret), fixed<32>(hex(point)))) << point;
  }
}

TEST(NoiseCrypto, ChaCha20Poly1305KnownAnswer) {
  // RFC 8439 section 2.8.2.
  const auto key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  AeadNonce nonce;
  const auto nonce_bytes = hex("070000004041424344454647");
  std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
  const auto ad = hex("50515253c0c1c2c3c4c5c6c7");
  const auto plaintext = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.");
  const std::string expected =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da"
      "92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585"
      "808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691";
  std::vector<std::uint8_t> sealed = {0xAA};  // output is appended
  chacha20poly1305_encrypt(fixed<32>(key), nonce, ad, plaintext, sealed);
  EXPECT_EQ(to_hex(std::span(sealed).subspan(1)), expected);

  std::vector<std::uint8_t> opened;
  ASSERT_TRUE(
      chacha20poly1305_decrypt(fixed<32>(key), nonce, ad, std::span(sealed).subspan(1), opened));
  EXPECT_EQ(opened, plaintext);

  sealed.back() ^= 1;
  opened.clear();
  EXPECT_FALSE(
      chacha20poly1305_decrypt(fixed<32>(key), nonce, ad, std::span(sealed).subspan(1), opened));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(chacha20poly1305_decrypt(fixed<32>(key), nonce, ad, hex("00112233"), opened));
}

TEST(NoiseCrypto, NonceIsZeroPrefixedLittleEndian) {
  EXPECT_EQ(to_hex(noise_nonce(0)), "000000000000000000000000");
  EXPECT_EQ(to_hex(noise_nonce(0x0807060504030201)), "000000000102030405060708");
}

}  // namespace
}  // namespace zk::net
