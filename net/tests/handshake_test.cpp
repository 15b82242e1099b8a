// Both sides of the handshake against each other, against tampering relays and against scripted
// peers that break the rules.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async_runner.hpp"
#include "handshake_test_peers.hpp"
#include "zk/net/handshake_derive.hpp"
#include "zk/net/handshake_frames.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zk/net/labels.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/net/spake2.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using namespace testing;
using proto::HandshakeError;
using secure::AcceptedPeer;
using secure::ConnectedHost;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  Result<ConnectedHost> controller;
  Result<AcceptedPeer> host;
};

secure::ConnectCredential password(std::string text) {
  return secure::PasswordCredential{std::move(text)};
}

secure::ConnectCredential ticket(SignedTicket t) {
  return secure::TicketCredential{std::move(t)};
}

// What a relay does with the frame number `index` (from 0) of one direction: pass it on,
// change it, or stop and close both directions.
using Tamper = std::function<std::optional<Bytes>(int index, Bytes frame)>;

asio::awaitable<int> pump(std::unique_ptr<CarrierReader> from, std::unique_ptr<CarrierWriter> to,
                          Tamper tamper) {
  int index = 0;
  for (;; ++index) {
    auto frame = co_await from->read_frame(kMaxFrame);
    if (!frame) break;
    std::optional<Bytes> out = tamper ? tamper(index, std::move(*frame)) : std::move(*frame);
    if (!out) break;
    if (!co_await to->write_frame(*out)) break;
  }
  co_return index;
}

struct HandshakeRun {
  AsyncRunner runner{3};
  // Frames that went through, per direction, when a relay sits between the two.
  std::optional<AsyncRunner::Handle<int>> to_host;
  std::optional<AsyncRunner::Handle<int>> to_controller;

  Outcome handshake(secure::HostHandshakeConfig config, secure::ConnectCredential credential,
                    std::optional<Bytes> expected_host_key = std::nullopt,
                    Tamper controller_frames = nullptr, Tamper host_frames = nullptr,
                    bool relay = false) {
    auto [controller_side, host_side] = testsupport::memory_carrier_pair(runner.executor());
    if (relay || controller_frames || host_frames) {
      auto [c2, r1] = testsupport::memory_carrier_pair(runner.executor());
      auto [r2, h2] = testsupport::memory_carrier_pair(runner.executor());
      to_host = runner.start(pump(std::move(r1.reader), std::move(r2.writer), controller_frames));
      to_controller = runner.start(pump(std::move(r2.reader), std::move(r1.writer), host_frames));
      controller_side = std::move(c2);
      host_side = std::move(h2);
    }
    auto host = runner.start(secure::accept(std::move(host_side), std::move(config)));
    auto controller =
        runner.start(secure::connect(std::move(controller_side), "Ann", controller_static_key(),
                                     std::move(credential), std::move(expected_host_key)));
    auto c = controller.get();
    auto h = host.get();
    return {std::move(c), std::move(h)};
  }
};

const HandshakeError* kind_of(const Error& e) {
  return proto::find_handshake_error(e);
}

asio::awaitable<bool> exchange(SecureChannel& a, SecureChannel& b) {
  const Bytes ping{1, 2, 3};
  if (!co_await a.sender.send_bytes(ping)) co_return false;
  auto got = co_await b.receiver.recv_bytes();
  if (!got || *got != ping) co_return false;
  const Bytes empty;
  if (!co_await b.sender.send_bytes(empty)) co_return false;
  auto back = co_await a.receiver.recv_bytes();
  co_return back && back->empty();
}

TEST(Handshake, PasswordSlots) {
  struct Case {
    const char* name;
    const char* typed;
    bool same_keys;
    std::uint8_t slot;
  };
  const Case cases[] = {
      {"one-time password as shown", "  ABC DEF GHJ ", false, 0},
      {"one-time password as stored", kOneTimePassword, false, 0},
      {"unattended password", kUnattendedPassword, false, 1},
      {"both slots hold the same key", kOneTimePassword, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeRun run;
    auto config = password_host();
    if (c.same_keys) config.slot_keys[1] = slot_key(kOneTimePassword);
    auto out = run.handshake(std::move(config), password(c.typed));
    ASSERT_TRUE(out.controller) << out.controller.error().chained_text();
    ASSERT_TRUE(out.host) << out.host.error().chained_text();
    EXPECT_EQ(out.controller->level, proto::AccessLevel::Control);
    EXPECT_EQ(out.host->auth, secure::PeerAuth::password(c.slot));
    EXPECT_EQ(out.host->level, proto::AccessLevel::Control);
    EXPECT_EQ(out.host->peer_name, "Ann");
    EXPECT_EQ(out.host->peer_key, public_key_of(controller_static_key()));
    EXPECT_EQ(out.host->ticket_extra, 2);
    EXPECT_FALSE(out.host->ticket_subject);
    EXPECT_EQ(out.controller->host_key, public_key_of(host_static_key()));
    EXPECT_EQ(out.controller->host_hello.device_name, "front-desk");
    EXPECT_EQ(out.controller->host_hello.slot_count, 2);
    EXPECT_EQ(out.controller->peer_version.protocol, 18);
    EXPECT_EQ(out.host->peer_version.version, std::optional<std::string>("0.43.0"));
    EXPECT_TRUE(run.runner.run(exchange(out.controller->channel, out.host->channel)));
  }
}

TEST(Handshake, WrongPasswordEndsBothSidesAsWrongPassword) {
  HandshakeRun run;
  auto out = run.handshake(password_host(), password("not it"));
  ASSERT_FALSE(out.controller);
  ASSERT_FALSE(out.host);
  ASSERT_NE(kind_of(out.controller.error()), nullptr);
  EXPECT_TRUE(kind_of(out.controller.error())->is<HandshakeError::WrongPassword>());
  ASSERT_NE(kind_of(out.host.error()), nullptr);
  EXPECT_TRUE(kind_of(out.host.error())->is<HandshakeError::WrongPassword>());
  EXPECT_EQ(out.controller.error().short_text(), "wrong password");
}

TEST(Handshake, HostWithoutSlotsRefusesPasswords) {
  HandshakeRun run;
  auto out = run.handshake(ticket_host(TestServer{}), password(kOneTimePassword));
  ASSERT_FALSE(out.controller);
  ASSERT_FALSE(out.host);
  EXPECT_EQ(out.controller.error().short_text(), "connection rejected: password access disabled");
  EXPECT_EQ(*kind_of(out.host.error()), HandshakeError::rejected("password access disabled"));
}

TEST(Handshake, TicketAccess) {
  TestServer server;
  for (bool with_extra : {false, true}) {
    SCOPED_TRACE(with_extra);
    HandshakeRun run;
    // The server may put one byte after the claims; it is signed with them.
    Bytes body = proto::encode(good_claims());
    if (with_extra) body.push_back(1);
    const SignedTicket t = server.issue_body(body);
    auto out = run.handshake(ticket_host(server), ticket(t));
    ASSERT_TRUE(out.controller) << out.controller.error().chained_text();
    ASSERT_TRUE(out.host) << out.host.error().chained_text();
    EXPECT_EQ(out.controller->level, proto::AccessLevel::Manage);
    EXPECT_EQ(out.host->auth, secure::PeerAuth::ticket());
    EXPECT_EQ(out.host->level, proto::AccessLevel::Manage);
    EXPECT_EQ(out.host->ticket_subject, std::optional<std::string>("helper@example.org"));
    EXPECT_EQ(out.host->ticket_extra, with_extra ? 1 : 2);
    EXPECT_TRUE(run.runner.run(exchange(out.controller->channel, out.host->channel)));
  }
}

TEST(Handshake, RefusedTicketsReachTheControllerWithTheHostsReason) {
  TestServer server;
  struct Case {
    const char* name;
    std::function<void(TicketClaims&)> change;
    bool check_session;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {"another device", [](TicketClaims& c) { c.device_id = "11B22C33D44E"; }, true,
       "ticket is for another device"},
      {"another session", [](TicketClaims& c) { c.session_id = "session-8"; }, true,
       "ticket is for another session"},
      {"another session, not checked", [](TicketClaims& c) { c.session_id = "session-8"; }, false,
       ""},
      {"device checked before session",
       [](TicketClaims& c) {
         c.device_id = "11B22C33D44E";
         c.session_id = "x";
       },
       true, "ticket is for another device"},
      {"controller key one byte off", [](TicketClaims& c) { c.controller_key[31] ^= 1; }, true,
       "ticket not bound to this controller key"},
      {"controller key one byte short", [](TicketClaims& c) { c.controller_key.pop_back(); }, true,
       "ticket not bound to this controller key"},
      {"expired", [](TicketClaims& c) { c.expires_at = 1000; }, true, "ticket expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeRun run;
    TicketClaims claims = good_claims();
    c.change(claims);
    auto out = run.handshake(ticket_host(server, c.check_session), ticket(server.issue(claims)));
    if (c.reason.empty()) {
      EXPECT_TRUE(out.controller && out.host);
      continue;
    }
    ASSERT_FALSE(out.controller);
    ASSERT_FALSE(out.host);
    EXPECT_EQ(out.controller.error().short_text(), "connection rejected: " + c.reason);
    EXPECT_EQ(*kind_of(out.controller.error()), HandshakeError::rejected(c.reason));
    EXPECT_EQ(*kind_of(out.host.error()), HandshakeError::rejected(c.reason));
  }
}

TEST(Handshake, TicketWithoutTicketAccessClosesTheCarrier) {
  TestServer server;
  HandshakeRun run;
  auto out = run.handshake(password_host(), ticket(server.issue(good_claims())));
  ASSERT_FALSE(out.host);
  EXPECT_EQ(*kind_of(out.host.error()), HandshakeError::rejected("ticket access not configured"));
  ASSERT_FALSE(out.controller);
  EXPECT_EQ(kind_of(out.controller.error()), nullptr);
  EXPECT_EQ(out.controller.error().short_text(), "connection closed");
}

TEST(Handshake, TamperedHellosFormNoChannel) {
  TestServer server;
  auto flip_last = [](int wanted) -> Tamper {
    return [wanted](int index, Bytes frame) -> std::optional<Bytes> {
      if (index == wanted && !frame.empty()) frame.back() ^= 0x01;
      return frame;
    };
  };
  struct Case {
    const char* name;
    bool ticket_mode;
    bool host_hello;
  };
  const Case cases[] = {
      {"host hello, ticket", true, true},
      {"client hello, ticket", true, false},
      {"host hello, password", false, true},
      {"client hello, password", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeRun run;
    auto config = c.ticket_mode ? ticket_host(server) : password_host();
    auto credential =
        c.ticket_mode ? ticket(server.issue(good_claims())) : password(kOneTimePassword);
    auto out =
        run.handshake(std::move(config), std::move(credential), std::nullopt,
                      c.host_hello ? nullptr : flip_last(0), c.host_hello ? flip_last(0) : nullptr);
    EXPECT_FALSE(out.controller);
    EXPECT_FALSE(out.host);
  }
}

TEST(Handshake, WrongExpectedHostKeyStopsBeforeMessageThree) {
  TestServer server;
  struct Case {
    const char* name;
    Bytes expected;
  };
  Bytes other = public_key_of(host_static_key());
  other[5] ^= 0x40;
  Bytes shorter = public_key_of(host_static_key());
  shorter.pop_back();
  const Case cases[] = {{"another key", other}, {"a shorter key", shorter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeRun run;
    auto out = run.handshake(ticket_host(server), ticket(server.issue(good_claims())), c.expected,
                             nullptr, nullptr, true);
    ASSERT_FALSE(out.controller);
    EXPECT_EQ(*kind_of(out.controller.error()), HandshakeError::host_key_mismatch());
    ASSERT_FALSE(out.host);
    // Hello and Noise message 1 reached the host; message 3 never did.
    EXPECT_EQ(run.to_host->get(), 2);
  }
  // The right key passes.
  HandshakeRun run;
  auto out = run.handshake(ticket_host(server), ticket(server.issue(good_claims())),
                           public_key_of(host_static_key()));
  EXPECT_TRUE(out.controller && out.host);
}

TEST(Handshake, FailureAfterAConfirmedSlotIsTheConnectionsError) {
  HandshakeRun run;
  // Host frames: hello, SPAKE2, verdict, Noise message 2, result. The relay drops the result.
  auto out = run.handshake(password_host(), password(kOneTimePassword), std::nullopt, nullptr,
                           [](int index, Bytes frame) -> std::optional<Bytes> {
                             if (index == 4) return std::nullopt;
                             return frame;
                           });
  ASSERT_FALSE(out.controller);
  EXPECT_EQ(kind_of(out.controller.error()), nullptr);
  EXPECT_EQ(out.controller.error().short_text(), "connection closed");
}

// Scripted peers.

struct Scripted {
  AsyncRunner runner{2};
  Carrier peer;
  Carrier mine;
  Scripted() {
    auto [a, b] = testsupport::memory_carrier_pair(runner.executor());
    peer = std::move(a);
    mine = std::move(b);
  }
  Status write(const Bytes& frame) { return runner.run(Carrier::write_frame(*mine.writer, frame)); }
  Result<Frame> read() { return runner.run(Carrier::read_frame(*mine.reader)); }
};

proto::HostHello fake_host_hello(std::uint8_t slots) {
  proto::HostHello hello;
  hello.device_name = "fake";
  hello.os = "none";
  hello.slot_count = slots;
  hello.salt = test_salt();
  return hello;
}

TEST(Handshake, ControllerRefusesMoreThanTwoSlotsBeforeAnyPasswordWork) {
  Scripted s;
  auto controller = s.runner.start(secure::connect(
      std::move(s.peer), "Ann", controller_static_key(), password(kOneTimePassword), std::nullopt));
  ASSERT_TRUE(s.write(
      proto::HostHello::encode_with_version(fake_host_hello(3), proto::VersionInfo::current())));
  auto result = controller.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().short_text(), "the host offers 3 password slots; at most 2 are allowed");
  // Not a single frame, let alone a SPAKE2 message, left the controller.
  auto next = s.read();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().short_text(), "connection closed");
}

TEST(Handshake, ControllerVersionRules) {
  struct Case {
    const char* name;
    std::optional<proto::VersionInfo> version;
    std::uint16_t hello_protocol;
    std::optional<std::uint16_t> client_hello_protocol;  // none: refused before answering
  };
  const Case cases[] = {
      {"no version record, protocol 9", std::nullopt, 9, 9},
      {"version record 25", proto::VersionInfo{25, "0.50.0"}, 2, 2},
      {"protocol 0", proto::VersionInfo{0, "0.0.0"}, 2, std::nullopt},
      {"no version record, protocol 0", std::nullopt, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    auto controller =
        s.runner.start(secure::connect(std::move(s.peer), "Ann", controller_static_key(),
                                       password(kOneTimePassword), std::nullopt));
    auto hello = fake_host_hello(0);
    hello.protocol = c.hello_protocol;
    const Bytes frame =
        c.version ? proto::HostHello::encode_with_version(hello, *c.version) : proto::encode(hello);
    ASSERT_TRUE(s.write(frame));
    auto answer = s.read();
    if (!c.client_hello_protocol) {
      auto result = controller.get();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().short_text(), "incompatible protocol version (local 18, remote 0)");
      EXPECT_FALSE(answer);
      continue;
    }
    ASSERT_TRUE(answer);
    auto client = proto::decode_client_hello_frame(*answer);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->hello.protocol, *c.client_hello_protocol);
    EXPECT_EQ(client->version, proto::VersionInfo::current());
    // Password access disabled ends it.
    ASSERT_TRUE(s.write(proto::encode_slot_verdict({std::nullopt, std::nullopt})));
    auto result = controller.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), "connection rejected: password access disabled");
  }
}

TEST(Handshake, ControllerChecksTheVerdict) {
  struct Case {
    const char* name;
    proto::SlotVerdict verdict;
    std::string error;
  };
  const Case cases[] = {
      {"slot not below the count", {2, std::nullopt}, "invalid slot"},
      {"no slot, no reason", {}, "wrong password"},
      {"no slot, a reason", {std::nullopt, "busy"}, "connection rejected: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    auto controller =
        s.runner.start(secure::connect(std::move(s.peer), "Ann", controller_static_key(),
                                       password(kOneTimePassword), std::nullopt));
    ASSERT_TRUE(s.write(
        proto::HostHello::encode_with_version(fake_host_hello(2), proto::VersionInfo::current())));
    ASSERT_TRUE(s.read());  // client hello
    auto theirs = s.read();
    ASSERT_TRUE(theirs);
    auto messages = proto::decode_spake2_messages(*theirs);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2u);
    proto::SpakeMessages ours;
    for (int i = 0; i < 2; ++i) {
      const SecretKey some = fixed_key(0x33);
      auto b = Spake2::start(Spake2Side::kB, some.span(), kSpake2IdentityA, kSpake2IdentityB);
      ASSERT_TRUE(b);
      ours.emplace_back(b->message().begin(), b->message().end());
    }
    ASSERT_TRUE(s.write(proto::encode_spake2_messages(ours)));
    auto confirmations = s.read();
    ASSERT_TRUE(confirmations);
    ASSERT_TRUE(s.write(proto::encode_slot_verdict(c.verdict)));
    auto result = controller.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), c.error);
  }
}

TEST(Handshake, ControllerRefusesBadHostSpake2Messages) {
  struct Case {
    const char* name;
    proto::SpakeMessages messages;
    std::string error;
  };
  const Case cases[] = {
      {"one message for two slots", {Bytes(33, 0x42)}, "SPAKE2 slot count mismatch"},
      {"side byte of A", {Bytes(33, 0x41), Bytes(33, 0x41)}, "wrong password"},
      {"short message", {Bytes(10, 0x42), Bytes(10, 0x42)}, "wrong password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    auto controller =
        s.runner.start(secure::connect(std::move(s.peer), "Ann", controller_static_key(),
                                       password(kOneTimePassword), std::nullopt));
    ASSERT_TRUE(s.write(
        proto::HostHello::encode_with_version(fake_host_hello(2), proto::VersionInfo::current())));
    ASSERT_TRUE(s.read());
    ASSERT_TRUE(s.read());
    ASSERT_TRUE(s.write(proto::encode_spake2_messages(c.messages)));
    auto result = controller.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), c.error);
  }
}

// A controller made of the building blocks, for what the real one never sends.
struct ScriptedController : Scripted {
  Bytes host_frame;
  std::optional<AsyncRunner::Handle<Result<AcceptedPeer>>> host;

  explicit ScriptedController(secure::HostHandshakeConfig config) {
    host = runner.start(secure::accept(std::move(peer), std::move(config)));
    host_frame = *read();
  }
  Bytes send_hello(proto::ClientHello hello, bool with_version) {
    const Bytes frame =
        with_version ? proto::ClientHello::encode_with_version(hello, proto::VersionInfo::current())
                     : proto::encode(hello);
    EXPECT_TRUE(write(frame));
    return frame;
  }
};

TEST(Handshake, HostTakesAnOlderControllerWithoutVersionRecord) {
  TestServer server;
  ScriptedController s(ticket_host(server));
  proto::ClientHello hello;
  hello.protocol = 12;
  hello.name = "Old";
  const SignedTicket t = server.issue(good_claims());
  hello.auth = proto::TicketAuth{t.body, t.signature};
  const Bytes own = s.send_hello(hello, false);
  const auto prologue = derive_prologue(s.host_frame, own);
  NoiseHandshakeConfig noise;
  noise.role = NoiseRole::kInitiator;
  noise.prologue = prologue;
  const SecretKey key = controller_static_key();
  noise.static_secret = key.span();
  auto state = HandshakeState::create(noise);
  ASSERT_TRUE(state);
  ASSERT_TRUE(s.write(*state->write_message({})));
  auto m2 = s.read();
  ASSERT_TRUE(m2);
  ASSERT_TRUE(state->read_message(*m2));
  ASSERT_TRUE(s.write(*state->write_message({})));
  auto accepted = s.host->get();
  ASSERT_TRUE(accepted) << accepted.error().chained_text();
  EXPECT_EQ(accepted->peer_version.protocol, 12);
  EXPECT_EQ(accepted->peer_version.peer_protocol, 12);
  EXPECT_FALSE(accepted->peer_version.version);
}

TEST(Handshake, HostRefusals) {
  struct Case {
    const char* name;
    std::function<void(ScriptedController&)> script;
    std::string error;
    bool counts_as_wrong_password;
  };
  auto hello_frame = [](ScriptedController& s) {
    proto::ClientHello hello;
    hello.name = "Ann";
    s.send_hello(hello, true);
  };
  const Case cases[] = {
      {"undecodable hello",
       [](ScriptedController& s) {
         (void)s.write(Bytes{2, 1, 'a', 7});
       },
       "malformed handshake message", false},
      {"protocol 0",
       [](ScriptedController& s) {
         proto::ClientHello hello;
         hello.protocol = 0;
         s.send_hello(hello, false);
       },
       "incompatible protocol version (local 18, remote 0)", false},
      {"two SPAKE2 messages for one slot",
       [&](ScriptedController& s) {
         hello_frame(s);
         (void)s.write(proto::encode_spake2_messages({Bytes(33, 0x41), Bytes(33, 0x41)}));
       },
       "SPAKE2 slot count mismatch", false},
      {"undecodable SPAKE2 list",
       [&](ScriptedController& s) {
         hello_frame(s);
         (void)s.write(Bytes{5});
       },
       "malformed handshake message", false},
      {"invalid SPAKE2 message, any confirmation",
       [&](ScriptedController& s) {
         hello_frame(s);
         (void)s.write(proto::encode_spake2_messages({Bytes(33, 0x42)}));
         (void)s.read();
         (void)s.write(proto::encode_slot_confirmations({{}}));
       },
       "wrong password", true},
      {"no confirmations",
       [&](ScriptedController& s) {
         hello_frame(s);
         auto a =
             Spake2::start(Spake2Side::kA, fixed_key(1).span(), kSpake2IdentityA, kSpake2IdentityB);
         (void)s.write(
             proto::encode_spake2_messages({Bytes(a->message().begin(), a->message().end())}));
         (void)s.read();
         (void)s.write(proto::encode_slot_confirmations({}));
       },
       "wrong password", true},
      {"frame beyond the handshake limit",
       [](ScriptedController& s) { (void)s.write(Bytes(kHandshakeFrameLimit + 1, 0)); },
       "frame too large (16385 bytes)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = password_host();
    config.slot_keys.pop_back();
    ScriptedController s(std::move(config));
    c.script(s);
    auto result = s.host->get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), c.error);
    const auto* kind = kind_of(result.error());
    EXPECT_EQ(kind && kind->is<HandshakeError::WrongPassword>(), c.counts_as_wrong_password);
  }
}

TEST(Handshake, PeerNamesAreCutAndCleaned) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"Ann", "Ann"},
      {"A\tn\x1bn\x7f", "Ann"},
      {"evil\u202Egnp.exe", "evilgnp.exe"},
      {"\u2066x\u2069\u200Fy\u061C", "xy"},
      {"Zoë 😀", "Zoë 😀"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {std::string(30, 'x') + std::string(40, '\x01') + std::string(40, 'y'),
       std::string(30, 'x') + std::string(34, 'y')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_peer_name(c.name), c.shown) << c.name;
  // 64 characters of four bytes each stay whole.
  std::string wide;
  for (int i = 0; i < 70; ++i)
    wide += "😀";
  EXPECT_EQ(sanitize_peer_name(wide).size(), 64u * 4);
}

TEST(Handshake, HostTextsAndVersionTextsAreCutAndCleaned) {
  HandshakeRun run;
  auto config = password_host();
  config.device_name = "front\u202Edesk\x07" + std::string(80, 'd');
  config.os = "Debian\x1b[31m GNU/Linux " + std::string(200, 'x');
  auto out = run.handshake(std::move(config), password(kOneTimePassword));
  ASSERT_TRUE(out.controller) << out.controller.error().chained_text();
  const std::string shown_name = "frontdesk" + std::string(55, 'd');
  EXPECT_EQ(out.controller->host_hello.device_name, shown_name);
  EXPECT_EQ(out.controller->host_hello.os,
            ("Debian[31m GNU/Linux " + std::string(200, 'x')).substr(0, kMaxPeerOsChars));

  proto::PeerVersion peer{"0.43.0\u202E\n" + std::string(100, '9'), 18, 18};
  sanitize_peer_version(peer);
  EXPECT_EQ(peer.version, "0.43.0" + std::string(kMaxPeerVersionChars - 6, '9'));
  proto::PeerVersion older{std::nullopt, 2, 2};
  sanitize_peer_version(older);
  EXPECT_FALSE(older.version);
}

TEST(Handshake, PeerTextsInLogLinesAreOneShortLine) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"Ana", "Ana"},
      {"zoë 😀", "zoë 😀"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye"},
      {std::string("\0\x1b[31m\x7f", 7), "\\u{0}\\u{1b}[31m\\u{7f}"},
      {"front\u202Edesk\u2066", "front\\u{202e}desk\\u{2066}"},
      {"bad \xff byte", "bad \\xff byte"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + "…"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log_peer_text(c.text), c.logged) << c.text;
  // The cut counts characters, not bytes, and the escapes never let a line break through.
  std::string wide;
  for (int i = 0; i < 300; ++i)
    wide += "ü\n";
  const std::string logged = log_peer_text(wide);
  EXPECT_EQ(logged.find('\n'), std::string::npos);
  EXPECT_EQ(log_peer_text(wide, 4), "ü\\nü\\n…");
  // Shown in a label, quotes and backslashes stay as they are; the rest is escaped the same.
  EXPECT_EQ(shown_peer_text("say \"hi\" \\ then\nbreak\x01\xff", 100),
            "say \"hi\" \\ then\\nbreak\\u{1}\\xff");
  EXPECT_EQ(shown_peer_text(wide, 4), "ü\\nü\\n…");
}

TEST(Handshake, DerivationsDependOnEveryInput) {
  const Bytes host{1, 2, 3};
  const Bytes controller{4, 5};
  const auto p = derive_prologue(host, controller);
  EXPECT_NE(p, derive_prologue(controller, host));
  EXPECT_NE(p, derive_prologue(Bytes{1, 2, 2}, controller));
  const Bytes key(32, 7);
  EXPECT_NE(derive_psk(key), derive_confirmation(key));
  // The prologue is SHA-256 over the label and the two frame hashes.
  const auto h1 = sha256(host);
  const auto h2 = sha256(controller);
  Bytes input(kPrologueLabel.begin(), kPrologueLabel.end());
  input.insert(input.end(), h1.begin(), h1.end());
  input.insert(input.end(), h2.begin(), h2.end());
  EXPECT_EQ(p, sha256(input));
}

}  // namespace
}  // namespace zk::net
