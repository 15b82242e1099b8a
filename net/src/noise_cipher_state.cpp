#include "zk/net/noise_cipher_state.hpp"

namespace zk::net {

void CipherState::initialize_key(std::span<const std::uint8_t, kNoiseKeyLen> key) {
  key_ = Secret<kNoiseKeyLen>(key);
  nonce_ = 0;
  has_key_ = true;
}

Status CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad,
                                    std::span<const std::uint8_t> plaintext,
                                    std::vector<std::uint8_t>& out) {
  if (!has_key_) {
    out.insert(out.end(), plaintext.begin(), plaintext.end());
    return {};
  }
  if (nonce_ == kMaxNonce) return fail(Error::from_text("nonce exhausted"));
  chacha20poly1305_encrypt(key_.span(), noise_nonce(nonce_), ad, plaintext, out);
  ++nonce_;
  return {};
}

Status CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad,
                                    std::span<const std::uint8_t> ciphertext,
                                    std::vector<std::uint8_t>& out) {
  if (!has_key_) {
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    return {};
  }
  if (nonce_ == kMaxNonce) return fail(Error::from_text("nonce exhausted"));
  if (auto ok = chacha20poly1305_decrypt(key_.span(), noise_nonce(nonce_), ad, ciphertext, out);
      !ok) {
    return fail(Error::from_text("decryption failed"));
  }
  ++nonce_;
  return {};
}

}  // namespace zk::net
