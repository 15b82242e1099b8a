#include "zk/net/device_keys.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/signature.hpp"

namespace zk::net {
namespace {

TEST(DeviceKeys, GeneratesUsableDistinctKeys) {
  const DeviceKeys keys = DeviceKeys::generate();
  for (const std::string* text : {&keys.identity_secret, &keys.noise_secret, &keys.noise_public}) {
    EXPECT_EQ(text->size(), 44u);
    EXPECT_EQ(base::decode_base64(*text).value().size(), 32u);
  }
  // The Noise public key belongs to the Noise secret.
  const auto secret = base::decode_base64(keys.noise_secret).value();
  const auto pair =
      x25519_keypair_from_secret(std::span<const std::uint8_t, 32>(secret.data(), 32));
  EXPECT_EQ(base::base64_encode(pair.public_key), keys.noise_public);
  // The identity signs.
  auto signature = sign_base64(keys.identity_secret, testing::bytes_of("hello"));
  ASSERT_TRUE(signature);
  auto verifying = signing_key_from_base64(keys.identity_secret).value().verifying_key();
  EXPECT_TRUE(verify_signature_base64(verifying, testing::bytes_of("hello"), *signature));

  const DeviceKeys other = DeviceKeys::generate();
  EXPECT_NE(other.identity_secret, keys.identity_secret);
  EXPECT_NE(other.noise_secret, keys.noise_secret);
}

}  // namespace
}  // namespace zk::net
