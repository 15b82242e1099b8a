#include "zk/net/noise_handshake.hpp"

#include <array>

namespace zk::net {

enum class detail::NoiseToken : std::uint8_t { e, s, ee, es, se, psk };

namespace {

using Token = detail::NoiseToken;

constexpr std::array<Token, 1> kMessage1 = {Token::e};
constexpr std::array<Token, 4> kMessage2 = {Token::e, Token::ee, Token::s, Token::es};
constexpr std::array<Token, 2> kMessage3 = {Token::s, Token::se};
constexpr std::array<Token, 3> kMessage3Psk = {Token::s, Token::se, Token::psk};
constexpr int kMessageCount = 3;
// The most a message of these patterns adds to its payload: e, encrypted s and the tag.
constexpr std::size_t kMostOverhead = kNoiseDhLen + (kNoiseDhLen + kNoiseTagLen) + kNoiseTagLen;

std::span<const Token> tokens_of(NoisePattern pattern, int index) {
  switch (index) {
    case 0:
      return kMessage1;
    case 1:
      return kMessage2;
    default:
      return pattern == NoisePattern::kXXpsk3 ? std::span<const Token>(kMessage3Psk)
                                              : std::span<const Token>(kMessage3);
  }
}

std::string_view name_of(NoisePattern pattern) {
  return pattern == NoisePattern::kXXpsk3 ? kNoiseXxPsk3Name : kNoiseXxName;
}

std::span<const std::uint8_t, kNoiseDhLen> fixed(const NoisePublicKey& key) {
  return std::span<const std::uint8_t, kNoiseDhLen>(key);
}

}  // namespace

Result<HandshakeState> HandshakeState::create(const NoiseHandshakeConfig& config) {
  if (config.static_secret.size() != kNoiseDhLen) {
    return fail(Error::format("static key of {} bytes, expected {}", config.static_secret.size(),
                              kNoiseDhLen));
  }
  const bool wants_psk = config.pattern == NoisePattern::kXXpsk3;
  if (wants_psk != config.psk.has_value()) {
    return fail(Error::from_text(wants_psk ? "the XXpsk3 pattern needs a pre-shared key"
                                           : "the XX pattern takes no pre-shared key"));
  }
  if (config.psk && config.psk->size() != kNoiseKeyLen) {
    return fail(
        Error::format("pre-shared key of {} bytes, expected {}", config.psk->size(), kNoiseKeyLen));
  }
  if (config.ephemeral_secret && config.ephemeral_secret->size() != kNoiseDhLen) {
    return fail(Error::format("ephemeral key of {} bytes, expected {}",
                              config.ephemeral_secret->size(), kNoiseDhLen));
  }
  X25519KeyPair static_pair = x25519_keypair_from_secret(config.static_secret.first<kNoiseDhLen>());
  return HandshakeState(config, std::move(static_pair));
}

HandshakeState::HandshakeState(const NoiseHandshakeConfig& config, X25519KeyPair static_pair)
    : pattern_(config.pattern),
      role_(config.role),
      symmetric_(name_of(config.pattern)),
      static_(std::move(static_pair)),
      random_(config.random) {
  if (config.psk) psk_.emplace(config.psk->first<kNoiseKeyLen>());
  if (config.ephemeral_secret)
    fixed_ephemeral_.emplace(config.ephemeral_secret->first<kNoiseDhLen>());
  symmetric_.mix_hash(config.prologue);
}

bool HandshakeState::is_my_turn() const {
  if (is_finished()) return false;
  const bool initiator_writes = message_index_ % 2 == 0;
  return initiator_writes == (role_ == NoiseRole::kInitiator);
}

bool HandshakeState::is_finished() const {
  return message_index_ >= kMessageCount;
}

Status HandshakeState::check_can_go(bool writing) const {
  if (failed_) return fail(Error::from_text("the handshake has already failed"));
  if (is_finished()) return fail(Error::from_text("the handshake is already finished"));
  if (is_my_turn() != writing) {
    return fail(Error::from_text(writing ? "it is the peer's turn to send"
                                         : "it is this side's turn to send"));
  }
  return {};
}

Status HandshakeState::dh_into_key(std::span<const std::uint8_t, kNoiseDhLen> secret,
                                   std::span<const std::uint8_t, kNoiseDhLen> peer) {
  auto shared = x25519(secret, peer);
  if (!shared) return fail(std::move(shared.error()));
  symmetric_.mix_key(shared->span());
  return {};
}

Status HandshakeState::mix_shared_token(Token token) {
  const bool initiator = role_ == NoiseRole::kInitiator;
  switch (token) {
    case Token::ee:
      return dh_into_key(ephemeral_->secret.span(), fixed(*remote_ephemeral_));
    case Token::es:
      return initiator ? dh_into_key(ephemeral_->secret.span(), fixed(*remote_static_))
                       : dh_into_key(static_.secret.span(), fixed(*remote_ephemeral_));
    case Token::se:
      return initiator ? dh_into_key(static_.secret.span(), fixed(*remote_ephemeral_))
                       : dh_into_key(ephemeral_->secret.span(), fixed(*remote_static_));
    case Token::psk:
      symmetric_.mix_key_and_hash(psk_->span());
      return {};
    case Token::e:
    case Token::s:
      break;
  }
  return fail(Error::from_text("not a shared token"));
}

Result<std::vector<std::uint8_t>> HandshakeState::write_message(
    std::span<const std::uint8_t> payload) {
  if (auto ok = check_can_go(true); !ok) return fail(std::move(ok.error()));
  if (payload.size() > kNoiseMaxMessageLen - kMostOverhead) {
    return fail(Error::format("payload of {} bytes does not fit a Noise message", payload.size()));
  }
  // A half-written message leaves the state unusable: nothing may be retried with its keys.
  failed_ = true;
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + kMostOverhead);
  for (Token token : tokens_of(pattern_, message_index_)) {
    Status step;
    switch (token) {
      case Token::e: {
        ephemeral_ = fixed_ephemeral_ ? x25519_keypair_from_secret(fixed_ephemeral_->span())
                                      : x25519_generate(random_);
        fixed_ephemeral_.reset();
        out.insert(out.end(), ephemeral_->public_key.begin(), ephemeral_->public_key.end());
        symmetric_.mix_hash(ephemeral_->public_key);
        if (pattern_ == NoisePattern::kXXpsk3) symmetric_.mix_key(ephemeral_->public_key);
        break;
      }
      case Token::s:
        step = symmetric_.encrypt_and_hash(static_.public_key, out);
        break;
      case Token::ee:
      case Token::es:
      case Token::se:
      case Token::psk:
        step = mix_shared_token(token);
        break;
    }
    if (!step) return fail(std::move(step.error()));
  }
  if (auto ok = symmetric_.encrypt_and_hash(payload, out); !ok) return fail(std::move(ok.error()));
  ++message_index_;
  failed_ = false;
  return out;
}

Result<std::vector<std::uint8_t>> HandshakeState::read_message(
    std::span<const std::uint8_t> message) {
  if (auto ok = check_can_go(false); !ok) return fail(std::move(ok.error()));
  if (message.size() > kNoiseMaxMessageLen) {
    return fail(
        Error::format("message of {} bytes is longer than a Noise message", message.size()));
  }
  failed_ = true;
  std::size_t pos = 0;
  auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
    if (message.size() - pos < n) return std::nullopt;
    auto part = message.subspan(pos, n);
    pos += n;
    return part;
  };
  for (Token token : tokens_of(pattern_, message_index_)) {
    Status step;
    switch (token) {
      case Token::e: {
        auto part = take(kNoiseDhLen);
        if (!part) return fail(Error::from_text("message is too short"));
        remote_ephemeral_.emplace();
        std::copy(part->begin(), part->end(), remote_ephemeral_->begin());
        symmetric_.mix_hash(*remote_ephemeral_);
        if (pattern_ == NoisePattern::kXXpsk3) symmetric_.mix_key(*remote_ephemeral_);
        break;
      }
      case Token::s: {
        auto part = take(symmetric_.has_key() ? kNoiseDhLen + kNoiseTagLen : kNoiseDhLen);
        if (!part) return fail(Error::from_text("message is too short"));
        std::vector<std::uint8_t> key;
        step = symmetric_.decrypt_and_hash(*part, key);
        if (step) {
          remote_static_.emplace();
          std::copy(key.begin(), key.end(), remote_static_->begin());
        }
        break;
      }
      case Token::ee:
      case Token::es:
      case Token::se:
      case Token::psk:
        step = mix_shared_token(token);
        break;
    }
    if (!step) return fail(std::move(step.error()));
  }
  std::vector<std::uint8_t> payload;
  if (auto ok = symmetric_.decrypt_and_hash(message.subspan(pos), payload); !ok) {
    return fail(std::move(ok.error()));
  }
  ++message_index_;
  failed_ = false;
  return payload;
}

Result<TransportState> HandshakeState::into_transport() && {
  if (failed_) return fail(Error::from_text("the handshake has already failed"));
  if (!is_finished()) return fail(Error::from_text("the handshake is not finished"));
  auto [first, second] = symmetric_.split();
  if (role_ == NoiseRole::kInitiator) return TransportState(std::move(first), std::move(second));
  return TransportState(std::move(second), std::move(first));
}

}  // namespace zk::net
