// The test server as a process of its own, for tests that kill it and start it again on its
// port: zk_test_server [--port P] [--cert FILE --key FILE] [--seed HEX]
// [--device ID,NUMERIC,NAME,IDENTITY_KEY,NOISE_KEY]... It prints "listening PORT" once it
// accepts connections, then serves until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zk/testsupport/test_server.hpp"

namespace {

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == at) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

int usage() {
  std::fprintf(stderr,
               "usage: zk_test_server [--port P] [--cert FILE --key FILE] [--seed HEX] "
               "[--device ID,NUMERIC,NAME,IDENTITY_KEY,NOISE_KEY]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zk::testsupport::TestServer::Options options;
  std::vector<zk::testsupport::TestServer::Device> devices;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(std::stoul(value));
    } else if (arg == "--cert") {
      options.certificate_file = value;
    } else if (arg == "--key") {
      options.key_file = value;
    } else if (arg == "--seed") {
      if (value.size() != 64) return usage();
      for (std::size_t b = 0; b < 32; ++b)
        options.seed[b] =
            static_cast<std::uint8_t>(std::stoul(value.substr(2 * b, 2), nullptr, 16));
    } else if (arg == "--device") {
      const auto parts = split(value, ',');
      if (parts.size() != 5) return usage();
      zk::testsupport::TestServer::Device d;
      d.device_id = parts[0];
      d.numeric_id = parts[1];
      d.name = parts[2];
      d.identity_key = parts[3];
      d.noise_key = parts[4];
      devices.push_back(std::move(d));
    } else {
      return usage();
    }
  }
  zk::testsupport::TestServer server(options);
  for (auto& d : devices)
    server.add_device(std::move(d));
  std::printf("listening %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  for (;;)
    ::pause();
}
