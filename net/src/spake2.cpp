#include "zk/net/spake2.hpp"

#include <sodium.h>

#include <algorithm>

#include "sodium_init.hpp"
#include "zk/net/digest.hpp"

namespace zk::net {
namespace {

using Element = std::array<std::uint8_t, 32>;

// python3-spake2's M and N: arbitrary_element(b"M") and arbitrary_element(b"N"), points of the
// prime-order subgroup whose discrete logarithms nobody knows.
constexpr Element kM = {0x15, 0xcf, 0xd1, 0x8e, 0x38, 0x59, 0x52, 0x98, 0x2b, 0x6a, 0x8f,
                        0x8c, 0x78, 0x54, 0x96, 0x3b, 0x58, 0xe3, 0x43, 0x88, 0xc8, 0xe6,
                        0xda, 0xe8, 0x91, 0xdb, 0x75, 0x64, 0x81, 0xa0, 0x23, 0x12};
constexpr Element kN = {0xf0, 0x4f, 0x2e, 0x7e, 0xb7, 0x34, 0xb2, 0xa8, 0xf8, 0xb4, 0x72,
                        0xea, 0xf9, 0xc3, 0xc6, 0x32, 0x57, 0x6a, 0xc6, 0x4a, 0xea, 0x65,
                        0x0b, 0x49, 0x6a, 0x8a, 0x20, 0xff, 0x00, 0xe5, 0x83, 0xc3};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reduces a big-endian number (as python's int.from_bytes(..., "big") reads it) modulo the
// group order; libsodium reduces 64 little-endian bytes.
Secret<32> reduce_big_endian(std::span<const std::uint8_t> big_endian) {
  Secret<64> wide;
  std::reverse_copy(big_endian.begin(), big_endian.end(), wide.data());
  Secret<32> scalar;
  crypto_core_ed25519_scalar_reduce(scalar.data(), wide.data());
  return scalar;
}

// HKDF-SHA256 (RFC 5869) with an empty salt and the info "SPAKE2 pw", 48 bytes, as
// python3-spake2's password_to_scalar expands the password before reducing it.
Secret<32> password_to_scalar(std::span<const std::uint8_t> password) {
  constexpr std::string_view kInfo = "SPAKE2 pw";
  const std::array<std::uint8_t, 32> zero_salt{};
  Secret<32> prk;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, zero_salt.data(), zero_salt.size());
  crypto_auth_hmacsha256_update(&state, password.data(), password.size());
  crypto_auth_hmacsha256_final(&state, prk.data());

  Secret<64> okm;  // 48 bytes used
  Secret<32> block;
  for (std::uint8_t counter = 1; counter <= 2; ++counter) {
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    if (counter == 2) crypto_auth_hmacsha256_update(&state, block.data(), block.size());
    crypto_auth_hmacsha256_update(&state, bytes_of(kInfo).data(), kInfo.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    const std::size_t offset = (counter - 1) * 32u;
    std::copy_n(block.data(), counter == 1 ? 32 : 16, okm.data() + offset);
  }
  sodium_memzero(&state, sizeof state);
  return reduce_big_endian(std::span<const std::uint8_t>(okm.data(), 48));
}

}  // namespace

Result<Spake2> Spake2::start(Spake2Side side, std::span<const std::uint8_t> password,
                             std::string_view identity_a, std::string_view identity_b,
                             const RandomFill& random) {
  detail::ensure_sodium();
  Spake2 s;
  s.side_ = side;
  s.password_scalar_ = password_to_scalar(password);
  Sha256Digest password_hash = sha256(password);
  s.password_hash_ = Secret<32>(std::span<const std::uint8_t, 32>(password_hash));
  sodium_memzero(password_hash.data(), password_hash.size());
  s.identity_a_hash_ = sha256(bytes_of(identity_a));
  s.identity_b_hash_ = sha256(bytes_of(identity_b));

  Secret<64> entropy;
  random(entropy.mutable_span());
  s.scalar_ = reduce_big_endian(entropy.span());

  const Element& blinding = side == Spake2Side::kA ? kM : kN;
  // pw * M (or N) is password-equivalent: it is wiped with the other intermediates.
  Secret<32> own, blind;
  Element element{};
  // Both fail only for a zero scalar, which 512 random bits or a hashed password never reduce to
  // in practice; the check keeps an identity element off the wire all the same.
  if (crypto_scalarmult_ed25519_base_noclamp(own.data(), s.scalar_.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(blind.data(), s.password_scalar_.data(), blinding.data()) !=
          0 ||
      crypto_core_ed25519_add(element.data(), own.data(), blind.data()) != 0) {
    return fail(Error::from_text("SPAKE2 could not make its message"));
  }
  s.message_[0] = static_cast<std::uint8_t>(side);
  std::copy(element.begin(), element.end(), s.message_.begin() + 1);
  return s;
}

Result<Secret<kSpake2KeyLen>> Spake2::finish(std::span<const std::uint8_t> peer_message) {
  if (finished_) return fail(Error::from_text("SPAKE2 exchange already finished"));
  finished_ = true;
  if (peer_message.size() != kSpake2MessageLen) {
    return fail(Error::format("SPAKE2 message of {} bytes, expected {}", peer_message.size(),
                              kSpake2MessageLen));
  }
  const auto peer_side = static_cast<Spake2Side>(peer_message[0]);
  const Spake2Side expected = side_ == Spake2Side::kA ? Spake2Side::kB : Spake2Side::kA;
  if (peer_side != expected) {
    return fail(Error::from_text("SPAKE2 message is not from the other side"));
  }
  const auto peer = peer_message.subspan<1, 32>();
  if (crypto_core_ed25519_is_valid_point(peer.data()) != 1) {
    return fail(Error::from_text("SPAKE2 message is not a valid point"));
  }
  const auto own = std::span<const std::uint8_t>(message_).subspan<1, 32>();
  if (equal_in_constant_time(peer, own)) {
    return fail(Error::from_text("SPAKE2 message reflects our own"));
  }

  // K = x * (peer - pw * unblinding), with the peer's blinding taken out.
  const Element& unblinding = side_ == Spake2Side::kA ? kN : kM;
  Secret<32> negated;
  crypto_core_ed25519_scalar_negate(negated.data(), password_scalar_.data());
  Secret<32> unblind, base, shared;
  if (crypto_scalarmult_ed25519_noclamp(unblind.data(), negated.data(), unblinding.data()) != 0 ||
      crypto_core_ed25519_add(base.data(), peer.data(), unblind.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(shared.data(), scalar_.data(), base.data()) != 0) {
    // The peer's element equals pw * unblinding, or the product is the identity.
    return fail(Error::from_text("SPAKE2 message gives no shared element"));
  }

  const auto x_message = side_ == Spake2Side::kA ? own : peer;
  const auto y_message = side_ == Spake2Side::kA ? peer : own;
  Sha256Digest key = sha256_of_parts({password_hash_.span(), identity_a_hash_, identity_b_hash_,
                                      x_message, y_message, shared.span()});
  Secret<kSpake2KeyLen> out{std::span<const std::uint8_t, 32>(key)};
  sodium_memzero(key.data(), key.size());
  scalar_.clear();
  return out;
}

}  // namespace zk::net
