#include "zk/net/device_keys.hpp"

#include "zk/base/base64.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/random.hpp"
#include "zk/net/signature.hpp"

namespace zk::net {

DeviceKeys DeviceKeys::generate() {
  Secret<kEd25519SeedLen> seed;
  os_random(seed.mutable_span());
  const X25519KeyPair noise = x25519_generate();
  return DeviceKeys{
      .identity_secret = base::base64_encode(seed.span()),
      .noise_secret = base::base64_encode(noise.secret.span()),
      .noise_public = base::base64_encode(noise.public_key),
  };
}

}  // namespace zk::net
