#include "zk/net/noise_symmetric_state.hpp"

#include <algorithm>

namespace zk::net {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

SymmetricState::SymmetricState(std::string_view protocol_name) {
  if (protocol_name.size() <= kNoiseHashLen) {
    std::copy(protocol_name.begin(), protocol_name.end(), h_.begin());
  } else {
    h_ = blake2s({bytes_of(protocol_name)});
  }
  ck_ = Secret<kNoiseHashLen>(std::span<const std::uint8_t, kNoiseHashLen>(h_));
}

void SymmetricState::mix_key(std::span<const std::uint8_t> input_key_material) {
  NoiseHkdfOutputs out = noise_hkdf(ck_.span(), input_key_material, 2);
  ck_ = std::move(out.first);
  cipher_.initialize_key(out.second.span());
}

void SymmetricState::mix_hash(std::span<const std::uint8_t> data) {
  h_ = blake2s({h_, data});
}

void SymmetricState::mix_key_and_hash(std::span<const std::uint8_t> input_key_material) {
  NoiseHkdfOutputs out = noise_hkdf(ck_.span(), input_key_material, 3);
  ck_ = std::move(out.first);
  mix_hash(out.second.span());
  cipher_.initialize_key(out.third.span());
}

Status SymmetricState::encrypt_and_hash(std::span<const std::uint8_t> plaintext,
                                        std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  if (auto ok = cipher_.encrypt_with_ad(h_, plaintext, out); !ok) return ok;
  mix_hash(std::span(out).subspan(start));
  return {};
}

Status SymmetricState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext,
                                        std::vector<std::uint8_t>& out) {
  if (auto ok = cipher_.decrypt_with_ad(h_, ciphertext, out); !ok) return ok;
  mix_hash(ciphertext);
  return {};
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
  NoiseHkdfOutputs out = noise_hkdf(ck_.span(), {}, 2);
  std::pair<CipherState, CipherState> states;
  states.first.initialize_key(out.first.span());
  states.second.initialize_key(out.second.span());
  return states;
}

}  // namespace zk::net
