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

Status CipherState::check_can_use() const {
  if (!has_key_) return fail(Error::from_text("no key for a transport message"));
  if (nonce_ == kMaxNonce) return fail(Error::from_text("nonce exhausted"));
  return {};
}

Status CipherState::encrypt_in_place(std::span<std::uint8_t> buffer) {
  if (auto ok = check_can_use(); !ok) return ok;
  chacha20poly1305_seal_in_place(key_.span(), noise_nonce(nonce_), {}, buffer);
  ++nonce_;
  return {};
}

Status CipherState::decrypt_in_place(std::span<std::uint8_t> message) {
  if (auto ok = check_can_use(); !ok) return ok;
  if (auto ok = chacha20poly1305_open_in_place(key_.span(), noise_nonce(nonce_), {}, message);
      !ok) {
    return fail(Error::from_text("decryption failed"));
  }
  ++nonce_;
  return {};
}

}  // namespace zk::net
