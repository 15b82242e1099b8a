#include "zk/net/noise_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <memory>

#include "sodium_init.hpp"
#include "zk/base/panic.hpp"

namespace zk::net {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once: fetching by name takes the provider store's lock on every call.
const EVP_MD* blake2s_md() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr));
  if (!md) zk::panic("OpenSSL has no BLAKE2S-256");
  return md.get();
}

// An HMAC context with its digest set, copied for every use so the digest is looked up once.
const EVP_MAC_CTX* hmac_template() {
  static const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx = [] {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) zk::panic("OpenSSL has no HMAC");
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> c(EVP_MAC_CTX_new(mac.get()));
    char digest[] = "BLAKE2S-256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    if (!c || EVP_MAC_CTX_set_params(c.get(), params) != 1) {
      zk::panic("OpenSSL cannot make HMAC-BLAKE2S-256");
    }
    return c;
  }();
  return ctx.get();
}

}  // namespace

AeadNonce noise_nonce(std::uint64_t counter) {
  AeadNonce nonce{};
  for (int i = 0; i < 8; ++i)
    nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

NoiseHash blake2s(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  NoiseHash out{};
  unsigned int len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), blake2s_md(), nullptr) == 1;
  for (auto part : parts) {
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == out.size();
  if (!ok) zk::panic("BLAKE2s digest failed");
  return out;
}

NoiseHash hmac_blake2s(std::span<const std::uint8_t> key,
                       std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_dup(hmac_template()));
  NoiseHash out{};
  std::size_t len = 0;
  bool ok = ctx && EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr) == 1;
  for (auto part : parts) {
    ok = ok && EVP_MAC_update(ctx.get(), part.data(), part.size()) == 1;
  }
  ok = ok && EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1 && len == out.size();
  if (!ok) zk::panic("HMAC-BLAKE2s failed");
  return out;
}

NoiseHkdfOutputs noise_hkdf(std::span<const std::uint8_t> chaining_key,
                            std::span<const std::uint8_t> input_key_material, int outputs) {
  Secret<kNoiseHashLen> temp_key(std::span<const std::uint8_t, kNoiseHashLen>(
      hmac_blake2s(chaining_key, {input_key_material})));
  NoiseHkdfOutputs out;
  const std::uint8_t one = 0x01, two = 0x02, three = 0x03;
  NoiseHash block = hmac_blake2s(temp_key.span(), {std::span(&one, 1)});
  out.first = Secret<kNoiseHashLen>(std::span<const std::uint8_t, kNoiseHashLen>(block));
  block = hmac_blake2s(temp_key.span(), {out.first.span(), std::span(&two, 1)});
  out.second = Secret<kNoiseHashLen>(std::span<const std::uint8_t, kNoiseHashLen>(block));
  if (outputs >= 3) {
    block = hmac_blake2s(temp_key.span(), {out.second.span(), std::span(&three, 1)});
    out.third = Secret<kNoiseHashLen>(std::span<const std::uint8_t, kNoiseHashLen>(block));
  }
  wipe(block.data(), block.size());
  return out;
}

X25519KeyPair x25519_keypair_from_secret(std::span<const std::uint8_t, kNoiseDhLen> secret) {
  detail::ensure_sodium();
  X25519KeyPair pair;
  pair.secret = Secret<kNoiseDhLen>(secret);
  // Fails only for a result of all zeros, which no clamped scalar times the base point gives.
  if (crypto_scalarmult_base(pair.public_key.data(), pair.secret.data()) != 0) {
    zk::panic("noise keypair");
  }
  return pair;
}

X25519KeyPair x25519_generate(const RandomFill& random) {
  Secret<kNoiseDhLen> secret;
  random(secret.mutable_span());
  return x25519_keypair_from_secret(secret.span());
}

Result<Secret<kNoiseDhLen>> x25519(std::span<const std::uint8_t, kNoiseDhLen> secret,
                                   std::span<const std::uint8_t, kNoiseDhLen> peer_public) {
  detail::ensure_sodium();
  Secret<kNoiseDhLen> shared;
  if (crypto_scalarmult(shared.data(), secret.data(), peer_public.data()) != 0) {
    return fail(Error::from_text("the peer's public key is of low order"));
  }
  return shared;
}

void chacha20poly1305_seal_in_place(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                    const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                    std::span<std::uint8_t> buffer) {
  detail::ensure_sodium();
  const std::size_t plaintext = buffer.size() - kNoiseTagLen;
  // libsodium seals over its own input: the stream is XORed in place, then the tag goes after.
  crypto_aead_chacha20poly1305_ietf_encrypt(buffer.data(), nullptr, buffer.data(), plaintext,
                                            ad.data(), ad.size(), nullptr, nonce.data(),
                                            key.data());
}

Status chacha20poly1305_open_in_place(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                      const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                      std::span<std::uint8_t> message) {
  detail::ensure_sodium();
  if (message.size() < kNoiseTagLen) {
    return fail(Error::from_text("ciphertext shorter than its tag"));
  }
  // The tag is checked over the ciphertext before anything is decrypted, so a refused message
  // stays untouched.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(message.data(), nullptr, nullptr, message.data(),
                                                message.size(), ad.data(), ad.size(), nonce.data(),
                                                key.data()) != 0) {
    return fail(Error::from_text("authentication tag does not match"));
  }
  return {};
}

void chacha20poly1305_encrypt(std::span<const std::uint8_t, kNoiseKeyLen> key,
                              const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                              std::span<const std::uint8_t> plaintext,
                              std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.insert(out.end(), plaintext.begin(), plaintext.end());
  out.resize(out.size() + kNoiseTagLen);
  chacha20poly1305_seal_in_place(key, nonce, ad, std::span(out).subspan(start));
}

Status chacha20poly1305_decrypt(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                std::span<const std::uint8_t> ciphertext,
                                std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  if (auto opened = chacha20poly1305_open_in_place(key, nonce, ad, std::span(out).subspan(start));
      !opened) {
    out.resize(start);
    return opened;
  }
  out.resize(out.size() - kNoiseTagLen);
  return {};
}

}  // namespace zk::net
