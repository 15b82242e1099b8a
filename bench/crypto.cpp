// Costs of the handshake's cryptography on one core: the password hash a controller pays once
// per attempt, whole Noise handshakes (both sides), one SPAKE2 exchange (both sides), and the
// secure channel's cipher on its largest chunks.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "zk/net/labels.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/noise_handshake.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/spake2.hpp"

namespace {

using namespace zk::net;

void BM_PasswordKey(benchmark::State& state) {
  const std::array<std::uint8_t, kPasswordSaltLen> salt{};
  for (auto _ : state) {
    auto key = password_key("abcdefghj", salt);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_PasswordKey)->Unit(benchmark::kMillisecond);

void run_handshake(benchmark::State& state, NoisePattern pattern) {
  const X25519KeyPair init_static = x25519_generate();
  const X25519KeyPair resp_static = x25519_generate();
  const std::vector<std::uint8_t> prologue(32, 1);
  const std::vector<std::uint8_t> psk(32, 2);
  for (auto _ : state) {
    NoiseHandshakeConfig config;
    config.pattern = pattern;
    config.prologue = prologue;
    if (pattern == NoisePattern::kXXpsk3) config.psk = std::span<const std::uint8_t>(psk);
    config.static_secret = init_static.secret.span();
    auto init = HandshakeState::create(config);
    config.role = NoiseRole::kResponder;
    config.static_secret = resp_static.secret.span();
    auto resp = HandshakeState::create(config);
    bool ok = init && resp;
    ok = ok && resp->read_message(init->write_message({}).value()).has_value();
    ok = ok && init->read_message(resp->write_message({}).value()).has_value();
    ok = ok && resp->read_message(init->write_message({}).value()).has_value();
    auto a = std::move(*init).into_transport();
    auto b = std::move(*resp).into_transport();
    if (!ok || !a || !b) state.SkipWithError("handshake failed");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_NoiseXXHandshake(benchmark::State& state) {
  run_handshake(state, NoisePattern::kXX);
}
BENCHMARK(BM_NoiseXXHandshake);

void BM_NoiseXXpsk3Handshake(benchmark::State& state) {
  run_handshake(state, NoisePattern::kXXpsk3);
}
BENCHMARK(BM_NoiseXXpsk3Handshake);

void BM_Spake2Exchange(benchmark::State& state) {
  const std::vector<std::uint8_t> password(kPasswordKeyLen, 3);
  for (auto _ : state) {
    auto a = Spake2::start(Spake2Side::kA, password, kSpake2IdentityA, kSpake2IdentityB);
    auto b = Spake2::start(Spake2Side::kB, password, kSpake2IdentityA, kSpake2IdentityB);
    if (!a || !b) {
      state.SkipWithError("SPAKE2 start failed");
      break;
    }
    auto ka = a->finish(b->message());
    auto kb = b->finish(a->message());
    if (!ka || !kb) state.SkipWithError("SPAKE2 finish failed");
    benchmark::DoNotOptimize(ka);
    benchmark::DoNotOptimize(kb);
  }
}
BENCHMARK(BM_Spake2Exchange);

// The secure channel's largest chunk: a flag byte and 65,000 message bytes, one transport
// message each, through the transport state that counts the nonces.
void BM_TransportEncrypt(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  CipherState send;
  const std::array<std::uint8_t, kNoiseKeyLen> key{};
  send.initialize_key(key);
  TransportState transport(send, CipherState());
  const std::vector<std::uint8_t> plaintext(chunk, 0x5A);
  std::vector<std::uint8_t> out;
  out.reserve(chunk + kNoiseTagLen);
  for (auto _ : state) {
    out.clear();
    if (!transport.encrypt(plaintext, out)) state.SkipWithError("encrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
}
BENCHMARK(BM_TransportEncrypt)->Arg(65001)->Arg(1024);

void BM_ChaCha20Poly1305Decrypt(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const std::array<std::uint8_t, kNoiseKeyLen> key{};
  const std::vector<std::uint8_t> plaintext(chunk, 0x5A);
  std::vector<std::uint8_t> sealed;
  chacha20poly1305_encrypt(key, noise_nonce(0), {}, plaintext, sealed);
  std::vector<std::uint8_t> out;
  out.reserve(chunk);
  for (auto _ : state) {
    out.clear();
    // The same nonce each round: decryption cost without re-sealing in the loop.
    if (!chacha20poly1305_decrypt(key, noise_nonce(0), {}, sealed, out)) {
      state.SkipWithError("decrypt failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
}
BENCHMARK(BM_ChaCha20Poly1305Decrypt)->Arg(65001)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
